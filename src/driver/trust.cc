// The host's trusted signing keys: when /etc/hfxinstaller/trusted-keys holds
// public keys, only an image signed by one of them may change anything.
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/fd_io.h"
#include "common/safe_open.h"
#include "console/display.h"
#include "driver/driver.h"
#include "driver/image_check.h"
#include "payload/image_verify.h"
#include "payload/key_text.h"

namespace
{

const char *const k_config_dir = "/etc/hfxinstaller";
const char *const k_keys_name = "trusted-keys";
// Used only for paths in messages. The store itself is opened as k_keys_name below the
// k_config_dir descriptor, not by this path.
const char *const k_keys_dir = "/etc/hfxinstaller/trusted-keys";
// A key file larger than this is refused before reading, and the read buffer below has the same
// size.
constexpr size_t k_key_file_max = 4096;

struct trusted_key {
    std::string file;
    std::array<unsigned char, HFX_PUBLIC_KEY_BYTES> key;
};

// Another user who could add a key could make any image trusted.
const char *unsafe_owner(const struct stat &st)
{
    // Only root or the effective user may own the store or a key file.
    if (st.st_uid != 0 && st.st_uid != geteuid())
        return "it belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "other users may write to it";
    return nullptr;
}

[[noreturn]] void refuse_store(const char *path, const char *why)
{
    display_err_fmt("\nThe trusted keys at %s cannot be relied on: %s.\nNothing was changed.\n",
                    path, why);
    exit(1);
}

// The directory `name` below `dirfd`, never through a link; -1 when absent.
int open_trusted_dir(int dirfd, const char *name, const char *path)
{
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // An absent directory means there is no store, and image_is_trusted then trusts any image; any
    // other failure ends the run.
    if (fd < 0 && errno == ENOENT)
        return -1;
    if (fd < 0)
        refuse_store(path, errno == ELOOP || errno == ENOTDIR ? "it is not a directory"
                                                              : strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0)
        refuse_store(path, strerror(errno));
    if (const char *why = unsafe_owner(st))
        refuse_store(path, why);
    return fd;
}

bool is_key_name(const char *name)
{
    size_t length = strlen(name);
    // Matches every name ending in ".pub", including ".pub" itself, which read_key refuses. Other
    // files in the store are ignored.
    return length >= 4 && strcmp(name + length - 4, ".pub") == 0;
}

trusted_key read_key(int dirfd, const char *name)
{
    std::string path = std::string(k_keys_dir) + "/" + name;
    // A file that only looks like a key file must not pass unseen: a store
    // whose one file is ".pub" would otherwise trust every image.
    if (strcmp(name, ".pub") == 0)
        refuse_store(path.c_str(), "a key file is named for its signer, such as vendor.pub");
    unique_fd file(open_regular_at(dirfd, name, O_RDONLY));
    if (file.fd < 0)
        refuse_store(path.c_str(), open_error_text(errno));
    struct stat st;
    if (fstat(file.fd, &st) != 0)
        refuse_store(path.c_str(), strerror(errno));
    if (const char *why = unsafe_owner(st))
        refuse_store(path.c_str(), why);
    // If the file grows after fstat, read_full still stops at sizeof text.
    if (st.st_size > static_cast<off_t>(k_key_file_max))
        refuse_store(path.c_str(), "it is longer than a key file");
    char text[k_key_file_max];
    ssize_t got = read_full(file.fd, text, sizeof text);
    if (got < 0)
        refuse_store(path.c_str(), strerror(errno));
    std::string_view content(text, static_cast<size_t>(got));
    if (!key_text_is_one_line(content))
        refuse_store(path.c_str(), "it holds more than one line: a key file holds one key");
    // The key is labelled with its file name, which the log shows on a match.
    trusted_key key{name, {}};
    if (!parse_public_key(content, key.key.data()))
        refuse_store(path.c_str(), "it is not a public key written by hfxgen keygen");
    return key;
}

// Every key of the store, or none when there is no store.
std::vector<trusted_key> read_trusted_keys(void)
{
    std::vector<trusted_key> keys;
    int config = open_trusted_dir(AT_FDCWD, k_config_dir, k_config_dir);
    if (config < 0)
        return keys;
    int store = open_trusted_dir(config, k_keys_name, k_keys_dir);
    // The config directory is needed only to reach the store, so it is closed either way.
    close(config);
    if (store < 0)
        return keys;
    DIR *listing = fdopendir(store);
    if (!listing) {
        close(store);
        refuse_store(k_keys_dir, strerror(errno));
    }
    // A listing cut short by an error must not pass for a store without keys.
    for (;;) {
        // errno is reset before each call so that a null return with errno 0 marks the end of the
        // listing, not an error.
        errno = 0;
        struct dirent *entry = readdir(listing);
        if (!entry)
            break;
        // read_key exits on any bad key file, so one bad file refuses the whole store rather than
        // being skipped.
        if (is_key_name(entry->d_name))
            keys.push_back(read_key(dirfd(listing), entry->d_name));
    }
    // Saved before closedir, which may change errno.
    int error = errno;
    closedir(listing);
    if (error != 0)
        refuse_store(k_keys_dir, strerror(error));
    return keys;
}

}  // namespace

int image_is_trusted(void)
{
    std::vector<trusted_key> keys = read_trusted_keys();
    // No store, or a store with no ".pub" files, leaves every image trusted, signed or not.
    if (keys.empty())
        return 1;
    const own_image &image = running_image();
    if (!image.slot.is_signed) {
        display_err_fmt("\nThis host accepts only installers signed by a key in %s, and this "
                        "installer is not signed.\nNothing was changed.\n",
                        k_keys_dir);
        return 0;
    }
    // A match with any one key is enough; keys are tried in directory listing order.
    for (const trusted_key &key : keys)
        if (signature_verifies(image.digest, image.slot.signature, key.key.data())) {
            display_log_fmt("Signature verified: signed by the trusted key %s/%s.\n", k_keys_dir,
                            key.file.c_str());
            return 1;
        }
    // The message shows the signer's key as text so that it can be compared with the files in the
    // store.
    display_err_fmt("\nThis installer is signed by the key \"%s\", which is not among the "
                    "trusted keys in %s.\nNothing was changed.\n",
                    public_key_text(image.slot.public_key).c_str(), k_keys_dir);
    return 0;
}
