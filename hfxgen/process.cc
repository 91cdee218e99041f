// Starting commands with posix_spawn and waiting for them.
#include "process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "errors.h"
#include "interrupt.h"

extern char **environ;

namespace hfxgen
{

namespace
{

// Actions that make the child start in `dir`; freed on scope exit.
class InDirectory
{
  public:
    explicit InDirectory(const std::filesystem::path &dir)
    {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addchdir_np(&actions_, dir.c_str());
    }
    ~InDirectory() { posix_spawn_file_actions_destroy(&actions_); }
    InDirectory(const InDirectory &) = delete;
    InDirectory &operator=(const InDirectory &) = delete;

    const posix_spawn_file_actions_t *get() const { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

// posix_spawn rather than fork: safe while another thread of hfxgen runs.
pid_t start(const Command &command, const InDirectory &where)
{
    std::vector<char *> argv;
    for (const std::string &arg : command)
        argv.push_back(
            const_cast<char *>(arg.c_str()));  // posix_spawn's signature; it does not write
    argv.push_back(nullptr);
    pid_t pid = 0;
    int error = posix_spawnp(&pid, argv[0], where.get(), nullptr, argv.data(), environ);
    if (error != 0)
        throw Error(with_errno("cannot run \"" + command.front() + "\"", error));
    return pid;
}

std::string describe(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    return "signal " + std::to_string(WTERMSIG(status));
}

// The commands started and not yet waited for, by process ID.
class Running
{
  public:
    explicit Running(const std::vector<Command> &commands) : commands_(commands) {}

    // Waits for whatever still runs, so that no compiler outlives a failure
    // (and the directory it works in).
    ~Running()
    {
        for (const auto &entry : pids_)
            waitpid(entry.first, nullptr, 0);
    }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

    size_t size() const { return pids_.size(); }
    void add(pid_t pid, size_t index) { pids_[pid] = index; }
    const std::string &failure() const { return failure_; }

    // Waits for one of the commands; records the first failure.
    void reap_one()
    {
        int status = 0;
        pid_t pid = waitpid(-1, &status, 0);
        if (pid < 0 && errno == EINTR) {
            throw_if_interrupted();
            return;
        }
        if (pid < 0)
            throw Error(with_errno("waiting for the compiler", errno));
        auto it = pids_.find(pid);
        if (it == pids_.end())
            return;
        if ((!WIFEXITED(status) || WEXITSTATUS(status) != 0) && failure_.empty())
            failure_ = command_line(commands_[it->second]) + " failed (" + describe(status) + ")";
        pids_.erase(it);
    }

  private:
    const std::vector<Command> &commands_;
    std::map<pid_t, size_t> pids_;
    std::string failure_;
};

}  // namespace

std::string command_line(const Command &command)
{
    std::string line;
    for (const std::string &arg : command)
        line += (line.empty() ? "" : " ") + arg;
    return line;
}

void run_commands(const std::vector<Command> &commands, const std::filesystem::path &dir,
                  unsigned jobs)
{
    InDirectory where(dir);
    std::vector<Command> queue = commands;
    Running running(queue);
    size_t next = 0;
    for (;;) {
        bool idle = running.size() == 0 && next == queue.size();
        if (idle || (running.size() == 0 && !running.failure().empty()))
            break;
        if (running.failure().empty() && next < queue.size() &&
            running.size() < std::max(jobs, 1u)) {
            running.add(start(queue[next], where), next);
            next++;
        } else {
            running.reap_one();
        }
    }
    if (!running.failure().empty())
        throw Error(running.failure());
}

unsigned job_count(unsigned requested)
{
    if (requested > 0)
        return requested;
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace hfxgen
