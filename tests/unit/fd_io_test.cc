// The shared file operations: a whole read with its limit, and flushes that
// fail when they cannot make a directory's writes durable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "common/fd_io.h"
#include "scratch.h"

TEST(ReadAll, TakesTheWholeFileUpToItsLimit)
{
    Scratch dir;
    std::string big(200000, 'x');
    big[123456] = 'y';
    dir.write("/big", big);
    struct {
        const char *label;
        size_t limit;
        int result;
        int error;
    } cases[] = {
        {.label = "within the limit", .limit = big.size(), .result = 1, .error = 0},
        {.label = "past the limit", .limit = big.size() - 1, .result = 0, .error = EFBIG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        unique_fd fd(open(dir.at("/big").c_str(), O_RDONLY));
        std::string text = "kept:";
        errno = 0;
        EXPECT_EQ(read_all(fd.fd, &text, c.limit), c.result);
        if (c.result)
            EXPECT_EQ(text, "kept:" + big);
        else
            EXPECT_EQ(errno, c.error);
    }
    // A descriptor that cannot be read: the system's error.
    std::string text;
    EXPECT_EQ(read_all(-1, &text, 10), 0);
    EXPECT_EQ(errno, EBADF);
}

TEST(FlushFileSystems, FailsWhenADirectoryCannotBeLookedAt)
{
    Scratch dir;
    dir.write("/a/file", "x");
    EXPECT_EQ(flush_file_systems({dir.at("/a/file"), dir.at("/a/.")}), 1);
    // Gone: nothing there to make durable.
    EXPECT_EQ(flush_file_systems({dir.at("/a/file"), dir.at("/gone/file")}), 1);
    // A name no directory can have cannot be looked at.
    EXPECT_EQ(flush_file_systems({dir.at("/a/file"), dir.at("/" + std::string(300, 'd') + "/f")}),
              0);
}
