// The content writer shared by the installer and the script runner: a
// short write reports what the failing piece achieved and the system's
// reason, never "Success" or -1.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "payload/content_writer.h"
#include "table_fixture.h"

namespace
{

// A pipe that takes `capacity` bytes and then refuses more at once.
int small_pipe(int capacity, int *reader)
{
    int ends[2];
    if (pipe2(ends, O_NONBLOCK) != 0)
        return -1;
    fcntl(ends[1], F_SETPIPE_SZ, capacity);
    *reader = ends[0];
    return ends[1];
}

}  // namespace

TEST(ContentWriter, ShortWritesReportTheCountAndTheReason)
{
    struct {
        const char *what;
        bool full_device;  // else a pipe that takes one page
        uint64_t size;
        std::string err;
    } cases[] = {
        {"full device", true, 35488,
         "Error writing file /x, written 0, data_len 35488: No space left on device\n"},
        {"pipe that takes one page", false, 65536,
         "Error writing file /x, written 4096, data_len 65536: Resource temporarily "
         "unavailable\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes(c.size, 'b');
        chunk piece = {c.size, reinterpret_cast<const unsigned char *>(bytes.data())};
        const chunk *pieces[] = {&piece};
        fileDef file = {};
        file.num_chunks = 1;
        file.chunks = pieces;
        int reader = -1;
        int fd =
            c.full_device ? open("/dev/full", O_WRONLY | O_CLOEXEC) : small_pipe(4096, &reader);
        ASSERT_GE(fd, 0);
        g_extract_only = 1;
        // Closed by the writer, also after a failure.
        Outcome run = capture([&] { return write_content_and_close(fd, &file, "/x", 0); });
        g_extract_only = 0;
        if (reader >= 0)
            close(reader);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.err, c.err);
    }
}
