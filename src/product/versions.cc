/*
 * Cuts version texts into parts by fixed positions and orders them. is_same_or_later_version cuts
 * both texts with cut_version, lets compare_cut decide by major, minor, sub-part and qualifier in
 * that order, and frees the parts. static_ver_same_or_later first drops each name up to its "_".
 * Numbers are read with version_number, and a read that would pass a long makes the comparison
 * return 0.
 */
#include "product/versions.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/checked.h"
#include "common/report.h"

// The first `length` characters of `text` as a new string.
static char *dup_prefix(const char *text, size_t length)
{
    // The zero fill of xcalloc leaves the terminator in place; a length of 0 yields an empty
    // string.
    char *copy = static_cast<char *>(xcalloc(length + 1, 1));
    memcpy(copy, text, length);
    return copy;
}

int begins_with_letter(const char *text)
{
    // The C locale's alphabetic class, whatever locale the process runs in.
    return (*text >= 'A' && *text <= 'Z') || (*text >= 'a' && *text <= 'z');
}

int order_sub_parts(const char *a, const char *b, int *order)
{
    // Text order as soon as one side is lettered: "b" against "10" gives *order 1, since '1' sorts
    // before 'b'.
    if (begins_with_letter(a) || begins_with_letter(b)) {
        int compared = strcmp(a, b);
        *order = (compared > 0) - (compared < 0);
        return 1;
    }
    long na, nb;
    if (!version_number(a, &na) || !version_number(b, &nb))
        return 0;
    *order = (na > nb) - (na < nb);
    return 1;
}

void report_malformed_target(const char *words, const char *target)
{
    report_error(words);
    report_error(target);
    report_error("\n");
}

int version_number(const char *text, long *value)
{
    long number = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        int digit = *text - '0';
        // Checked before the multiply, so number*10+digit cannot pass LONG_MAX; on refusal *value
        // is left untouched.
        if (number > (LONG_MAX - digit) / 10)
            return 0;
        number = number * 10 + digit;
    }
    *value = number;
    return 1;
}

char *get_major_version(const char *text)
{
    if (strnlen(text, 3) < 3)
        return nullptr;
    return dup_prefix(text, 3);
}

// Maintenance-pack form: the minor is up to three characters from the first
// "MP", everything after them is the sub-part; no qualifier is looked for.
static char *maintenance_pack_minor(const char *mp, char **sub_out)
{
    // For "MP12" the minor is "MP1" and the sub-part "2"; a bare "MP" gives minor "MP" and no
    // sub-part.
    size_t length = strnlen(mp, 3);
    if (mp[length] != '\0')
        *sub_out = xstrdup(mp + length);
    return dup_prefix(mp, length);
}

static void dotted_qualifier(const char *text, char **qualifier_out)
{
    const char *qualifier = strstr(text, "Alpha");
    if (!qualifier)
        qualifier = strstr(text, "Beta");
    if (qualifier)
        *qualifier_out = xstrdup(qualifier);
}

char *get_minor_version(const char *text, char **sub_out, char **qualifier_out)
{
    if (strnlen(text, 4) <= 3)
        return xstrdup("");
    if (const char *mp = strstr(text, "MP"))
        return maintenance_pack_minor(mp, sub_out);
    // The qualifier is looked for before the dot test, so "7.6Beta" keeps qualifier "Beta" with an
    // empty minor.
    dotted_qualifier(text, qualifier_out);
    if (text[3] != '.')
        return xstrdup("");
    // Index 5 is read only when index 4 holds a character, so never beyond
    // the terminator.
    if (text[4] != '\0' && text[5] == '.')
        *sub_out = dup_prefix(text + 6, text[6] != '\0' ? 1 : 0);
    return dup_prefix(text + 4, text[4] != '\0' ? 1 : 0);
}

void cut_version(const char *text, version_parts *parts)
{
    parts->major = get_major_version(text);
    // sub and qualifier are nulled first because get_minor_version stores into them only when the
    // text has them.
    parts->sub = nullptr;
    parts->qualifier = nullptr;
    parts->minor = get_minor_version(text, &parts->sub, &parts->qualifier);
}

void free_version_parts(version_parts *parts)
{
    free(parts->major);
    free(parts->minor);
    free(parts->sub);
    free(parts->qualifier);
    parts->major = parts->minor = parts->sub = parts->qualifier = nullptr;
}

int is_same_or_later_version_qualifier(const char *qa, const char *qb)
{
    // No qualifier counts as the latest; otherwise the texts decide, so "Beta" is later than
    // "Alpha".
    if (!qa)
        return 1;
    if (!qb)
        return 0;
    return strcmp(qa, qb) >= 0;
}

// Equal minors: the sub-parts decide, then the qualifiers.
static int compare_same_minor(const version_parts *a, const version_parts *b)
{
    if (a->sub && !b->sub)
        return 1;
    if (!a->sub && b->sub)
        return 0;
    if (a->sub && b->sub) {
        long na, nb;
        if (!version_number(a->sub, &na) || !version_number(b->sub, &nb))
            return 0;
        if (na != nb)
            return na > nb;
    }
    return is_same_or_later_version_qualifier(a->qualifier, b->qualifier);
}

// Different minors, both present.  A numbered minor is later than a
// lettered one (a maintenance pack among them).
static int compare_minors(const char *ma, const char *mb)
{
    // A lettered minor is later only than a lettered minor it follows as text, never than a
    // numbered one.
    if (begins_with_letter(ma))
        return begins_with_letter(mb) && strcmp(ma, mb) > 0;
    if (begins_with_letter(mb))
        return 1;
    long na, nb;
    if (!version_number(ma, &na) || !version_number(mb, &nb))
        return 0;
    return na > nb;
}

static int compare_cut(const version_parts *a, const version_parts *b)
{
    if (!a->major)
        return 0;
    if (!b->major)
        return 1;
    int majors = strcmp(a->major, b->major);
    if (majors != 0)
        return majors > 0;
    if (strcmp(a->minor, b->minor) == 0)
        return compare_same_minor(a, b);
    // An empty minor is later only than a lettered one outside the maintenance-pack form: "7.6" is
    // later than "7.6.B" but not than "7.6MP1".
    if (!*a->minor)
        return begins_with_letter(b->minor) && !strstr(b->minor, "MP");
    if (!*b->minor)
        return !begins_with_letter(a->minor) || strstr(a->minor, "MP") != nullptr;
    return compare_minors(a->minor, b->minor);
}

int is_same_or_later_version(const char *a, const char *b)
{
    // Identical texts are equal before any cutting, so two texts too short for a major still count
    // as the same.
    if (strcmp(a, b) == 0)
        return 1;
    version_parts pa, pb;
    cut_version(a, &pa);
    cut_version(b, &pb);
    int result = compare_cut(&pa, &pb);
    free_version_parts(&pa);
    free_version_parts(&pb);
    return result;
}

static void report_malformed_static(const char *text)
{
    report_error("Internal error: version appears malformed in static string: ");
    report_error(text);
    report_error("\n");
}

int static_ver_same_or_later(const char *a, const char *b)
{
    const char *version_a = strchr(a, '_');
    if (!version_a) {
        report_malformed_static(a);
        return 0;
    }
    const char *version_b = strchr(b, '_');
    if (!version_b) {
        report_malformed_static(b);
        return 0;
    }
    return is_same_or_later_version(version_a + 1, version_b + 1);
}
