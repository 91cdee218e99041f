// Commands whose output belongs to the run: a patch's script writes to the
// installer, which shows and logs every byte through display (its standard
// output as standard output, its standard error as the error stream).  So
// the session log holds what the script said, and a console that went away
// (a pipe into `head`, a closed terminal) fails only the installer's own
// console writes, never the script, which would otherwise die of SIGPIPE.
//
// Call order: none; one command at a time.
#ifndef HFX_CONSOLE_RELAY_H
#define HFX_CONSOLE_RELAY_H

// Runs `command` with "/bin/sh -c", standard input inherited, and relays its
// output as it comes.  While it runs, SIGINT and SIGQUIT are ignored by the
// installer and reach the command, as with system().  The wait status, as
// system() gives it, or -1 when the command could not be started.
int run_relayed(const char *command);

#endif
