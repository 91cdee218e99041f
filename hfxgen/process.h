// Running external commands (the compiler) several at a time.
#ifndef HFXGEN_PROCESS_H
#define HFXGEN_PROCESS_H

#include <filesystem>
#include <string>
#include <vector>

namespace hfxgen
{

using Command = std::vector<std::string>;

// Runs the commands in `dir`, in list order with at most `jobs` at once.
// After a failure no new command starts; once the running ones end, Error
// names the failed command.
void run_commands(const std::vector<Command> &commands, const std::filesystem::path &dir,
                  unsigned jobs);

// The command as one line for messages.
std::string command_line(const Command &command);

// `requested` jobs, or one per processor when it is 0.
unsigned job_count(unsigned requested);

}  // namespace hfxgen

#endif
