// Path helpers shared by installation and uninstallation: the last path
// component, joining a directory and a name, dropping a file's extension,
// comparing a file's size with a limit and telling whether a text is one path
// component.
//
// Call order: none; every function stands alone.
#ifndef HFX_PRODUCT_PATHS_H
#define HFX_PRODUCT_PATHS_H

// The text after the last "/" of `path`, or the whole path when it has none.
// Points into `path` (no copy).
const char *get_file_name(const char *path);

// `dir`, "/" and `name` (a "/" is always inserted); newly allocated, caller
// frees.
char *append_paths(const char *dir, const char *name);

// `path` without the extension of its last component (cut before the last
// "." of that component); the whole path when that component has no
// extension.  Newly allocated, caller frees.
char *drop_file_name_extension(const char *path);

// 1 when the size of the file at `path` is greater than `limit` bytes, else
// 0.  A file that cannot be opened for reading counts as greater: 1 after
// printing why.
int file_size_isgreater(const char *path, long limit);

// 1 when `text` is exactly one path component: not empty, no "/", neither
// "." nor "..".  Texts that become directory names must be, or a version
// such as "7.6/../../tmp" would lead out of the patch store.
int is_one_component(const char *text);

#endif
