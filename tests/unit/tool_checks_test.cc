#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "fake_root.h"
#include "plugins/tool_checks.h"
#include "state/state.h"

namespace
{

// Installed files of the four members, below a base of "".
struct Installed {
    // Joined by installed_path and copied into a fileDef by record_for; both are read as paths
    // below the fake root.
    const char *dir, *name;
};
// Indexed by tool_kind value, so the order must follow the enum as the trailing comments give it;
// a reordered enum would pair a check with another member's file.
const Installed k_installed[] = {
    {"/app/lib", "libdodav.so"},     // TOOL_DODAV
    {"/coffer/bin", "engine"},       // TOOL_COFFERAPP
    {"/addin", "TelvSWLAddIn.dll"},  // TOOL_SWLADDIN
    {"/vc", "plugin.war"},           // TOOL_VCENTER
};

// For TOOL_DODAV this gives "/app/lib/libdodav.so", the same path the check builds from
// record_for's dir, name and empty base.
std::string installed_path(tool_kind kind)
{
    return std::string(k_installed[kind].dir) + "/" + k_installed[kind].name;
}

// PowerShell does not exist here: this stand-in takes the expression apart
// as PowerShell would read its literal (refusing a quote that would end the
// literal early) and prints the named file, whose text plays the file's
// description.
const char k_fake_powershell[] =
    "#!/bin/sh\n"
    "[ \"$1\" = \"-Command\" ] && [ $# -eq 2 ] || exit 2\n"
    "p=\"${2#\"[System.Diagnostics.FileVersionInfo]::GetVersionInfo('\"}\"\n"
    "p=\"${p%\"').FileDescription\"}\"\n"
    // A quote that is not doubled would end PowerShell's literal early; the
    // typographic single quote counts as a quote there too.
    "case \"$(printf '%s' \"$p\" | sed \"s/''//g; s/\u2019\u2019//g\")\" in\n"
    "*\\'* | *\u2019*) exit 3;;\n"
    "esac\n"
    "p=$(printf '%s' \"$p\" | sed \"s/''/'/g; s/\u2019\u2019/\u2019/g\")\n"
    "cat \"$p\"\n";

// A host with busybox's strings, grep and unzip and the PowerShell stand-in.
void tool_host(const Scratch &root)
{
    // Supplies the /bin/sh the checks need to start any tool; ToolCannotBeStarted leaves this call
    // out to see that failure.
    add_busybox(root);
    Scratch::make_dirs(root.at("/usr/bin"));
    // The link target is absolute, so it points at the right program only once the check runs
    // inside the fake root.
    symlink("/bin/busybox", root.at("/usr/bin/strings").c_str());
    root.write("/bin/powershell", k_fake_powershell, 0755);
}

// Zip fields are little-endian: 0x0102 is written as the byte 0x02, then 0x01.
void put16(std::string &out, uint16_t value)
{
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>(value >> 8);
}

// Low half first, so 0x04034b50 is written as the bytes 50 4b 03 04.
void put32(std::string &out, uint32_t value)
{
    put16(out, static_cast<uint16_t>(value & 0xFFFF));
    put16(out, static_cast<uint16_t>(value >> 16));
}

// The CRC-32 of zip archives (reflected, polynomial 0xEDB88320).
uint32_t zip_crc(const std::string &data)
{
    // All ones at the start and the inversion at the end are part of the zip CRC-32; for empty
    // data the loop never runs and the result is ~0xFFFFFFFF, which is 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        // In each of the eight shifts, 0u - (crc & 1u) is 0xFFFFFFFF when the low bit is 1 and 0
        // otherwise, so the polynomial is XORed in only for set bits, with no branch.
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A zip archive of stored (uncompressed) entries.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>> &entries)
{
    // archive collects each local header followed by its data; directory collects the matching
    // central records, which are appended after the last entry.
    std::string archive, directory;
    for (const auto &[name, data] : entries) {
        // The position of this entry's local header, which its central record must give back (see
        // the last field below).
        uint32_t offset = static_cast<uint32_t>(archive.size());
        uint32_t crc = zip_crc(data);
        // Entries are stored, so the compressed and uncompressed sizes written next are the same
        // number.
        uint32_t size = static_cast<uint32_t>(data.size());
        // Local file header signature from the zip format.
        put32(archive, 0x04034b50);
        put16(archive, 10);    // version needed
        put16(archive, 0);     // flags
        put16(archive, 0);     // stored
        put16(archive, 0);     // time
        put16(archive, 0x21);  // date: 1980-01-01
        put32(archive, crc);
        put32(archive, size);
        put32(archive, size);
        put16(archive, static_cast<uint16_t>(name.size()));
        // Extra field length 0, so the name is followed directly by the data.
        put16(archive, 0);
        archive += name + data;

        // Central directory header signature; the fields below repeat the local header's version,
        // flags, method, time, date, CRC and sizes.
        put32(directory, 0x02014b50);
        put16(directory, 20);  // made by
        put16(directory, 10);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, size);
        put32(directory, size);
        put16(directory, static_cast<uint16_t>(name.size()));
        put16(directory, 0);  // extra
        put16(directory, 0);  // comment
        put16(directory, 0);  // disk
        put16(directory, 0);  // internal attributes
        put32(directory, 0);  // external attributes
        put32(directory, offset);
        directory += name;
    }
    // The central directory starts right after the last entry's data; the end record must give
    // this offset.
    uint32_t directory_offset = static_cast<uint32_t>(archive.size());
    archive += directory;
    // End of central directory record; the two zeros that follow are disk numbers for a
    // single-disk archive.
    put32(archive, 0x06054b50);
    put16(archive, 0);
    put16(archive, 0);
    // Entries on this disk and entries in total, equal because there is one disk.
    put16(archive, static_cast<uint16_t>(entries.size()));
    put16(archive, static_cast<uint16_t>(entries.size()));
    put32(archive, static_cast<uint32_t>(directory.size()));
    put32(archive, directory_offset);
    // Comment length 0, so the end record is the archive's last 22 bytes, where zip readers look
    // for it.
    put16(archive, 0);
    return archive;
}

// The marker lines of `text`, one per "\n"-separated piece.
std::vector<std::string> split_lines(const std::string &text)
{
    // "a\nb" gives "a" and "b"; "a\n\nb" keeps the empty piece between them; a trailing "\n" adds
    // no empty last piece, because the loop stops once start reaches the size; empty text gives no
    // lines.
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// What is installed for the member, holding the marker lines of `text`: a
// binary with NUL-ended strings, a description text, or a web archive whose
// manifest holds the lines.
std::string installed_content(tool_kind kind, const std::string &text)
{
    std::string content;
    switch (kind) {
    case TOOL_DODAV:
    case TOOL_COFFERAPP:
        // The literal is split after "\x7f" because "E" is a hex digit and would otherwise
        // continue the escape; the explicit length 7 covers the bytes written.
        content = std::string("\x7f"
                              "ELF\x02\x01\x01",
                              7);
        // Each line ends in a NUL and two non-printing bytes, so a strings scan yields it as its
        // own string and never joins it to the next line.
        for (const auto &line : split_lines(text))
            content += line + std::string(1, '\0') + "\x01\x02";
        return content;
    case TOOL_SWLADDIN:
        return text + "\n";
    case TOOL_VCENTER:
        // index.html also holds an Implementation-Version line; the "no Implementation-Version"
        // case expects success, so only the manifest's lines may be read.
        return stored_zip({{"index.html", "<html>Implementation-Version: SWVC_9.9.9</html>\n"},
                           {"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\n" + text + "\n"}});
    }
    // Reached only for a kind outside the four cases, giving empty content.
    return content;
}

// How the operator meets an already patched file.
enum Reply { UNASKED, FORCE, SILENT, NO_QUESTIONS, YES, NO };

// Runs the member's check on `file` inside `root`.
Outcome run_check(const Scratch &root, tool_kind kind, const fileDef &file, const char *target,
                  Reply reply = UNASKED)
{
    // Only YES and NO put an answer on stdin; every other reply leaves stdin empty.
    feed_stdin(reply == YES ? "y\n" : reply == NO ? "n\n" : "");
    return in_fake_root(root, [&] {
        // All flags are set on each run, so a reply from an earlier case never carries over;
        // UNASKED, YES and NO leave all three reply flags false.
        g_extract_only = 1;
        g_force = reply == FORCE;
        g_silent = reply == SILENT;
        g_no_questions = reply == NO_QUESTIONS;
        return tool_version_check_for_target(kind, &file, target);
    });
}

fileDef record_for(tool_kind kind)
{
    // Starting from {} zeroes every field not set here; an empty base means dir and name are read
    // below the fake root, while NothingInstalledRunsNoTool sets base to nullptr for a record with
    // no location.
    fileDef file = {};
    file.dir = k_installed[kind].dir;
    file.name = k_installed[kind].name;
    file.base = "";
    file.version_tag = "";
    return file;
}

// The kept text in the cases includes its trailing "\n", so the message ends with a blank line.
std::string already(const std::string &path, const std::string &kept)
{
    return "\nFile: " + path + " is already an HFX.\nIt contains static string: " + kept + "\n";
}

std::string not_compatible(const std::string &kept, const std::string &path)
{
    return "This HFX is not compatible with the version: " + kept + " From file: " + path + "\n";
}

std::string bad_static(const std::string &path)
{
    return "Critical error while processing static string of file: " + path + "\n";
}

// These exact texts are compared whole; the question goes to stdout, the rerun hint to stderr.
const std::string k_rerun = "Re-run with force option to continue and overwrite file.\n";
const std::string k_question = "\nWould you like to continue?  [y,n] (y) ";
// Expected on stdout only where no marker line was read, in the add-in and TOOL_VCENTER cases.
const std::string k_addin_success = "Success TELVSWLAddin version check\n";
const std::string k_vcenter_success = "Success TELVswvcPlugin version check\n";

// Built once from k_installed, which is defined above in this file and so is ready before these
// are made.
const std::string P = installed_path(TOOL_DODAV);
const std::string C = installed_path(TOOL_COFFERAPP);
const std::string A = installed_path(TOOL_SWLADDIN);
const std::string V = installed_path(TOOL_VCENTER);

}  // namespace

TEST(ToolChecks, MarkerLines)
{
    REQUIRE_CHROOT();
    struct {
        const char *name;
        tool_kind kind;
        const char *target;
        // Joined with "\n" by installed_content, so marker order in the file follows this text.
        const char *lines;  // one marker per line
        // As the cases show: FORCE reports an already patched file and goes on; SILENT returns 0
        // with no text; NO_QUESTIONS adds the rerun hint and returns 0; YES prints the question
        // and goes on comparing; NO prints it and returns 0.
        Reply reply;
        // The cases expect 1 where the check lets the install go on and 0 where it refuses.
        int result;
        std::string out, err;
    } cases[] = {
        // Appliance.
        {.name = "appliance: HFX12 then HFX59",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.2_HFX12_PET1\n@(#) DODAV_3.1.2_HFX59_PET2",
         .reply = FORCE,
         .result = 1,
         .out = "",
         .err = already(P, "@(#) DODAV_3.1.2_HFX59_PET2\n")},
        {.name = "appliance: HFX59 then HFX12",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.2_HFX59_PET2\n@(#) DODAV_3.1.2_HFX12_PET1",
         .reply = FORCE,
         .result = 1,
         .out = "",
         .err = already(P, "@(#) DODAV_3.1.2_HFX59_PET2\n")},
        {.name = "appliance: equal HFX numbers, the first stays",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.2_HFX59_first\n@(#) DODAV_3.1.2_HFX59_second",
         .reply = FORCE,
         .result = 1,
         .out = "",
         .err = already(P, "@(#) DODAV_3.1.2_HFX59_first\n")},
        {.name = "appliance: HFX without _ alone is ignored",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.2 HFX59",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "appliance: HFX without _ is no plain line either",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.3\n@(#) DODAV_3.1.2 HFX59",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible("@(#) DODAV_3.1.3\n", P)},
        {.name = "appliance: plain line after HFX line is compared with force",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.2_HFX12_a\n@(#) DODAV_3.1.3",
         .reply = FORCE,
         .result = 0,
         .out = "",
         .err = already(P, "@(#) DODAV_3.1.3\n") + not_compatible("@(#) DODAV_3.1.3\n", P)},
        {.name = "appliance: already patched, silent",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.2_HFX12_a",
         .reply = SILENT,
         .result = 0,
         .out = "",
         .err = ""},
        {.name = "appliance: already patched, no questions",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.2_HFX12_a",
         .reply = NO_QUESTIONS,
         .result = 0,
         .out = "",
         .err = already(P, "@(#) DODAV_3.1.2_HFX12_a\n") + k_rerun},
        {.name = "appliance: already patched, yes",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.2_HFX12_a",
         .reply = YES,
         .result = 1,
         .out = k_question,
         .err = already(P, "@(#) DODAV_3.1.2_HFX12_a\n")},
        {.name = "appliance: already patched, yes, then compared",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.1",
         .lines = "@(#) DODAV_3.1.2_HFX12_a",
         .reply = YES,
         .result = 0,
         .out = k_question,
         .err = already(P, "@(#) DODAV_3.1.2_HFX12_a\n") +
                not_compatible("@(#) DODAV_3.1.2_HFX12_a\n", P)},
        {.name = "appliance: already patched, no",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.2_HFX12_a",
         .reply = NO,
         .result = 0,
         .out = k_question,
         .err = already(P, "@(#) DODAV_3.1.2_HFX12_a\n")},
        {.name = "appliance: 3.0 on target 3.0",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.0",
         .lines = "@(#) DODAV_3.0",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "appliance: 3.1.2 on target 3.0",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.0",
         .lines = "@(#) DODAV_3.1.2",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible("@(#) DODAV_3.1.2\n", P)},
        {.name = "appliance: 3.1.2 on target 3.1.2",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.2",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "appliance: 3.1.3 on target 3.1.2",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.3",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible("@(#) DODAV_3.1.3\n", P)},
        {.name = "appliance: 3.1.2.1 on target 3.1.2",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.2.1",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible("@(#) DODAV_3.1.2.1\n", P)},
        {.name = "appliance: the last plain line counts",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.3\n@(#) Stashwell_7.6.0.2\n@(#) DODAV_3.1.2",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "appliance: no marker",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) Stashwell_7.6.0.2\nhello",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "appliance: marker without _",
         .kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV3.1",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = bad_static(P)},
        // Storage appliance: the kept text begins at "COFFERAPP_".
        {.name = "storage: 7.4 then 7.3",
         .kind = TOOL_COFFERAPP,
         .target = "COFFERAPP_7.3",
         .lines = "@(#) COFFERAPP_7.4\n@(#) COFFERAPP_7.3",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible("COFFERAPP_7.4\n", C)},
        {.name = "storage: 7.3 then 7.4",
         .kind = TOOL_COFFERAPP,
         .target = "COFFERAPP_7.3",
         .lines = "@(#) COFFERAPP_7.3\n@(#) COFFERAPP_7.4",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible("COFFERAPP_7.4\n", C)},
        {.name = "storage: equal versions, the later stays",
         .kind = TOOL_COFFERAPP,
         .target = "COFFERAPP_7.2",
         .lines = "@(#) COFFERAPP_7.3 first\n@(#) COFFERAPP_7.3 second",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible("COFFERAPP_7.3 second\n", C)},
        {.name = "storage: same version passes",
         .kind = TOOL_COFFERAPP,
         .target = "COFFERAPP_7.4",
         .lines = "@(#) COFFERAPP_7.3\n@(#) COFFERAPP_7.4 built",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "storage: plain lines after an HFX line are ignored",
         .kind = TOOL_COFFERAPP,
         .target = "COFFERAPP_7.3",
         .lines = "@(#) COFFERAPP_7.3_HFX5_a\n@(#) COFFERAPP_7.9",
         .reply = FORCE,
         .result = 1,
         .out = "",
         .err = already(C, "COFFERAPP_7.3_HFX5_a\n")},
        {.name = "storage: an HFX line replaces a plain one",
         .kind = TOOL_COFFERAPP,
         .target = "COFFERAPP_7.3",
         .lines = "@(#) COFFERAPP_7.9\n@(#) COFFERAPP_7.3_HFX5_a",
         .reply = FORCE,
         .result = 1,
         .out = "",
         .err = already(C, "COFFERAPP_7.3_HFX5_a\n")},
        {.name = "storage: HFX59 then HFX12, no questions",
         .kind = TOOL_COFFERAPP,
         .target = "COFFERAPP_7.3",
         .lines = "@(#) COFFERAPP_7.3_HFX59_b\n@(#) COFFERAPP_7.3_HFX12_a",
         .reply = NO_QUESTIONS,
         .result = 0,
         .out = "",
         .err = already(C, "COFFERAPP_7.3_HFX59_b\n") + k_rerun},
        {.name = "storage: no marker",
         .kind = TOOL_COFFERAPP,
         .target = "COFFERAPP_7.3",
         .lines = "@(#) DODAV_3.1",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        // SCVMM add-in.
        {.name = "add-in: no marker",
         .kind = TOOL_SWLADDIN,
         .target = "TelvSWLAddIn_2.1.0",
         .lines = "Stashwell add-in",
         .reply = UNASKED,
         .result = 1,
         .out = k_addin_success,
         .err = ""},
        {.name = "add-in: same version",
         .kind = TOOL_SWLADDIN,
         .target = "TelvSWLAddIn_2.1.0",
         .lines = "TelvSWLAddIn_2.1.0",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "add-in: later version",
         .kind = TOOL_SWLADDIN,
         .target = "TelvSWLAddIn_2.1.0",
         .lines = "TelvSWLAddIn_2.2.0",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible("TelvSWLAddIn_2.2.0\n", A)},
        {.name = "add-in: plain line after HFX line",
         .kind = TOOL_SWLADDIN,
         .target = "TelvSWLAddIn_2.1.0",
         .lines = "TelvSWLAddIn_2.1.0_HFX7_a\nTelvSWLAddIn_2.2.0",
         .reply = FORCE,
         .result = 0,
         .out = "",
         .err = already(A, "TelvSWLAddIn_2.2.0\n") + not_compatible("TelvSWLAddIn_2.2.0\n", A)},
        {.name = "add-in: HFX59 then HFX12",
         .kind = TOOL_SWLADDIN,
         .target = "TelvSWLAddIn_2.1.0",
         .lines = "TelvSWLAddIn_2.1.0_HFX59_b\nTelvSWLAddIn_2.1.0_HFX12_a",
         .reply = FORCE,
         .result = 1,
         .out = "",
         .err = already(A, "TelvSWLAddIn_2.1.0_HFX59_b\n")},
        // vCenter plug-in archive.
        {.name = "vCenter: no Implementation-Version",
         .kind = TOOL_VCENTER,
         .target = "SWVC_4.2.1",
         .lines = "Built-By: ci",
         .reply = UNASKED,
         .result = 1,
         .out = k_vcenter_success,
         .err = ""},
        {.name = "vCenter: value without _",
         .kind = TOOL_VCENTER,
         .target = "SWVC_4.2.1",
         .lines = "Implementation-Version: 4.2.1",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = bad_static(V)},
        {.name = "vCenter: same version",
         .kind = TOOL_VCENTER,
         .target = "SWVC_4.2.1",
         .lines = "Implementation-Version: SWVC_4.2.1",
         .reply = UNASKED,
         .result = 1,
         .out = "",
         .err = ""},
        {.name = "vCenter: later version",
         .kind = TOOL_VCENTER,
         .target = "SWVC_4.2.1",
         .lines = "Implementation-Version: SWVC_4.3.0",
         .reply = UNASKED,
         .result = 0,
         .out = "",
         .err = not_compatible("Implementation-Version: SWVC_4.3.0\n", V)},
        {.name = "vCenter: plain line after HFX line",
         .kind = TOOL_VCENTER,
         .target = "SWVC_4.2.1",
         .lines = "Implementation-Version: SWVC_4.2.1_HFX3_a\nImplementation-Version: SWVC_4.3.0",
         .reply = FORCE,
         .result = 0,
         .out = "",
         .err = already(V, "Implementation-Version: SWVC_4.3.0\n") +
                not_compatible("Implementation-Version: SWVC_4.3.0\n", V)},
        {.name = "vCenter: HFX12 then HFX59",
         .kind = TOOL_VCENTER,
         .target = "SWVC_4.2.1",
         .lines = "Implementation-Version: SWVC_4.2.1_HFX12_a\nImplementation-Version: "
                  "SWVC_4.2.1_HFX59_b",
         .reply = NO_QUESTIONS,
         .result = 0,
         .out = "",
         .err = already(V, "Implementation-Version: SWVC_4.2.1_HFX59_b\n") + k_rerun},
    };
    // One root serves every case; the tools stay, and each case replaces and then removes its own
    // installed file.
    Scratch root;
    tool_host(root);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written fresh for each case, so the check sees only this case's marker lines.
        root.write(installed_path(c.kind), installed_content(c.kind, c.lines));
        Outcome run = run_check(root, c.kind, record_for(c.kind), c.target, c.reply);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        // Removes the file so the next case of the same kind cannot read stale content.
        unlink(root.at(installed_path(c.kind)).c_str());
    }
}

// The public checks compare with the patch's own target, "8.1.0" in the unit
// tests' table: no "_", so a plain marker meets the malformed-target words.
TEST(ToolChecks, PatchTarget)
{
    REQUIRE_CHROOT();
    // Three of the four checks print this text; TOOL_DODAV's names its member.
    const std::string general =
        "Internal error: target version appears malformed, version: 8.1.0\n";
    struct {
        tool_kind kind;
        // The public checks take only the file and compare with g_target_sw_version.
        int (*check)(const fileDef *);
        const char *lines;
        std::string err;
    } cases[] = {
        {.kind = TOOL_DODAV,
         .check = dodav_version_check,
         .lines = "@(#) DODAV_3.1",
         .err = "Internal error: target DODAV version appears malformed, version: 8.1.0\n"},
        {.kind = TOOL_COFFERAPP,
         .check = cofferapp_version_check,
         .lines = "@(#) COFFERAPP_7.3",
         .err = general},
        {.kind = TOOL_SWLADDIN,
         .check = swladdin_version_check,
         .lines = "TelvSWLAddIn_2.1.0",
         .err = general},
        {.kind = TOOL_VCENTER,
         .check = vcenter_version_check,
         .lines = "Implementation-Version: SWVC_4.2.1",
         .err = general},
    };
    Scratch root;
    tool_host(root);
    for (const auto &c : cases) {
        SCOPED_TRACE(installed_path(c.kind));
        root.write(installed_path(c.kind), installed_content(c.kind, c.lines));
        fileDef file = record_for(c.kind);
        // Called directly rather than through run_check, since these checks take no target and ask
        // no question.
        Outcome run = in_fake_root(root, [&] {
            g_extract_only = 1;
            return c.check(&file);
        });
        // Every case refuses because the target itself is malformed, whatever the marker says.
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.err, c.err);
    }
}

// Nothing installed, or no location at all: the check passes and no tool runs.
TEST(ToolChecks, NothingInstalledRunsNoTool)
{
    REQUIRE_CHROOT();
    // Each tool becomes this recorder, which appends its own name to /ran; the file /ran then
    // exists only if some tool was started.
    const char recorder[] = "#!/bin/sh\necho \"$0\" >> /ran\n";
    Scratch root;
    add_busybox(root);
    // Whatever is at the tool's path is removed first, so the recorder replaces it.
    for (const char *tool : {"/usr/bin/strings", "/bin/unzip", "/bin/powershell"}) {
        unlink(root.at(tool).c_str());
        root.write(tool, recorder, 0755);
    }
    for (tool_kind kind : {TOOL_DODAV, TOOL_COFFERAPP, TOOL_SWLADDIN, TOOL_VCENTER}) {
        SCOPED_TRACE(installed_path(kind));
        fileDef absent = record_for(kind);
        // The installed file is not yet written, so the check must pass with no output.
        Outcome run = run_check(root, kind, absent, "X_1.0");
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
        // Now the file exists, but with a null base the check has no location and must still start
        // no tool.
        fileDef no_base = record_for(kind);
        no_base.base = nullptr;
        root.write(installed_path(kind), "installed");
        run = run_check(root, kind, no_base, "X_1.0");
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.err, "");
        // Neither run above may have started a tool.
        EXPECT_FALSE(root.exists("/ran"));
        // The same file with its base does run the tool.
        run = run_check(root, kind, record_for(kind), "X_1.0");
        // This run shows the recorder does run, so the earlier absence of /ran means something.
        EXPECT_TRUE(root.exists("/ran"));
        // Removing both files lets each kind's first two runs start with no /ran and no installed
        // file.
        unlink(root.at("/ran").c_str());
        unlink(root.at(installed_path(kind)).c_str());
    }
}

// Without a shell no tool can be started: the process ends with status 1.
TEST(ToolChecks, ToolCannotBeStarted)
{
    REQUIRE_CHROOT();
    struct {
        tool_kind kind;
        const char *message;
    } cases[] = {
        {.kind = TOOL_DODAV, .message = "Failed to read installed file\n"},
        {.kind = TOOL_COFFERAPP, .message = "Failed to read installed file\n"},
        {.kind = TOOL_SWLADDIN, .message = "Failed on GetVersionInfo on TelvSWLAddIn file.\n"},
        {.kind = TOOL_VCENTER, .message = "Failed to read installed file\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        // A fresh root per case with no add_busybox, so no shell exists to start the tool.
        Scratch root;  // no /bin/sh
        // Empty marker text: the content never matters, since no tool can read it.
        root.write(installed_path(c.kind), installed_content(c.kind, ""));
        Outcome run = run_check(root, c.kind, record_for(c.kind), "X_1.0");
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.message);
    }
}

// A host that lacks the tool: the shell complains, no line is read, the check
// passes.
TEST(ToolChecks, HostWithoutTool)
{
    REQUIRE_CHROOT();
    struct {
        tool_kind kind;
        const char *tool;
        std::string out;
    } cases[] = {
        {.kind = TOOL_DODAV, .tool = "/usr/bin/strings", .out = ""},
        {.kind = TOOL_COFFERAPP, .tool = "/usr/bin/strings", .out = ""},
        {.kind = TOOL_SWLADDIN, .tool = "/bin/powershell", .out = k_addin_success},
        {.kind = TOOL_VCENTER, .tool = "/bin/unzip", .out = k_vcenter_success},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tool);
        Scratch root;
        tool_host(root);
        // Removing one tool makes the shell report "not found" while the check still runs.
        unlink(root.at(c.tool).c_str());
        // These lines would fail every kind's check against "X_1.0" if they were read, so a pass
        // shows no line was read.
        const char lines[] = "@(#) DODAV_9.9.9\n@(#) COFFERAPP_9.9\nTelvSWLAddIn_9.9.9\n"
                             "Implementation-Version: SWVC_9.9.9";
        root.write(installed_path(c.kind), installed_content(c.kind, lines));
        Outcome run = run_check(root, c.kind, record_for(c.kind), "X_1.0");
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_NE(run.err.find("not found"), std::string::npos) << run.err;
    }
}

// Hostile characters in the installed path are part of the path: the tool
// reads the right file (its marker is reported) and nothing else runs.
TEST(ToolChecks, PathsAreNotCommands)
{
    REQUIRE_CHROOT();
    // Quote, semicolon, command substitution and backticks: each would start a command if the path
    // reached a shell unquoted.
    const char dir[] = "/opt/it's; $(touch /pwned) `touch /pwned2` x";
    const char name[] = "f'; touch /pwned3 #\"$HOME\" \u2019; touch /pwned4 \u2019";
    struct {
        tool_kind kind;
        const char *target;
        const char *lines;
        std::string kept;
    } cases[] = {
        {.kind = TOOL_DODAV,
         .target = "DODAV_3.1.2",
         .lines = "@(#) DODAV_3.1.2_HFX4_a",
         .kept = "@(#) DODAV_3.1.2_HFX4_a\n"},
        {.kind = TOOL_COFFERAPP,
         .target = "COFFERAPP_7.3",
         .lines = "@(#) COFFERAPP_7.3_HFX4_a",
         .kept = "COFFERAPP_7.3_HFX4_a\n"},
        {.kind = TOOL_SWLADDIN,
         .target = "TelvSWLAddIn_2.1.0",
         .lines = "TelvSWLAddIn_2.1.0_HFX4_a",
         .kept = "TelvSWLAddIn_2.1.0_HFX4_a\n"},
        {.kind = TOOL_VCENTER,
         .target = "SWVC_4.2.1",
         .lines = "Implementation-Version: SWVC_4.2.1_HFX4_a",
         .kept = "Implementation-Version: SWVC_4.2.1_HFX4_a\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kept);
        Scratch root;
        tool_host(root);
        std::string path = std::string(dir) + "/" + name;
        root.write(path, installed_content(c.kind, c.lines));
        fileDef file = record_for(c.kind);
        file.dir = dir;
        file.name = name;
        // FORCE makes the already-patched marker pass with 1 and report the full hostile path,
        // showing the tool read this very file.
        Outcome run = run_check(root, c.kind, file, c.target, FORCE);
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.err, already(path, c.kept));
        // Each touch command would leave its file in the root if any part of the path had run.
        for (const char *trace : {"/pwned", "/pwned2", "/pwned3", "/pwned4"})
            EXPECT_FALSE(root.exists(trace)) << trace;
    }
}

// A command that would not fit its buffer is never run cut short.
TEST(ToolChecks, CommandTooLong)
{
    REQUIRE_CHROOT();
    // The loop appends 8 × (1 + 200) characters, so the path is 5 + 1608 = 1613 characters long.
    std::string long_dir = "/deep";
    for (char letter : std::string("defghijk"))
        long_dir += "/" + std::string(200, letter);  // 1600 characters and more
    // Each quote takes eight characters in the add-in's command.
    std::string quoted_dir = "/quotes/" + std::string(200, '\'') + "/" + std::string(200, '\'') +
                             "/" + std::string(200, '\'');
    struct {
        tool_kind kind;
        std::string dir;
        const char *message;
    } cases[] = {
        {.kind = TOOL_DODAV, .dir = long_dir, .message = "Failed to read installed file\n"},
        {.kind = TOOL_COFFERAPP, .dir = long_dir, .message = "Failed to read installed file\n"},
        {.kind = TOOL_VCENTER, .dir = long_dir, .message = "Failed to read installed file\n"},
        {.kind = TOOL_SWLADDIN,
         .dir = quoted_dir,
         .message = "Failed on GetVersionInfo on TelvSWLAddIn file.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        Scratch root;
        tool_host(root);
        // Written below the long directory so that a path that fits would have a file to read.
        root.write(c.dir + "/" + k_installed[c.kind].name, installed_content(c.kind, ""));
        fileDef file = record_for(c.kind);
        file.dir = c.dir.c_str();
        Outcome run = run_check(root, c.kind, file, "X_1.0");
        // The check refuses without running anything and still returns 1 with its failure message.
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.err, c.message);
    }
    // The add-in's larger buffer takes a path that the others refuse.
    Scratch root;
    tool_host(root);
    // The marker equals the target, so reading this file gives a pass with no message; an empty
    // stderr shows the full 1613-character path was used.
    root.write(long_dir + "/TelvSWLAddIn.dll", "TelvSWLAddIn_2.1.0\n");
    fileDef file = record_for(TOOL_SWLADDIN);
    file.dir = long_dir.c_str();
    Outcome run = run_check(root, TOOL_SWLADDIN, file, "TelvSWLAddIn_2.1.0");
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.err, "");
}
