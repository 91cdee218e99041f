/*
 * Words lists of items for messages.
 */
#include "wording.h"

namespace hfxgen
{

std::string joined_list(const std::vector<std::string> &items, std::string_view last)
{
    std::string text;
    for (size_t i = 0; i < items.size(); i++) {
        if (i > 0)
            text += i + 1 == items.size() ? last : std::string_view(", ");
        text += items[i];
    }
    return text;
}

}  // namespace hfxgen
