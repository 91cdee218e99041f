// A product patch and a fake host holding the product it patches: version
// file, process lister, and the originals the patch replaces.
#ifndef HFX_TESTS_E2E_PRODUCT_HOST_H
#define HFX_TESTS_E2E_PRODUCT_HOST_H

#include <string>

#include "harness.h"

namespace e2e
{

// The directory's last two parts spell out the manifest's target_version, then its parent_ticket,
// service_ticket, hfx and platform values from product_patch below.
inline const char k_backup_dir[] =
    "/usr/zelvo/pack/HFX/Stashwell_8.1.0/PET4242_SET98765_HFX3_rerozU_x86";
inline const char k_record[] = "/usr/zelvo/pack/pack.summary";
// Built from the same manifest values as the backup directory, with the platform left out.
inline const char k_record_line[] = "HFX_Stashwell_8.1.0_PET4242_SET98765_HFX3\n";
inline const char k_catalogd[] = "/usr/zelvo/stashwell/bin/catalogd";
inline const char k_libindex[] = "/usr/zelvo/stashwell/lib/libindex.so";

// `extra_header` adds [patch] keys; `extra_files` adds [[file]] tables.
inline Patch
product_patch(const std::string &extra_header = "", const std::string &extra_files = "",
              const std::string &post_script = "#!/bin/sh\necho \"post-install ran:$*\"\n")
{
    Patch patch;
    // extra_header lands after the disclaimer key, so its keys stay in the [patch] table;
    // extra_files follows the post-install entry, which has no name key.
    patch.manifest =
        "[patch]\nproduct = \"SW\"\ntarget_version = \"Stashwell_8.1.0\"\n"
        "parent_ticket = 4242\nservice_ticket = 98765\nhfx = 3\n"
        "platform = \"rerozU_x86\"\nreadme = \"Stop catalogd first.\"\n"
        "disclaimer = \"\\nDISCLAIMER:\\n-----------\\nThis %s patch is provided as is.\\n\"\n" +
        extra_header +
        "\n[[file]]\nsource = \"p/catalogd\"\ndir = \"/stashwell/bin\"\n"
        "\n[[file]]\nsource = \"p/libindex.so\"\ndir = \"/stashwell/lib\"\n"
        "\n[[file]]\nsource = \"p/install-98765.sh\"\ndir = \"/stashwell/scripts\"\n"
        "role = \"postprocess\"\n" +
        extra_files;
    // Each key here must match a source path in the manifest above.
    patch.files = {{"p/catalogd", "new catalogd\n"},
                   {"p/libindex.so", "new index\n"},
                   {"p/install-98765.sh", post_script}};
    return patch;
}

// The product 8.1.0 under /usr/zelvo with nothing running.
inline void add_product(FakeHost &host)
{
    // Tests overwrite this file to feed the installer bad versions.
    host.write("/usr/zelvo/stashwell/bin/version", "Stashwell Server 8.1.0\n");
    // Lists only what /usr/zelvo/running holds, so with no such file nothing counts as running.
    host.write("/usr/zelvo/stashwell/bin/swps",
               "#!/bin/sh\necho 'SW  processes'\necho '------------'\n"
               "cat /usr/zelvo/running 2>/dev/null\nexit 0\n",
               0755);
    host.write(k_catalogd, k_product_originals[0].second, 0755);
    host.write(k_libindex, k_product_originals[1].second, 0644);
    // The post-install script's destination directory, created empty.
    host.mkdir("/usr/zelvo/stashwell/scripts");
}

inline std::string banner(const char *what = "installation of")
{
    // With the default `what`, the banner begins "This program performs an installation of files
    // related to".
    return std::string("\nThis program performs an ") + what +
           " files related to\nPET4242, SET98765, HFX3 on platform rerozU_x86.\n";
}

// The manifest's disclaimer with %s filled by "Stashwell".
inline const char k_disclaimer[] =
    "\nDISCLAIMER:\n-----------\nThis Stashwell patch is provided as is.\n";

}  // namespace e2e

#endif
