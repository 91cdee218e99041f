// Closest word by edit distance.
#include "suggest.h"

#include <algorithm>

namespace hfxgen
{

namespace
{

// Levenshtein distance, one row at a time.
size_t edit_distance(std::string_view a, std::string_view b)
{
    // row[j] holds the distance from a's first i characters to b's first j; diagonal keeps the
    // previous row's row[j-1] before it is overwritten. For example, "kitten" and "sitting" give
    // 3.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); j++)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); i++) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); j++) {
            size_t above = row[j];
            row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string closest_word(std::string_view typed, const std::vector<std::string> &known)
{
    // min_element keeps the first of equal elements, so ties go to the word listed first.
    return *std::min_element(known.begin(), known.end(),
                             [&](const std::string &x, const std::string &y) {
                                 return edit_distance(typed, x) < edit_distance(typed, y);
                             });
}

std::string near_word(std::string_view typed, const std::vector<std::string> &known)
{
    if (known.empty())
        return "";
    std::string best = closest_word(typed, known);
    size_t distance = edit_distance(typed, best);
    // "verison" against "version" is 2 edits and 4 < 7, so it is suggested; "nmae" against "name"
    // is also 2, but 4 < 4 fails, so nothing is.
    return distance <= 2 && 2 * distance < typed.size() ? best : "";
}

}  // namespace hfxgen
