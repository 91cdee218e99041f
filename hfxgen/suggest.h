// The closest of a few known words to a misspelt one, for usage errors.
#ifndef HFXGEN_SUGGEST_H
#define HFXGEN_SUGGEST_H

#include <string>
#include <string_view>
#include <vector>

namespace hfxgen
{

// The word of `known` with the fewest single-character edits from `typed`
// (the first of equals).  `known` must not be empty.
std::string closest_word(std::string_view typed, const std::vector<std::string> &known);

// The closest known word when it is near enough to be a slip of the typing
// (at most two edits, and fewer than half the typed word's length), else "".
std::string near_word(std::string_view typed, const std::vector<std::string> &known);

}  // namespace hfxgen

#endif
