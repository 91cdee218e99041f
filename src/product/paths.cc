#include "product/paths.h"

#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/checked.h"
#include "console/display.h"

const char *get_file_name(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

char *append_paths(const char *dir, const char *name)
{
    size_t size = strlen(dir) + strlen(name) + 2;
    char *joined = static_cast<char *>(xcalloc(size, 1));
    format_fits(joined, size, "%s%c%s", dir, '/', name);
    return joined;
}

// Only a "." inside the last component is an extension: a dot in a
// directory name ("/opt/app.d/plugin") or a leading dot (".war") must never
// turn the result into a parent directory, because callers remove the
// directory this names.
char *drop_file_name_extension(const char *path)
{
    char *stem = xstrdup(path);
    char *name = stem + (get_file_name(stem) - stem);
    char *dot = strrchr(name, '.');
    if (dot && dot != name)
        *dot = '\0';
    return stem;
}

int file_size_isgreater(const char *path, long limit)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st;
    int known = fd >= 0 && fstat(fd, &st) == 0;
    if (fd >= 0)
        close(fd);
    if (!known) {
        display_err_fmt("\nError accessing file %s to determine size.\n", path);
        return 1;
    }
    return st.st_size > limit;
}

int is_one_component(const char *text)
{
    return *text && !strchr(text, '/') && strcmp(text, ".") != 0 && strcmp(text, "..") != 0;
}
