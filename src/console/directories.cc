#include "console/directories.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "common/checked.h"

int dir_exists(const char *path)
{
    struct stat st;
    return lstat(path, &st) == 0;
}

char *get_dir_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    if (!slash)
        return nullptr;
    if (slash == path)
        return xstrdup("/");
    char *dir = xstrdup(path);
    dir[slash - path] = '\0';
    return dir;
}

// A relative name without "/" has no parent to make: it is created in the
// current directory, as mkdir(1) would.
int create_directory_tree(const char *path)
{
    if (dir_exists(path))
        return 1;
    char *parent = get_dir_name(path);
    int parent_ok = !parent || create_directory_tree(parent);
    free(parent);
    if (!parent_ok)
        return 0;
    if (mkdir(path, 0755) == 0)
        return 1;
    return errno == EEXIST && dir_exists(path);
}
