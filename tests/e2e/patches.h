// Small patches that the end-to-end tests build.  The demo patch carries two
// files and a post-install script; tests vary its header and entries.
#ifndef HFX_TESTS_E2E_PATCHES_H
#define HFX_TESTS_E2E_PATCHES_H

#include <cstdint>
#include <string>

#include "harness.h"

namespace e2e
{

inline const char k_script[] = "#!/bin/sh\nexit 0\n";

// `size` bytes that do not compress, the same for the same seed.
inline std::string noise(size_t size, uint32_t seed)
{
    std::string bytes(size, '\0');
    for (char &byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    return bytes;
}

// The [patch] table; `extra` adds keys.
inline std::string patch_header(const std::string &product = "SW", const std::string &extra = "")
{
    return "[patch]\n"
           "product = \"" +
           product +
           "\"\n"
           "target_version = \"Stashwell_8.1.0\"\n"
           "parent_ticket = 4242\n"
           "service_ticket = 98765\n"
           "hfx = 3\n"
           "platform = \"rerozU_x86\"\n"
           "readme = \"Restart the catalog after installing.\"\n"
           "disclaimer = \"\\nDISCLAIMER:\\n-----------\\nThis %s patch is provided as is.\\n\"\n" +
           extra + "\n";
}

// The three entries: "abc", "digits" and the post-install script.
// `first_extra` and `second_extra` add keys to the first two entries.
inline std::string demo_files(const std::string &first_extra = "",
                              const std::string &second_extra = "")
{
    return "[[file]]\nsource = \"payload/abc\"\ndir = \"/stashwell/bin\"\n" + first_extra +
           "\n[[file]]\nsource = \"payload/digits\"\ndir = \"/stashwell/lib\"\n" + second_extra +
           "\n[[file]]\nsource = \"payload/post.sh\"\ndir = \"/stashwell/scripts\"\n"
           "name = \"install-98765.sh\"\nrole = \"postprocess\"\n";
}

inline Patch demo_patch(const std::string &header = patch_header(),
                        const std::string &files = demo_files())
{
    return {
        header + files,
        {{"payload/abc", "abc"}, {"payload/digits", "123456789"}, {"payload/post.sh", k_script}}};
}

// A host with the demo patch's installer in place.
inline void add_demo_installer(FakeHost &host, const Patch &patch = demo_patch())
{
    host.add_installer(build_installer(patch));
}

}  // namespace e2e

#endif
