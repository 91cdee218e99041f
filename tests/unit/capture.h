// Test helpers: capture what a call writes to standard output or error, and
// feed standard input.
#ifndef HFX_TESTS_UNIT_CAPTURE_H
#define HFX_TESTS_UNIT_CAPTURE_H

#include <cstdio>
#include <string>
#include <unistd.h>

// Redirects a standard descriptor to a temporary file for its lifetime.
class Capture
{
  public:
    explicit Capture(int fd) : fd_(fd)
    {
        fflush(stdout);
        file_ = tmpfile();
        saved_ = dup(fd);
        dup2(fileno(file_), fd);
    }
    ~Capture() { restore(); }
    std::string text()
    {
        restore();
        std::string content;
        rewind(file_);
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, file_)) > 0)
            content.append(buffer, n);
        return content;
    }

  private:
    void restore()
    {
        if (saved_ < 0)
            return;
        fflush(stdout);
        dup2(saved_, fd_);
        close(saved_);
        saved_ = -1;
    }
    int fd_;
    int saved_ = -1;
    FILE *file_ = nullptr;
};

// Makes `text` the whole of standard input.  Reopening drops whatever the
// stream had buffered from an earlier input.
inline void feed_stdin(const std::string &text)
{
    char path[] = "/tmp/hfx-stdin-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        abort();
    close(fd);
    if (!freopen(path, "r", stdin))
        abort();
    unlink(path);
}

#endif
