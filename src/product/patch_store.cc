#include "product/patch_store.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "common/checked.h"
#include "common/root_walk.h"
#include "common/safe_open.h"
#include "console/directories.h"
#include "console/display.h"
#include "payload/payload.h"
#include "product/installed_version.h"
#include "product/paths.h"
#include "product/product_mode.h"
#include "state/state.h"

// Room for the fixed parts of a patch-store path: separators, "pack", "HFX",
// "PET", "_SET", "_HFX", "_", three 32-bit numbers and a file name.
enum { FIXED_PARTS_SIZE = 96 };

// Paths are composed whole on the heap and then stored, or refused: a path
// cut to fit its buffer would name another, valid place in the product.
static void store_path(char *buffer, const char *path)
{
    if (copy_fits(buffer, PATH_BUFF_SIZE, path))
        return;
    display_err(
        "Critical error while determining paths.\nPath too long (more than 1279 characters): ");
    display_err(path);
    display_err("\n");
    exit(-1);
}

// root/pack/HFX/<prefix><version>/PET<n>_SET<n>_HFX<n>_<platform>; newly
// allocated.
static char *patch_dir_path(const char *prefix, const char *version)
{
    size_t size = strlen(g_extract_location) + strlen(prefix) + strlen(version) +
                  strlen(g_target_platform) + FIXED_PARTS_SIZE;
    char *path = static_cast<char *>(xcalloc(size, 1));
    format_fits(path, size, "%s%c%s%c%s%c%s%s%cPET%u_SET%u_HFX%u_%s", g_extract_location, '/',
                "pack", '/', "HFX", '/', prefix, version, '/', g_parent_ticket, g_service_ticket,
                g_hfx_num, g_target_platform);
    return path;
}

// root/pack[/HFX]/<name>; newly allocated.
static char *record_path(const product_mode *mode, const char *name)
{
    size_t size = strlen(g_extract_location) + FIXED_PARTS_SIZE;
    char *path = static_cast<char *>(xcalloc(size, 1));
    if (mode->record_in_hfx)
        format_fits(path, size, "%s%c%s%c%s%c%s", g_extract_location, '/', "pack", '/', "HFX", '/',
                    name);
    else
        format_fits(path, size, "%s%c%s%c%s", g_extract_location, '/', "pack", '/', name);
    return path;
}

static void force_root(const char *root)
{
    g_extract_location = xstrdup(root);
    set_protected_root(root);
    if (!dir_exists(root))
        create_directory_tree(root);  // a failure shows at the first write below it
}

static int host_is_appliance(void)
{
    return dir_exists("/etc/dodav-release") && !dir_exists("/etc/quenrel-app-release") &&
           file_size_isgreater("/etc/dodav-release", 10);
}

// The patch directory is filed under the target's name when uninstalling a
// patch that was filed so, and always on 6.5.2A; else under the installed
// version with the kind's prefix.
static char *choose_patch_dir(const product_mode *mode, const char *installed)
{
    char *target_dir = patch_dir_path("", g_target_sw_version);
    if ((g_uninstall && access(target_dir, X_OK) == 0) || strstr(installed, "6.5.2A"))
        return target_dir;
    free(target_dir);
    return patch_dir_path(mode->version_dir, installed);
}

// V and T must each be one component: a text that leads elsewhere is
// refused before anything is written.
static void refuse_malformed(const char *component)
{
    if (is_one_component(component))
        return;
    display_err("Critical error while determining paths.\nMalformed path component: ");
    display_err(component);
    display_err("\n");
    exit(-1);
}

static void check_components(const product_mode *mode, const char *installed)
{
    std::string version_dir = std::string(mode->version_dir) + installed;
    std::string patch_dir = std::string("PET") + std::to_string(g_parent_ticket) + "_SET" +
                            std::to_string(g_service_ticket) + "_HFX" + std::to_string(g_hfx_num) +
                            "_" + g_target_platform;
    refuse_malformed(version_dir.c_str());
    refuse_malformed(g_target_sw_version);
    refuse_malformed(patch_dir.c_str());
}

static void set_path(char *buffer, char *path)
{
    store_path(buffer, path);
    free(path);
}

void setup_paths(void)
{
    const char *installed = get_swl_version();
    if (!installed) {
        display_err("Critical error while determining paths.\nPlease check the extract location "
                    "specified.\n");
        exit(-1);
    }
    const product_mode *mode = current_product_mode();
    check_components(mode, installed);
    if (mode->forced_root)
        force_root(mode->forced_root);
    if (host_is_appliance())
        g_on_appliance = 1;
    store_path(g_pack_store_root, g_extract_location);
    set_path(g_pack_uninstall_dir, choose_patch_dir(mode, installed));
    set_path(g_pack_summary_file, record_path(mode, "pack.summary"));
    set_path(g_tmp_pack_summary_file, record_path(mode, "tmp_pack.summary"));
}

std::string backup_path(const char *name)
{
    return std::string(g_pack_uninstall_dir) + "/" + name;
}

int open_saved_original(const fileDef *file)
{
    return open_in_store(backup_path(file->name).c_str(), O_RDONLY);
}

std::string installer_copy_path(const char *self_path)
{
    return backup_path(get_file_name(self_path));
}

std::string owned_store_root(void)
{
    return std::string(g_pack_store_root) + "/pack/HFX";
}

int open_store_dir(const char *path, int create)
{
    return open_dir_below(g_pack_store_root, path, create, owned_store_root().c_str());
}

namespace
{

// The store directory opened last, kept open: a run opens thousands of
// files in one backup directory, and walking down from the root for each
// would cost a descriptor per component every time.  The descriptor pins
// the directory that was checked, whatever is renamed above it later.
struct cached_dir {
    std::string path;
    int fd = -1;
};
cached_dir last_dir;

int store_dir_of(const std::string &dir, bool reopen)
{
    if (!reopen && last_dir.fd >= 0 && last_dir.path == dir)
        return last_dir.fd;
    int fd = open_store_dir(dir.c_str(), 0);
    if (fd < 0)
        return -1;
    if (last_dir.fd >= 0)
        close(last_dir.fd);
    last_dir = {dir, fd};
    return fd;
}

// True when the directory `fd` was removed since it was opened (a new one
// may stand at its path now, as in the tests' scratch trees); errno kept.
int removed_since_opened(int fd)
{
    int error = errno;
    struct stat st;
    int removed = fstat(fd, &st) == 0 && st.st_nlink == 0;
    errno = error;
    return removed;
}

// Runs `step(dir_fd, name)` for the file `path` of the store.  Only a name
// that is missing (ENOENT) makes it look whether the cached directory was
// removed, and then try once more on the directory the path names now:
// no check before every call, and none for names that are simply absent.
template <typename Step>
int in_store_dir(const char *path, Step step)
{
    const char *slash = strrchr(path, '/');
    if (!slash || slash[1] == '\0') {
        errno = EINVAL;
        return -1;
    }
    std::string dir(path, static_cast<size_t>(slash - path));
    int result = -1;
    for (bool reopen : {false, true}) {
        int fd = store_dir_of(dir, reopen);
        if (fd < 0)
            return -1;
        result = step(fd, slash + 1);
        if (result >= 0 || errno != ENOENT || !removed_since_opened(fd))
            break;
    }
    return result;
}

}  // namespace

int unlink_in_store(const char *path)
{
    return in_store_dir(path, [](int dir, const char *name) { return unlinkat(dir, name, 0); });
}

int open_in_store(const char *path, int flags, mode_t mode, struct stat *st)
{
    return in_store_dir(path, [&](int dir, const char *name) {
        return open_regular_at(dir, name, flags, mode, st);
    });
}

int stat_in_store(const char *path, struct stat *st)
{
    return in_store_dir(path, [&](int dir, const char *name) {
        return fstatat(dir, name, st, AT_SYMLINK_NOFOLLOW);
    });
}

int access_in_store(const char *path, int how)
{
    return in_store_dir(path, [&](int dir, const char *name) {
        return faccessat(dir, name, how, AT_SYMLINK_NOFOLLOW);
    });
}

int sync_store_dir(const char *dir)
{
    // Flushing a directory that was removed would flush nothing.
    int fd = store_dir_of(dir, false);
    if (fd >= 0 && removed_since_opened(fd))
        fd = store_dir_of(dir, true);
    return fd >= 0 && fsync(fd) == 0;
}
