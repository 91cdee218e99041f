#include "transaction/product_lock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/safe_open.h"
#include "console/display.h"
#include "product/patch_store.h"
#include "state/state.h"

namespace
{

int lock_fd = -1;  // open for the rest of the process: closing it would unlock

int cannot_lock(const char *why)
{
    display_err_fmt("\nCannot lock %s: %s\nNothing was changed.\n", product_lock_path().c_str(),
                    why);
    return 0;
}

// The holder's process number as it wrote it, or "" when unreadable.
std::string holder_of(int fd)
{
    char text[32] = "";
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return "";
    text[n] = '\0';
    size_t digits = strspn(text, "0123456789");
    return std::string(text, digits);
}

int held_by_another(int fd)
{
    std::string holder = holder_of(fd);
    display_err_fmt("\nAnother installer run is changing this product: %s is locked by %s%s.\n"
                    "Nothing was changed; try again when that run has finished.\n",
                    product_lock_path().c_str(), holder.empty() ? "a running process" : "process ",
                    holder.c_str());
    return 0;
}

void note_holder(int fd)
{
    char text[32];
    int length = snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    // A read-only descriptor cannot say who holds the lock; that is all.
    if (ftruncate(fd, 0) == 0)
        (void)!pwrite(fd, text, static_cast<size_t>(length), 0);
}

// Opens (or creates) the lock file below the root without following a link
// there.  A run that may not write it may still lock it through a read-only
// descriptor.
int open_lock_file(const std::string &dir, const std::string &path)
{
    int dir_fd = open_store_dir(dir.c_str(), 1);
    if (dir_fd >= 0)
        close(dir_fd);
    int fd = open_in_store(path.c_str(), O_RDWR | O_CREAT, 0600);
    if (fd < 0 && errno == EACCES)
        fd = open_in_store(path.c_str(), O_RDONLY);
    return fd;
}

}  // namespace

// In the part of the store that belongs to the running user alone: the
// product's owner, who may own "pack", can neither replace nor remove it.
std::string product_lock_path(void)
{
    return owned_store_root() + "/hfxinstaller.lock";
}

int product_lock_held(std::string *holder)
{
    int fd = open_in_store(product_lock_path().c_str(), O_RDONLY);
    if (fd < 0)
        return 0;
    int held = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (held)
        *holder = holder_of(fd);
    close(fd);
    return held;
}

int lock_product(void)
{
    if (lock_fd >= 0)
        return 1;
    std::string path = product_lock_path();
    std::string pack = std::string(g_extract_location) + "/pack";
    int fd = open_lock_file(owned_store_root(), path);
    // A run that may not write in "pack" can save no original, so it can
    // change nothing: its own checks refuse it with their reasons.
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == ENOENT || errno == k_not_own) &&
        access(pack.c_str(), W_OK) != 0)
        return 1;
    if (fd >= 0 && !owned_alone(fd, path.c_str())) {
        close(fd);
        fd = -1;
    }
    if (fd < 0)
        return cannot_lock(open_error_text(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        int result = error == EWOULDBLOCK ? held_by_another(fd) : cannot_lock(strerror(error));
        close(fd);
        return result;
    }
    note_holder(fd);
    lock_fd = fd;
    return 1;
}
