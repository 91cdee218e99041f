// A built installer starts with the core's terminate handler, not the C++
// runtime's default one (driver/hfxinstaller.cc says why).
#include <gtest/gtest.h>

#include <cstring>

#include "elf_probe.h"
#include "harness.h"
#include "patches.h"

using namespace e2e;

TEST(TerminateHandler, TheInstallerStartsWithTheCoresHandler)
{
    std::string image = read_file(build_installer(demo_patch(), {"--keep-symbols"}));
    auto handler =
        at<uint64_t>(image, symbol_offset(image, "_ZN10__cxxabiv119__terminate_handlerE"));
    EXPECT_EQ(address_offset(image, handler), symbol_offset(image, "_Z16terminate_reportv"));
}
