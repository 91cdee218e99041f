// Product version texts: cutting a version into major, minor, sub-part and
// qualifier, and deciding whether one version is the same as or later than
// another.
//
// A version text is cut by fixed positions, never validated as a whole:
//   major     the first three characters ("7.6" of 7.6.0.2, "10." of 10.0);
//   minor     maintenance-pack form (the text holds "MP"): up to three
//             characters from the first "MP", the rest is the sub-part;
//             dotted form: the one character after a "." at index 3, and the
//             sub-part the one character after a "." at index 5;
//   qualifier dotted form only: from the first "Alpha", else the first "Beta".
// A static string is a name, "_" and a version (Stashwell_7.6.0.2).
//
// Call order: none; every function stands alone.  Strings returned are newly
// allocated and owned by the caller.  Messages go through common/report
// (the console's error stream in the installer), so hfxgen can use these
// very rules to foresee the installer's decisions.
#ifndef HFX_PRODUCT_VERSIONS_H
#define HFX_PRODUCT_VERSIONS_H

// The major (first three characters), or null when the text is shorter.
char *get_major_version(const char *text);

// The minor (possibly empty, never null).  Stores a new string into *sub_out
// when the text has a sub-part and into *qualifier_out when it has a
// qualifier, and leaves them untouched otherwise: callers set both to null
// first and free whatever is set afterwards.
char *get_minor_version(const char *text, char **sub_out, char **qualifier_out);

// 1 when qualifier `qa` is the same as or later than `qb`, else 0.  Either
// may be null (no qualifier); a release without qualifier is the latest.
int is_same_or_later_version_qualifier(const char *qa, const char *qb);

// 1 when bare version `a` is the same as or later than bare version `b`,
// else 0.  Malformed texts are not errors: the missing parts decide.
int is_same_or_later_version(const char *a, const char *b);

// 1 when the version of static string `a` is the same as or later than that
// of `b`, else 0; 0 after printing why when either lacks its "_".
int static_ver_same_or_later(const char *a, const char *b);

// --- helpers shared by the version gate and the marker scan -----------------

// A version cut into its parts; null for a part the text does not have
// (minor is never null once cut).
struct version_parts {
    char *major;
    char *minor;
    char *sub;
    char *qualifier;
};

// Cuts `text` into `parts` (all newly allocated).  Release with
// free_version_parts.
void cut_version(const char *text, version_parts *parts);
void free_version_parts(version_parts *parts);

// The value of the leading decimal digits of `text` into *value (0 when it
// has none).  1 on success, 0 when the value does not fit a long.
int version_number(const char *text, long *value);

// 1 when `text` begins with an ASCII letter, else 0.
int begins_with_letter(const char *text);

// Orders two sub-parts: as text when either begins with a letter, else by
// their numbers.  *order is negative, 0 or positive as `a` is before, equal
// to or after `b`.  1 on success, 0 when a number does not fit a long.
int order_sub_parts(const char *a, const char *b, int *order);

// Shows the words, the target and a newline on the error stream: the target
// version is malformed.
void report_malformed_target(const char *words, const char *target);

#endif
