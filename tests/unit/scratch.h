// A scratch directory for a test, removed afterwards, with small helpers to
// lay out and read back files.
#ifndef HFX_TESTS_UNIT_SCRATCH_H
#define HFX_TESTS_UNIT_SCRATCH_H

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class Scratch
{
  public:
    explicit Scratch(const std::string &suffix = "")
    {
        std::string pattern = "/tmp/hfx-unit-XXXXXX";
        // mkdtemp fills the X's of pattern in place, so pattern names the created directory from
        // here on.
        path = mkdtemp(pattern.data());
        chmod(path.c_str(), 0755);  // reachable for tests that drop privileges
        if (!suffix.empty()) {
            path += "/" + suffix;
            make_dirs(path);
        }
        // top_ is taken from pattern, not from path, so the destructor removes the whole tree even
        // when a suffix was appended.
        top_ = pattern;
    }
    ~Scratch() { std::system(("rm -rf '" + top_ + "'").c_str()); }

    std::string at(const std::string &rel) const { return path + rel; }

    void write(const std::string &rel, const std::string &content, int mode = 0644) const
    {
        std::string full = at(rel);
        // Parent directories are made first; rfind finds the last slash of the full path.
        make_dirs(full.substr(0, full.rfind('/')));
        std::ofstream(full, std::ios::binary | std::ios::trunc) << content;
        // chmod after writing sets the exact mode whatever the umask, also for a file that already
        // existed.
        chmod(full.c_str(), static_cast<mode_t>(mode));
    }
    std::string read(const std::string &rel) const
    {
        std::ifstream in(at(rel), std::ios::binary);
        std::stringstream text;
        // A missing file reads as an empty string.
        text << in.rdbuf();
        return text.str();
    }
    bool exists(const std::string &rel) const
    {
        struct stat st;
        // lstat makes a dangling link count as existing.
        return lstat(at(rel).c_str(), &st) == 0;
    }
    int mode(const std::string &rel) const
    {
        struct stat st;
        // Keeps the set-id and sticky bits with the permissions; -1 when the path is absent.
        return lstat(at(rel).c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    }
    static void make_dirs(const std::string &dir)
    {
        // Each pass cuts dir at the next slash, searching from index 2, so "/tmp/x" makes "/tmp",
        // then "/tmp/x"; the last pass, with npos, takes the whole string.
        for (size_t pos = 1; pos != std::string::npos;) {
            pos = dir.find('/', pos + 1);
            std::string part = dir.substr(0, pos);
            if (::mkdir(part.c_str(), 0755) == 0)
                chmod(part.c_str(), 0755);  // whatever the umask of the test
        }
    }

    std::string path;

  private:
    std::string top_;
};

#endif
