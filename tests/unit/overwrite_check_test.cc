// What counts as a write of one content over another, cut anywhere.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "common/fd_io.h"
#include "transaction/overwrite_check.h"

namespace
{

int file_of(const std::string &bytes)
{
    int fd = memfd_create("side", MFD_CLOEXEC);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    return fd;
}

struct Case {
    const char *dest, *over, *under;  // `under` null: the file did not exist
    bool fits;
};

TEST(OverwriteCheck, AWriteInPlaceCutAnywhere)
{
    const Case cases[] = {
        {"original", "patched!", "original", true},               // not begun
        {"patched!", "patched!", "original", true},               // complete
        {"pat", "patched!", nullptr, true},                       // a new file, cut
        {"patginal", "patched!", "original", true},               // three bytes in
        {"new", "new", "a longer original", true},                // cut to length
        {"newonger original", "new", "a longer original", true},  // before the cut
        {"ne longer original", "new", "a longer original", false},
        {"hand-made", "patched!", "original", false},  // changed since
        {"orXginal", "patched!", "original", false},
        {"patched!+", "patched!", "original", false},  // longer than both
        {"", "patched!", nullptr, true},               // created, not yet written
        {"x", "patched!", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.dest) + " from " + c.over + " over " +
                     (c.under ? c.under : "nothing"));
        unique_fd dest(file_of(c.dest)), over(file_of(c.over));
        unique_fd under(c.under ? file_of(c.under) : -1);
        EXPECT_EQ(partly_overwritten(dest.fd, {nullptr, over.fd}, {nullptr, under.fd}), c.fits);
    }
}

}  // namespace
