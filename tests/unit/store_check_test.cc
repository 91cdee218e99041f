// The patch store checked before anything changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/checked.h"
#include "product/patch_store.h"
#include "table_fixture.h"
#include "transaction/store_check.h"

namespace
{

struct StoreFixture {
    explicit StoreFixture(const Scratch &root)
    {
        copy_fits(g_pack_store_root, PATH_BUFF_SIZE, root.at("").c_str());
        copy_fits(g_pack_uninstall_dir, PATH_BUFF_SIZE, root.at("/pack/HFX/V/T").c_str());
        copy_fits(g_pack_summary_file, PATH_BUFF_SIZE, root.at("/pack/pack.summary").c_str());
        copy_fits(g_tmp_pack_summary_file, PATH_BUFF_SIZE,
                  root.at("/pack/tmp_pack.summary").c_str());
        g_extract_only = 1;
    }
    ~StoreFixture()
    {
        g_extract_only = 0;
        g_pack_store_root[0] = '\0';  // later tests walk from "/"
    }
};

}  // namespace

// A run started from a directory that was deleted is refused before the
// originals are saved: the self-copy could not tell its paths apart later.
TEST(StoreCheck, DeletedCurrentDirectoryIsRefusedFirst)
{
    Scratch root;
    StoreFixture store(root);
    Scratch::make_dirs(root.at("/gone"));
    char back[PATH_BUFF_SIZE];
    ASSERT_NE(getcwd(back, sizeof back), nullptr);
    ASSERT_EQ(chdir(root.at("/gone").c_str()), 0);
    ASSERT_EQ(rmdir(root.at("/gone").c_str()), 0);
    Outcome run = capture([] { return store_ready_for_install("hfxinstaller"); });
    ASSERT_EQ(chdir(back), 0);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "\nCannot determine the current directory: No such file or directory\n"
                       "Run the installer from an existing directory.  Nothing was changed.\n");
    EXPECT_FALSE(root.exists("/pack"));
}

// What is merely missing is left to the steps that make it; a planted link
// or FIFO is refused.
TEST(StoreCheck, MissingPartsPassPlantedOnesAreRefused)
{
    struct {
        const char *what;
        const char *fifo;  // made as a FIFO, or null
        int result;
        std::string refused;
    } cases[] = {
        {"empty store", nullptr, 1, ""},
        {"FIFO record", "/pack/pack.summary", 0, "/pack/pack.summary: not a regular file"},
        {"FIFO twin", "/pack/tmp_pack.summary", 0, "/pack/tmp_pack.summary: not a regular file"},
        {"FIFO directory", "/pack/HFX", 0, "/pack/HFX: Not a directory"},
        {"FIFO installer copy", "/pack/HFX/V/T/hfxinstaller", 0,
         "/pack/HFX/V/T/hfxinstaller: not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Scratch root;
        StoreFixture store(root);
        if (c.fifo) {
            std::string at = root.at(c.fifo);
            Scratch::make_dirs(at.substr(0, at.rfind('/')));
            ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
        }
        Outcome run = capture([] { return store_ready_for_install("/bin/hfxinstaller"); });
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.err,
                  c.result ? ""
                           : "\nRefusing " + root.at("") + c.refused + "\nNothing was changed.\n");
    }
}

// A second name for a file elsewhere is never written through.
TEST(StoreCheck, HardLinkedInstallerCopyIsRefused)
{
    Scratch root;
    StoreFixture store(root);
    root.write("/elsewhere/secret", "secret");
    Scratch::make_dirs(root.at("/pack/HFX/V/T"));
    ASSERT_EQ(
        link(root.at("/elsewhere/secret").c_str(), root.at("/pack/HFX/V/T/hfxinstaller").c_str()),
        0);
    Outcome run = capture([] { return store_ready_for_install("/bin/hfxinstaller"); });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "\nRefusing " + root.at("/pack/HFX/V/T/hfxinstaller") +
                           ": a file with more than one name (hard link)\nNothing was changed.\n");
}

// Below "pack", the store is the running user's alone: a directory or file
// another user owns or may write to is refused with its owner and the mend.
TEST(StoreCheck, AStoreNotTheRunnersAloneIsRefused)
{
    const uid_t me = geteuid();
    const std::string whom = me == 0 ? "root" : "uid " + std::to_string(me);
    const std::string chown_to = me == 0 ? "root" : std::to_string(me);
    struct {
        const char *what;
        const char *path;  // made as a directory, or a file when it has a dot
        int mode;
        bool foreign;  // given to another user (needs root)
        const char *refused;
    } cases[] = {
        {"store writable by its group", "/pack/HFX", 0775, false, "/pack/HFX"},
        {"patch directory writable by all", "/pack/HFX/V/T", 0777, false, "/pack/HFX/V/T"},
        {"store of another user", "/pack/HFX", 0755, true, "/pack/HFX"},
        {"installer copy of another user", "/pack/HFX/V/T/hfxinstaller.x", 0600, true,
         "/pack/HFX/V/T/hfxinstaller.x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.foreign && me != 0)
            continue;  // giving a file away needs root
        Scratch root;
        StoreFixture store(root);
        std::string at = root.at(c.path);
        bool file = strchr(c.path, '.') != nullptr;
        Scratch::make_dirs(file ? root.at("/pack/HFX/V/T") : at);
        if (file)
            root.write(c.path, "copy", c.mode);
        ASSERT_EQ(chmod(at.c_str(), static_cast<mode_t>(c.mode)), 0);
        if (c.foreign) {
            ASSERT_EQ(chown(at.c_str(), 4711, 4711), 0);
        }
        Outcome run = capture([] { return store_ready_for_install("/bin/hfxinstaller.x"); });
        EXPECT_EQ(run.result, 0);
        std::string full = root.at(c.refused);
        std::string why = c.foreign ? "it belongs to uid 4711, not to " + whom +
                                          " who runs the installer; make it " + whom +
                                          "'s (chown -R " + chown_to + " " + full + ") or remove it"
                                    : "others may write to it; take their right away (chmod go-w " +
                                          full + ") or remove it";
        EXPECT_EQ(run.err, "\nRefusing " + full + ": " + why + "\nNothing was changed.\n");
    }
}
