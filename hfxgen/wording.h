// Lists in messages, worded as a person would: "a, b or c".
#ifndef HFXGEN_WORDING_H
#define HFXGEN_WORDING_H

#include <string>
#include <string_view>
#include <vector>

namespace hfxgen
{

// `items` separated by ", ", the last two by `last` (" or ", " and ");
// "" when there are none.
std::string joined_list(const std::vector<std::string> &items, std::string_view last);

}  // namespace hfxgen

#endif
