// Directory helpers shared by the session log, extraction and installation.
#ifndef HFX_CONSOLE_DIRECTORIES_H
#define HFX_CONSOLE_DIRECTORIES_H

// 1 when something (of any kind) exists at `path`, else 0.
int dir_exists(const char *path);

// The directory part of `path`, newly allocated (caller frees), or null when
// the path has no "/".  "/x" gives "/"; "a/b/" gives "a/b".
char *get_dir_name(const char *path);

// Creates `path` and its missing parents (mode 0755 under the umask).
// 1 when the path exists afterwards, 0 when a directory could not be made.
int create_directory_tree(const char *path);

#endif
