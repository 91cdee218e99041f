// Paths below the product root, walked one component at a time as root may
// walk them there.  The product tree may belong to a service account that
// wishes root harm: a symbolic link on the way (a directory of the path, or
// the entry itself) is followed only when root or the running user owns it,
// or when its whole target, resolved the same way, ends below the product
// root.  Every directory is held open while the walk goes on, so what was
// judged is what is used: the caller acts on the entry through the
// directory the walk ends in (openat, unlinkat, fstatat), never through the
// path again.
//
// The rule applies to paths below the protected root only; every other path
// is walked as the system walks it.  The root itself is opened as the
// administrator gave it.
//
// Call order: set_protected_root() once the product root is known (before
// that, and with no root or "/", no path is protected).
#ifndef HFX_COMMON_ROOT_WALK_H
#define HFX_COMMON_ROOT_WALK_H

#include <string>

#include "common/fd_io.h"

// The product root below which the rule applies; null or "" for none.
void set_protected_root(const char *root);

// True when `path` lies below the protected root.
bool path_is_protected(const char *path);

// Where a walk ends: the directory that holds the entry, open, and the
// entry's name in it (which may not exist).
struct walked_entry {
    unique_fd dir{-1};
    std::string name;
};

// Walks `path`, which lies below the protected root, to its last
// component; a link there is followed by the rule when `follow_last` is
// set.  1 with *out filled, or 0 with errno set: k_link_refused
// (safe_open.h) for a link the rule refuses (link_refusal_text() says
// which), ELOOP for a loop of links, EINVAL for a path not below the root,
// or what a directory on the way gave.
int walk_to_entry(const char *path, int follow_last, walked_entry *out);

// Words for the last link a walk of this thread refused: "the link A, to B,
// belongs to uid N and leads outside R".
const char *link_refusal_text(void);

#endif
