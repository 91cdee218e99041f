#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fake_root.h"
#include "plugins/dispatch.h"
#include "state/state.h"

namespace
{

// Installed paths of the three table entries below a base of "".
const char *const k_entry_paths[] = {"/stashwell/bin/abc", "/stashwell/lib/empty",
                                     "/stashwell/scripts/postprocess_install"};

// The two messages differ only by "the": DiDI and PBX give the first and TelvSWLAddIn the second,
// as the table below shows.
const char k_message_a[] =
    "Could not determine install location for required feature, cannot continue.\n";
const char k_message_b[] =
    "Could not determine install location for the required feature, cannot continue.\n";
// Has no newline; a required exchange entry adds k_message_a straight after it.
const char k_no_pbx[] = "Could not access: /opt/ORVApbx/";
const char k_unrecognised[] = "Internal Error! Unrecognized plugin.\n";
// The version check prints this longer text for an unrecognised kind, while path detection prints
// the short one above.
const char k_unrecognised_long[] =
    "Internal Error! Unrecognized plugin, this hfxinstaller was not create correctly. \nPlease "
    "contact support to obtain a valid installer or use the 'extract' option and install files "
    "manually.";

// Replaces a tool (busybox's link or nothing) by a script; the link is
// removed first so the write never reaches busybox itself.
void put_tool(const Scratch &root, const std::string &path, const std::string &script)
{
    unlink(root.at(path).c_str());
    root.write(path, script, 0755);
}

// A host with every feature location, tools that record what they are asked
// about in /calls, and an exchange daemon that is stopped.
void feature_host(const Scratch &root, bool pbx_dir = true, bool zelvo_dir = true)
{
    add_busybox(root);
    // Logs the path, its second argument, and then runs the real busybox strings with all
    // arguments, so file content is really scanned.
    put_tool(root, "/usr/bin/strings",
             "#!/bin/sh\necho \"strings $2\" >> /calls\nexec /bin/busybox strings \"$@\"\n");
    // Logs the path and prints the file unchanged, so the installed file stands for the extracted
    // text.
    put_tool(root, "/bin/unzip", "#!/bin/sh\necho \"unzip $2\" >> /calls\ncat \"$2\"\n");
    // Strips the GetVersionInfo('…').FileDescription wrapper from the second argument to get the
    // path, logs it and prints the file.
    put_tool(root, "/bin/powershell",
             "#!/bin/sh\n"
             "p=\"${2#\"[System.Diagnostics.FileVersionInfo]::GetVersionInfo('\"}\"\n"
             "p=\"${p%\"').FileDescription\"}\"\n"
             "echo \"powershell $p\" >> /calls\ncat \"$p\"\n");
    if (pbx_dir)
        root.write("/opt/ORVApbx/bin/ovpbx_exchanged",
                   "#!/bin/sh\necho \"$@\" >> /status_calls\necho 'pbx_exchange is stopped'\n",
                   0755);
    if (zelvo_dir)
        Scratch::make_dirs(root.at("/usr/zelvo"));
    // /prod is the product root that set_entries installs as g_extract_location.
    Scratch::make_dirs(root.at("/prod"));
}

struct Entry {
    const char *kind;  // null: a plain product file
    // The flags default to 0, so a brace list can name only the leading fields, e.g. {"PBX", 1}.
    int required = 0;
    int no_version_check = 0;
    int skip = 0;
};

// Sets the three entries up inside the fake host (the child process).
void set_entries(const Entry (&entries)[3], int cofferapp)
{
    g_extract_only = 1;
    g_extract_location = const_cast<char *>("/prod");
    g_cofferapp = cofferapp;
    for (int i = 0; i < 3; i++) {
        g_files[i].plugin = entries[i].kind;
        g_files[i].required = entries[i].required;
        g_files[i].no_version_check = entries[i].no_version_check;
        g_files[i].skip = entries[i].skip;
        // Bases start null, so any entry a pass never reaches prints as none.
        g_files[i].base = nullptr;
    }
}

// Where each entry went: "root" (the product root itself, not a copy),
// "none", or the base in quotes; " skip" when marked.
void print_entries(void)
{
    for (int i = 0; i < 3; i++) {
        const fileDef &f = g_files[i];
        // Compares pointers, so the same text held in another string would print quoted, not as
        // root.
        if (f.base == g_extract_location)
            printf("root");
        else if (!f.base)
            printf("none");
        else
            printf("'%s'", f.base);
        // Entries are separated by "; ", with nothing after the third.
        printf("%s%s", f.skip ? " skip" : "", i < 2 ? "; " : "");
    }
}

}  // namespace

TEST(PluginPathDetection, EveryKindInBothColumns)
{
    REQUIRE_CHROOT();
    // Each row puts one kind first, followed by two plain files. A plain file reached by the pass
    // gets the root, so "none; none; none" means the pass returned 0 before reaching them. A
    // skipped optional entry lets the pass go on.
    struct {
        const char *kind;
        // cofferapp 1 selects the storage-appliance patch, where unrecognised or lower-case kinds
        // get base "" instead of failing.
        int cofferapp, required;
        bool pbx_dir;
        int result;
        const char *entries;
        // A string rather than a pointer, so a row can join k_no_pbx and k_message_a.
        std::string err;
    } cases[] = {
        // Product patch.
        {.kind = nullptr,
         .cofferapp = 0,
         .required = 0,
         .pbx_dir = true,
         .result = 1,
         .entries = "root; root; root",
         .err = ""},
        {.kind = "JAVA_GUI",
         .cofferapp = 0,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "root; root; root",
         .err = ""},
        {.kind = "DiDI",
         .cofferapp = 0,
         .required = 1,
         .pbx_dir = true,
         .result = 0,
         .entries = "none; none; none",
         .err = k_message_a},
        {.kind = "DiDI",
         .cofferapp = 0,
         .required = 0,
         .pbx_dir = true,
         .result = 1,
         .entries = "none skip; root; root",
         .err = ""},
        {.kind = "PBX",
         .cofferapp = 0,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "'/opt/ORVApbx/'; root; root",
         .err = ""},
        {.kind = "PBX",
         .cofferapp = 0,
         .required = 1,
         .pbx_dir = false,
         .result = 0,
         .entries = "none; none; none",
         .err = k_no_pbx + std::string(k_message_a)},
        {.kind = "PBX",
         .cofferapp = 0,
         .required = 0,
         .pbx_dir = false,
         .result = 1,
         .entries = "none skip; root; root",
         .err = k_no_pbx},
        {.kind = "ReDU",
         .cofferapp = 0,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "'/usr/zelvo/'; root; root",
         .err = ""},
        {.kind = "ReDU",
         .cofferapp = 0,
         .required = 1,
         .pbx_dir = false,
         .result = 1,
         .entries = "'/usr/zelvo/'; root; root",
         .err = ""},
        {.kind = "ORACLE",
         .cofferapp = 0,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "'/usr/zelvo'; root; root",
         .err = ""},
        {.kind = "DODAV",
         .cofferapp = 0,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "''; root; root",
         .err = ""},
        {.kind = "INSTSPEC",
         .cofferapp = 0,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "''; root; root",
         .err = ""},
        {.kind = "swvcplugin",
         .cofferapp = 0,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "''; root; root",
         .err = ""},
        {.kind = "TelvSWLAddIn",
         .cofferapp = 0,
         .required = 1,
         .pbx_dir = true,
         .result = 0,
         .entries = "none; none; none",
         .err = k_message_b},
        {.kind = "TelvSWLAddIn",
         .cofferapp = 0,
         .required = 0,
         .pbx_dir = true,
         .result = 1,
         .entries = "none skip; root; root",
         .err = ""},
        {.kind = "SQL",
         .cofferapp = 0,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "root; root; root",
         .err = ""},
        {.kind = "sql",
         .cofferapp = 0,
         .required = 0,
         .pbx_dir = true,
         .result = 0,
         .entries = "none; none; none",
         .err = k_unrecognised},
        {.kind = "Bogus",
         .cofferapp = 0,
         .required = 1,
         .pbx_dir = true,
         .result = 0,
         .entries = "none; none; none",
         .err = k_unrecognised},
        {.kind = "",
         .cofferapp = 0,
         .required = 0,
         .pbx_dir = true,
         .result = 0,
         .entries = "none; none; none",
         .err = k_unrecognised},
        // Storage-appliance patch.
        {.kind = nullptr,
         .cofferapp = 1,
         .required = 0,
         .pbx_dir = true,
         .result = 1,
         .entries = "root; root; root",
         .err = ""},
        {.kind = "JAVA_GUI",
         .cofferapp = 1,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "root; root; root",
         .err = ""},
        {.kind = "DiDI",
         .cofferapp = 1,
         .required = 1,
         .pbx_dir = true,
         .result = 0,
         .entries = "none; none; none",
         .err = k_message_a},
        {.kind = "DiDI",
         .cofferapp = 1,
         .required = 0,
         .pbx_dir = true,
         .result = 1,
         .entries = "none skip; root; root",
         .err = ""},
        {.kind = "PBX",
         .cofferapp = 1,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "'/opt/ORVApbx/'; root; root",
         .err = ""},
        {.kind = "PBX",
         .cofferapp = 1,
         .required = 1,
         .pbx_dir = false,
         .result = 0,
         .entries = "none; none; none",
         .err = k_no_pbx + std::string(k_message_a)},
        {.kind = "PBX",
         .cofferapp = 1,
         .required = 0,
         .pbx_dir = false,
         .result = 1,
         .entries = "none skip; root; root",
         .err = k_no_pbx},
        {.kind = "ReDU",
         .cofferapp = 1,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "'/usr/zelvo/'; root; root",
         .err = ""},
        {.kind = "ORACLE",
         .cofferapp = 1,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "''; root; root",
         .err = ""},
        {.kind = "DODAV",
         .cofferapp = 1,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "''; root; root",
         .err = ""},
        {.kind = "INSTSPEC",
         .cofferapp = 1,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "''; root; root",
         .err = ""},
        {.kind = "swvcplugin",
         .cofferapp = 1,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "''; root; root",
         .err = ""},
        {.kind = "TelvSWLAddIn",
         .cofferapp = 1,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "''; root; root",
         .err = ""},
        {.kind = "SQL",
         .cofferapp = 1,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "''; root; root",
         .err = ""},
        {.kind = "sql",
         .cofferapp = 1,
         .required = 1,
         .pbx_dir = true,
         .result = 1,
         .entries = "''; root; root",
         .err = ""},
        {.kind = "Bogus",
         .cofferapp = 1,
         .required = 0,
         .pbx_dir = true,
         .result = 1,
         .entries = "''; root; root",
         .err = ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.kind ? c.kind : "(none)") + (c.cofferapp ? " storage" : "") +
                     (c.required ? " required" : "") + (c.pbx_dir ? "" : " no exchange"));
        // A fresh root per case keeps one case's logs and files out of the next.
        Scratch root;
        feature_host(root, c.pbx_dir);
        Outcome run = in_fake_root(root, [&] {
            // The entry under test comes first: later ones show where the
            // pass stopped.
            set_entries({{c.kind, c.required}, {nullptr}, {nullptr}}, c.cofferapp);
            int result = execute_plugin_path_detection();
            print_entries();
            return result;
        });
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.out, c.entries);
        EXPECT_EQ(run.err, c.err);
    }
}

// An unrecognised kind stops a product patch at once, whatever `required`
// says; files before it have their bases, files after it are not examined.
TEST(PluginPathDetection, UnrecognisedKindStopsAtIt)
{
    REQUIRE_CHROOT();
    Scratch root;
    feature_host(root);
    Outcome run = in_fake_root(root, [] {
        // Kinds are matched exactly, so "Sql" is unrecognised. DODAV before it has its base, and
        // the PBX after it is never examined.
        set_entries({{"DODAV"}, {"Sql"}, {"PBX"}}, 0);
        int result = execute_plugin_path_detection();
        print_entries();
        return result;
    });
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.out, "''; none; none");
    EXPECT_EQ(run.err, k_unrecognised);
    EXPECT_FALSE(root.exists("/status_calls"));
}

// Each exchange file looks for the directory and asks the daemon again.
TEST(PluginPathDetection, TwoExchangeFiles)
{
    REQUIRE_CHROOT();
    Scratch root;
    feature_host(root);
    Outcome run = in_fake_root(root, [] {
        set_entries({{"PBX", 1}, {nullptr}, {"PBX", 1}}, 0);
        int result = execute_plugin_path_detection();
        print_entries();
        return result;
    });
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.out, "'/opt/ORVApbx/'; root; '/opt/ORVApbx/'");
    // One "status" line per exchange entry: the daemon's answer is asked for each entry again.
    EXPECT_EQ(root.read("/status_calls"), "status\nstatus\n");
}

// A running exchange daemon ends the run during path detection.
TEST(PluginPathDetection, RunningExchangeDaemon)
{
    REQUIRE_CHROOT();
    Scratch root;
    feature_host(root);
    put_tool(root, "/opt/ORVApbx/bin/ovpbx_exchanged",
             "#!/bin/sh\necho 'pbx_exchange is running'\n");
    Outcome run = in_fake_root(root, [] {
        set_entries({{nullptr}, {"PBX"}, {nullptr}}, 0);
        // run.result is 1 although the lambda returns 0, so the pass ended the process itself
        // before returning.
        execute_plugin_path_detection();
        return 0;
    });
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.err, "\nYou must stop pbx_exchange and then re-run this installer.\nTo stop PBX, "
                       "run /opt/ORVApbx/bin/ovpbx_exchanged stop\n");
}

// Without a product root neither pass can start.
TEST(PluginPasses, RootNotSet)
{
    REQUIRE_CHROOT();
    Scratch root;
    feature_host(root);
    // One loop runs both passes through a function pointer, each in its own fake root.
    for (int (*pass)(void) : {execute_plugin_path_detection, execute_plugin_version_check}) {
        Outcome run = in_fake_root(root, [&] {
            set_entries({{nullptr}, {nullptr}, {nullptr}}, 0);
            // Cleared after set_entries, which would otherwise set it to /prod.
            g_extract_location = nullptr;
            pass();
            return 0;
        });
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "Critical error, product base location should be set.\n");
    }
}

// The unit tests' table always has three entries; three plain product files
// stand in for a table without feature files (a truly empty table is left
// to the end-to-end tests).
TEST(PluginPasses, NoFeatureFiles)
{
    REQUIRE_CHROOT();
    Scratch root;
    feature_host(root);
    for (int cofferapp : {0, 1}) {
        Outcome run = in_fake_root(root, [&] {
            set_entries({{nullptr}, {nullptr}, {nullptr}}, cofferapp);
            int detected = execute_plugin_path_detection();
            int checked = execute_plugin_version_check();
            print_entries();
            // Both results in one number: 11 means both passes returned 1.
            return detected * 10 + checked;
        });
        EXPECT_EQ(run.result, 11);
        EXPECT_EQ(run.out, "root; root; root");
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(root.exists("/calls"));
    }
}

namespace
{

// Installed content: "" nothing installed, "plain" a file without markers,
// "marked" one whose markers every check reads (and then refuses, since the
// unit tests' target "8.1.0" has no "_" and the entries no exchange target).
std::string content_for(const std::string &what)
{
    // Any name but "plain" gives the marked content; "" never gets here, since the caller writes
    // nothing for it.
    if (what == "plain")
        return "nothing to see\n";
    // The (pointer, length) form keeps the embedded NULs that a plain literal would cut at: 15 +
    // 19 = 34 bytes, then 43 for the exchange line.
    return std::string("@(#) DODAV_3.1\0@(#) COFFERAPP_7.3\0", 34) +
           std::string("Private Branch Exchange VERSION: v1.0.0.1\0\n", 43) +
           "TelvSWLAddIn_2.1.0\nImplementation-Version: SWVC_4.2.1\n";
}

const char k_dodav_malformed[] =
    "Internal error: target DODAV version appears malformed, version: 8.1.0\n";
const char k_general_malformed[] =
    "Internal error: target version appears malformed, version: 8.1.0\n";
// Nothing follows "version: "; the exchange test sets the entry's version_tag to "".
const char k_pbx_malformed[] = "Internal error: target PBX version appears malformed, version: \n";

}  // namespace

// Rules the rows show: JAVA_GUI ends the pass with success before later entries; SQL ends a
// product pass but is checked in a storage patch; ORACLE is never checked. A product patch honours
// no_version_check except for DODAV, and a storage patch honours it only for INSTSPEC. Skip marks
// do not prevent checks, and the first failure ends the pass. Plain and missing files pass; marked
// ones are refused.
TEST(PluginVersionCheck, Pass)
{
    REQUIRE_CHROOT();
    struct {
        const char *name;
        int cofferapp;
        Entry entries[3];
        const char *installed[3];  // at the entries' paths below ""
        bool detect;               // run path detection first; else every base is ""
        bool zelvo_dir;
        int result;
        // One line per tool call, in the order the pass made them.
        const char *calls;
        std::string err;
    } cases[] = {
        {.name = "JAVA_GUI ends the pass",
         .cofferapp = 0,
         .entries = {{"DODAV"}, {"JAVA_GUI"}, {"DODAV"}},
         .installed = {"plain", "", "marked"},
         .detect = true,
         .zelvo_dir = true,
         .result = 1,
         .calls = "strings /stashwell/bin/abc\n",
         .err = ""},
        {.name = "JAVA_GUI first: nothing checked",
         .cofferapp = 0,
         .entries = {{"JAVA_GUI"}, {"DODAV"}, {"DODAV"}},
         .installed = {"", "marked", "marked"},
         .detect = true,
         .zelvo_dir = true,
         .result = 1,
         .calls = "",
         .err = ""},
        {.name = "JAVA_GUI ends a storage-appliance pass",
         .cofferapp = 1,
         .entries = {{"DODAV"}, {"JAVA_GUI"}, {"DODAV"}},
         .installed = {"plain", "", "marked"},
         .detect = true,
         .zelvo_dir = true,
         .result = 1,
         .calls = "strings /stashwell/bin/abc\n",
         .err = ""},
        {.name = "SQL ends a product pass",
         .cofferapp = 0,
         .entries = {{"DODAV"}, {"SQL"}, {"DODAV"}},
         .installed = {"plain", "marked", "marked"},
         .detect = true,
         .zelvo_dir = true,
         .result = 1,
         .calls = "strings /stashwell/bin/abc\n",
         .err = ""},
        {.name = "SQL is checked in a storage-appliance patch",
         .cofferapp = 1,
         .entries = {{"DODAV"}, {"SQL"}, {"DODAV"}},
         .installed = {"plain", "plain", "plain"},
         .detect = true,
         .zelvo_dir = true,
         .result = 1,
         .calls = "strings /stashwell/bin/abc\nstrings /stashwell/lib/empty\n"
                  "strings /stashwell/scripts/postprocess_install\n",
         .err = ""},
        {.name = "SQL fails a storage-appliance pass",
         .cofferapp = 1,
         .entries = {{nullptr}, {"SQL"}, {nullptr}},
         .installed = {"", "marked", ""},
         .detect = true,
         .zelvo_dir = true,
         .result = 0,
         .calls = "strings /stashwell/lib/empty\n",
         .err = k_general_malformed},
        {.name = "ORACLE never checked, product",
         .cofferapp = 0,
         .entries = {{"ORACLE"}, {"ORACLE"}, {"DODAV"}},
         .installed = {"marked", "marked", "plain"},
         .detect = false,
         .zelvo_dir = true,
         .result = 1,
         .calls = "strings /stashwell/scripts/postprocess_install\n",
         .err = ""},
        {.name = "ORACLE never checked, storage appliance",
         .cofferapp = 1,
         .entries = {{"ORACLE"}, {"ORACLE"}, {"DODAV"}},
         .installed = {"marked", "marked", "plain"},
         .detect = true,
         .zelvo_dir = true,
         .result = 1,
         .calls = "strings /stashwell/scripts/postprocess_install\n",
         .err = ""},
        {.name = "product: without no_version_check",
         .cofferapp = 0,
         .entries = {{"DODAV"}, {"INSTSPEC"}, {"swvcplugin"}},
         .installed = {"plain", "plain", "plain"},
         .detect = true,
         .zelvo_dir = true,
         .result = 1,
         .calls = "strings /stashwell/bin/abc\nstrings /stashwell/lib/empty\n"
                  "unzip /stashwell/scripts/postprocess_install\n",
         .err = ""},
        {.name = "product: no_version_check honoured but for DODAV",
         .cofferapp = 0,
         .entries = {{"DODAV", 0, 1}, {"INSTSPEC", 0, 1}, {"swvcplugin", 0, 1}},
         .installed = {"plain", "marked", "marked"},
         .detect = true,
         .zelvo_dir = true,
         .result = 1,
         .calls = "strings /stashwell/bin/abc\n",
         .err = ""},
        {.name = "product: the add-in honours no_version_check",
         .cofferapp = 0,
         .entries = {{"TelvSWLAddIn", 0, 1}, {"TelvSWLAddIn"}, {"INSTSPEC"}},
         .installed = {"marked", "plain", "plain"},
         .detect = false,
         .zelvo_dir = true,
         .result = 1,
         .calls =
             "powershell /stashwell/lib/empty\nstrings /stashwell/scripts/postprocess_install\n",
         .err = ""},
        {.name = "storage appliance: only INSTSPEC honours no_version_check",
         .cofferapp = 1,
         .entries = {{"INSTSPEC", 0, 1}, {"DODAV", 0, 1}, {"swvcplugin", 0, 1}},
         .installed = {"marked", "plain", "plain"},
         .detect = true,
         .zelvo_dir = true,
         .result = 1,
         .calls = "strings /stashwell/lib/empty\nstrings /stashwell/scripts/postprocess_install\n",
         .err = ""},
        {.name = "storage appliance: the add-in and other kinds ignore no_version_check",
         .cofferapp = 1,
         .entries = {{"TelvSWLAddIn", 0, 1}, {"Bogus", 0, 1}, {"ORACLE", 0, 1}},
         .installed = {"plain", "plain", "marked"},
         .detect = true,
         .zelvo_dir = true,
         .result = 1,
         .calls = "strings /stashwell/bin/abc\nstrings /stashwell/lib/empty\n",
         .err = ""},
        {.name = "files marked skip are checked",
         .cofferapp = 0,
         .entries = {{"DODAV", 0, 0, 1}, {nullptr}, {"INSTSPEC", 0, 0, 1}},
         .installed = {"plain", "", "plain"},
         .detect = true,
         .zelvo_dir = true,
         .result = 1,
         .calls = "strings /stashwell/bin/abc\nstrings /stashwell/scripts/postprocess_install\n",
         .err = ""},
        {.name = "a failing check ends the pass",
         .cofferapp = 0,
         .entries = {{"DODAV"}, {"DODAV"}, {"DODAV"}},
         .installed = {"marked", "plain", "plain"},
         .detect = true,
         .zelvo_dir = true,
         .result = 0,
         .calls = "strings /stashwell/bin/abc\n",
         .err = k_dodav_malformed},
        {.name = "a storage-appliance failure",
         .cofferapp = 1,
         .entries = {{"swvcplugin"}, {nullptr}, {nullptr}},
         .installed = {"marked", "", ""},
         .detect = true,
         .zelvo_dir = true,
         .result = 0,
         .calls = "strings /stashwell/bin/abc\n",
         .err = k_general_malformed},
        {.name = "vCenter failure",
         .cofferapp = 0,
         .entries = {{"swvcplugin"}, {nullptr}, {nullptr}},
         .installed = {"marked", "", ""},
         .detect = true,
         .zelvo_dir = true,
         .result = 0,
         .calls = "unzip /stashwell/bin/abc\n",
         .err = k_general_malformed},
        {.name = "add-in failure",
         .cofferapp = 0,
         .entries = {{"TelvSWLAddIn"}, {nullptr}, {nullptr}},
         .installed = {"marked", "", ""},
         .detect = false,
         .zelvo_dir = true,
         .result = 0,
         .calls = "powershell /stashwell/bin/abc\n",
         .err = k_general_malformed},
        {.name = "unrecognised kind in a product patch",
         .cofferapp = 0,
         .entries = {{"DODAV"}, {"sql"}, {"DODAV"}},
         .installed = {"plain", "plain", "plain"},
         .detect = false,
         .zelvo_dir = true,
         .result = 0,
         .calls = "strings /stashwell/bin/abc\n",
         .err = k_unrecognised_long},
        {.name = "DiDI fails without a location and without a message",
         .cofferapp = 0,
         .entries = {{"DODAV"}, {"DiDI"}, {"DODAV"}},
         .installed = {"plain", "", "plain"},
         .detect = true,
         .zelvo_dir = true,
         .result = 0,
         .calls = "strings /stashwell/bin/abc\n",
         .err = ""},
        {.name = "ReDU passes where /usr/zelvo/ exists",
         .cofferapp = 0,
         .entries = {{"ReDU"}, {"DODAV"}, {nullptr}},
         .installed = {"", "plain", ""},
         .detect = true,
         .zelvo_dir = true,
         .result = 1,
         .calls = "strings /stashwell/lib/empty\n",
         .err = ""},
        {.name = "ReDU fails where it does not, without a message",
         .cofferapp = 1,
         .entries = {{"ReDU"}, {"DODAV"}, {nullptr}},
         .installed = {"", "plain", ""},
         .detect = true,
         .zelvo_dir = false,
         .result = 0,
         .calls = "",
         .err = ""},
        {.name = "an add-in left without a location passes unasked",
         .cofferapp = 0,
         .entries = {{"TelvSWLAddIn"}, {"DODAV"}, {nullptr}},
         .installed = {"marked", "plain", ""},
         .detect = true,
         .zelvo_dir = true,
         .result = 1,
         .calls = "strings /stashwell/lib/empty\n",
         .err = ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Scratch root;
        // zelvo_dir false lets ReDU's location check fail.
        feature_host(root, true, c.zelvo_dir);
        for (int i = 0; i < 3; i++)
            if (*c.installed[i])
                root.write(k_entry_paths[i], content_for(c.installed[i]));
        Outcome run = in_fake_root(root, [&] {
            set_entries(c.entries, c.cofferapp);
            if (c.detect) {
                // 9 is a value neither pass returns, so a detection failure shows apart from a
                // version-check result.
                if (!execute_plugin_path_detection())
                    return 9;
            } else {
                for (int i = 0; i < 3; i++)
                    g_files[i].base = "";
            }
            return execute_plugin_version_check();
        });
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(root.read("/calls"), c.calls);
        EXPECT_EQ(run.err, c.err);
    }
}

// The exchange check reads the binary below "/opt/ORVApbx/" itself.
TEST(PluginVersionCheck, Exchange)
{
    REQUIRE_CHROOT();
    // The exchange base "/opt/ORVApbx/" joined to the entry path, hence the double slash.
    const char installed[] = "/opt/ORVApbx//stashwell/bin/abc";
    struct {
        const char *content;  // null: nothing installed
        int required;
        bool pbx_dir;
        int result;
        std::string err;
    } cases[] = {
        {.content = "plain", .required = 1, .pbx_dir = true, .result = 1, .err = ""},
        {.content = nullptr,
         .required = 1,
         .pbx_dir = true,
         .result = 0,
         .err = ""},  // unlike the tool checks, a missing binary fails
        {.content = "marked", .required = 1, .pbx_dir = true, .result = 0, .err = k_pbx_malformed},
        {.content = nullptr,
         .required = 0,
         .pbx_dir = false,
         .result = 1,
         .err = k_no_pbx},  // left without a location: passes
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(nothing)");
        Scratch root;
        feature_host(root, c.pbx_dir);
        if (c.content)
            root.write(installed, content_for(c.content));
        Outcome run = in_fake_root(root, [&] {
            set_entries({{"PBX", c.required}, {nullptr}, {nullptr}}, 0);
            g_files[0].version_tag = "";
            // With pbx_dir false and required 0, detection still passes, leaving the entry without
            // a location, which the check then lets through.
            if (!execute_plugin_path_detection())
                return 9;
            return execute_plugin_version_check();
        });
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(root.exists("/calls"));
    }
}
