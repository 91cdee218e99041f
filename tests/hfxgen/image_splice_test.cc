// The splice refuses a linked stub that is not laid out as the build's
// linker script asks (another linker, or flags that override the script),
// naming what it found instead of writing a broken installer.
#include "image_splice.h"

#include <gtest/gtest.h>

#include "errors.h"
#include "hfxgen_test_support.h"

namespace
{

namespace fs = std::filesystem;

TEST(ImageSplice, RefusesAStubWithoutTheDataRegion)
{
    hfxgen_test::Scratch scratch;
    hfxgen_test::write_file(scratch / "empty", "");
    hfxgen_test::write_file(scratch / "text", std::string(200, 'x'));
    struct Case {
        fs::path stub;
        std::string why;
    };
    const Case cases[] = {
        {scratch / "empty", "no ELF header"},
        {scratch / "text", "no ELF header"},
        {HFXGEN_EXE, "not a 64-bit x86-64 static executable"},
        // A static program linked without the script.
        {"/bin/busybox", "it has no section .hfx_table"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stub);
        try {
            hfxgen::SplicedImage image(c.stub, hfxgen::ImageData{});
            ADD_FAILURE() << "accepted";
        } catch (const hfxgen::Error &error) {
            EXPECT_EQ(std::string(error.what()),
                      "hfxgen: error: the linked stub \"" + c.stub.string() +
                          "\" is not laid out as hfxgen expects: " + c.why);
        }
    }
}

}  // namespace
