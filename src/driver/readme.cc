// The patch description: readme (file and console forms) and disclaimer.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "console/display.h"
#include "driver/driver.h"
#include "payload/filedef.h"
#include "state/state.h"

// Indexed by g_services_state; service_state_text gives a text only for 0, 1 and 2.
static const char *const k_service_state_text[] = {
    "Shutdown all Stashwell services and then run this installer. Restart all services after the "
    "installation succeeds.",
    "Shutdown Stashwell services listed in Additional Notes, if any, and then run this installer. "
    "Restart those services after the installation succeeds.",
    "All Stashwell services can remain running.",
};
// Shown in place of the service-state text whenever g_swladdin is set, whatever g_services_state
// holds.
static const char k_addin_text[] =
    "Close the System Center Virtual Machine Manager (SCVMM) Console and then run this installer. "
    "Restart the SCVMM Console after the installation succeeds.";
static const char k_internal_text[] =
    "This Internal HFX is not for use by customers. It is only for testing purposes and should "
    "never be used unless directed to do so by the submitting engineer.";

// The add-in's install directory comes from a lookup this platform does not
// have, so its deliverable lines show the file name alone.
static const char k_addin_dir[] = "";

static int has_service_section(void)
{
    // The service-state section is left out when any of g_app, g_vcenter or g_cofferapp is set.
    return !(g_app || g_vcenter || g_cofferapp);
}

// The service-state text, or null when the state has none.
static const char *service_state_text(void)
{
    if (g_swladdin)
        return k_addin_text;
    // A negative or larger state yields null, so the heading is still written with no text under
    // it.
    if (g_services_state >= 0 && g_services_state <= 2)
        return k_service_state_text[g_services_state];
    return nullptr;
}

// The disclaimer is data, never a format: its one "%s" takes the product
// name and "%%" stands for "%"; everything else is copied as it is.
static void format_disclaimer(char *out, size_t size)
{
    const char *product = g_cofferapp ? "Coffer" : "Stashwell";
    size_t used = 0;
    // used + 1 < size keeps one byte for the terminator, and anything past size - 1 bytes is cut
    // off.
    for (const char *p = g_legal_disclaimer; *p && used + 1 < size; p++) {
        if (p[0] == '%' && p[1] == 's') {
            // snprintf returns the length it would have written, so a cut-off product name could
            // push used past the buffer. The clamp brings it back to size - 1, so the terminator
            // below stays inside out.
            used += snprintf(out + used, size - used, "%s", product);
            used = used < size ? used : size - 1;
            p++;
        } else {
            out[used++] = *p;
            // For "%%" one '%' is copied and the second is skipped, so "50%% off" becomes "50%
            // off". A lone '%' before any other character is copied as it is.
            if (p[0] == '%' && p[1] == '%')
                p++;
        }
    }
    out[used] = '\0';
}

void display_disclaimer(FILE *stream)
{
    // Formats into the shared display_buff, so any text a caller left there is overwritten.
    format_disclaimer(display_buff, sizeof display_buff);
    if (stream)
        fprintf(stream, "\n%s\n", display_buff);
    else
        display_out(display_buff);
}

static void write_deliverables(FILE *stream)
{
    for (uint64_t i = 0; i < g_nFiles; i++) {
        const fileDef *file = &g_files[i];
        if (file->skip)
            continue;
        // k_addin_dir is empty, so each add-in line is just the file name.
        if (g_swladdin)
            snprintf(display_buff, sizeof display_buff, "%s%s\n", k_addin_dir, file->name);
        else
            snprintf(display_buff, sizeof display_buff, "%s%c%s\n", file->dir, '/', file->name);
        if (stream)
            fputs(display_buff, stream);
        else
            display_out(display_buff);
    }
}

static void write_checksums(FILE *stream)
{
    for (uint64_t i = 0; i < g_nFiles; i++) {
        const fileDef *file = &g_files[i];
        if (file->skip)
            continue;
        // Each line is checksum, size in bytes and name, for example "12345 2048 lib.so".
        snprintf(display_buff, sizeof display_buff, "%u %" PRIu64 " %s\n", file->checksum,
                 fileDef_getFileSize(file), file->name);
        if (stream)
            fputs(display_buff, stream);
        else
            display_out(display_buff);
    }
}

static void readme_to_file(FILE *stream, int with_disclaimer)
{
    fprintf(stream, "\nOrvanta Bug ID: %u\n", g_service_ticket);
    fprintf(stream, "%s %s\n", g_target_sw_version, g_target_platform);
    fputs("\nDeliverables:\n--\n", stream);
    write_deliverables(stream);
    fputs("\nAdditional Notes:\n--\n", stream);
    fprintf(stream, "%s\n", g_readme_text);
    // The plural is used unless there is exactly one file. The console form writes it only for
    // more than one, so with zero files this writes "checksums" and the console writes "checksum".
    fprintf(stream, "\nFile checksum%s:\n--\n", g_nFiles == 1 ? "" : "s");
    write_checksums(stream);
    if (has_service_section()) {
        fputs("\nRecommended Service State:\n--\n", stream);
        if (const char *text = service_state_text())
            fprintf(stream, "%s\n", text);
    }
    fputs("\n", stream);
    if (with_disclaimer) {
        display_disclaimer(stream);
        fputs("\n", stream);
    }
    // The internal-use notice comes last, after the disclaimer when one is written.
    if (g_internal)
        fprintf(stream, "%s\n\n", k_internal_text);
}

static void readme_to_console(int with_disclaimer)
{
    display_out_fmt("\nOrvanta Bug ID: %u\n", g_service_ticket);
    // Same content as readme_to_file, written piece by piece through display_out instead of one
    // formatted line.
    display_out(g_target_sw_version);
    display_out(" ");
    display_out(g_target_platform);
    display_out("\n\nDeliverables:\n--\n");
    write_deliverables(nullptr);
    display_out("\nAdditional Notes:\n--\n");
    display_out(g_readme_text);
    display_out("\nFile checksum");
    if (g_nFiles > 1)
        display_out("s");
    display_out(":\n--\n");
    write_checksums(nullptr);
    if (has_service_section()) {
        display_out("\nRecommended Service State:\n--\n");
        if (const char *text = service_state_text())
            display_out(text);
    }
    display_out("\n\n");
    if (with_disclaimer) {
        display_disclaimer(nullptr);
        display_out("\n");
    }
    if (g_internal) {
        display_out(k_internal_text);
        display_out("\n\n");
    }
}

void display_readme(FILE *stream, int with_disclaimer)
{
    // A null stream sends the readme to the console, otherwise to the given file.
    if (stream)
        readme_to_file(stream, with_disclaimer);
    else
        readme_to_console(with_disclaimer);
}
