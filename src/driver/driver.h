// The installer's driver: start-up, the patch description, the command line
// and its information modes, the banner, extract-only mode and the install
// and uninstall flow, called by main() in this order.
#ifndef HFX_DRIVER_DRIVER_H
#define HFX_DRIVER_DRIVER_H

#include <cstdio>

// --- start-up -------------------------------------------------------------

// Sets the umask, logs the start time, registers the exit handler, verifies
// every embedded file and derives the kind and script flags.  Ends the
// process with status 1 (after the checksum message and the readme) when a
// file's bytes do not give its checksum.
void startup(void);

// --- trust ------------------------------------------------------------------

// 1 when this run may go on: the host keeps no trusted keys (none in
// /etc/hfxinstaller/trusted-keys), or the image's signature verifies against
// one of them.  0 after saying why not.  Ends the process with status 1
// when the key store itself cannot be relied on (a link, another owner,
// writable by others, a key that does not read).
int image_is_trusted(void);

// --- patch description ----------------------------------------------------

// The readme: to `stream` (file form) or, when it is null, to the console
// (console form); `with_disclaimer` appends the disclaimer.
void display_readme(FILE *stream, int with_disclaimer);

// The disclaimer with the product name filled in: to `stream`, or to the
// console when it is null.
void display_disclaimer(FILE *stream);

// --- command line ----------------------------------------------------------

// Sets the option flags from the arguments after argv[0] and logs them.
// Ends the process with status 1 on a usage error.
void parse_command_line(int argc, char **argv);

// Prints the usage text to standard output directly (never logged).
void show_usage(void);

// Help, readme or disclaimer when asked for: returns the exit status (0), or
// -1 when the run goes on.
int run_information_modes(void);

// --- banner and extract-only mode ----------------------------------------

// Announces what the run will do.
void show_banner(void);

// Extract-only mode as a whole: returns the exit status.
int run_extract_mode(void);

// Writes every embedded file below g_extract_location (or the current
// directory) and the README.  1 when every file was written, 0 on the first
// failure.
int extract_only(void);

// Writes "README" into g_extract_location unless one exists.  1 when it was
// written or kept, 0 after printing why it could not be written.
int extract_readme(void);

// Drops one trailing "/" from g_extract_location when it has two or more.
void remove_end_pathseparator(void);

// The current directory, newly allocated; ends the process with status 1
// when it cannot be determined.
char *get_current_dir(void);

// --- modes for wrappers -----------------------------------------------------

// -status and -verify (docs/wrappers.md): answered from the product root in
// use (-swlpath or the default), on standard output in a stable form,
// changing nothing and taking no lock; no banner.  Returns the exit status:
// -status 0 installed, 1 not installed, 2 interrupted; -verify 0 when every
// file matches, 1 otherwise; both 255 when the root cannot be read.
int run_wrapper_mode(void);

// --- install and uninstall flow ----------------------------------------------

// Everything after the banner for runs that install, uninstall or check;
// returns the exit status.  `argv0` is the name the installer was started as.
int run_install_flow(const char *argv0);

#endif
