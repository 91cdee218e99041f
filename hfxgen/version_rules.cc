// Version forms, the installer's window test and its surprises.
#include "version_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <regex>

#include "installer_limits.h"
#include "wording.h"

namespace hfxgen
{

namespace
{

// The installer cuts a version by position: a one-character major and
// minor around the first ".", one-character further parts, a qualifier
// found by name, or a maintenance pack "MP" with one digit.
const std::regex kTargetVersion{
    "[A-Za-z][A-Za-z0-9-]*_"
    "([0-9]\\.[0-9](\\.[0-9](\\.[0-9])?)?((Alpha|Beta)[0-9]*)?|[0-9]\\.[0-9]MP[0-9])"};

const std::regex kBound{"[0-9]+(\\.[0-9]+)*"};

std::vector<uint64_t> parts_of(std::string_view text)
{
    std::vector<uint64_t> parts{0};
    for (char c : text) {
        if (c == '.')
            parts.push_back(0);
        else
            parts.back() = std::min<uint64_t>(parts.back() * 10 + (c - '0'), 1u << 20);
    }
    return parts;
}

std::string text_of(const std::vector<uint64_t> &parts)
{
    std::string text;
    for (uint64_t part : parts)
        text += (text.empty() ? "" : ".") + std::to_string(part);
    return text;
}

// The character at `position` of the installer's 8-character copy.
signed char at(std::string_view text, size_t position)
{
    return position < text.size() && position < 8 ? static_cast<signed char>(text[position]) : 0;
}

// Every version with `count` parts, each from 0 to `top`, in numeric order.
std::vector<std::string> candidates(size_t count, uint64_t top)
{
    std::vector<std::string> all;
    std::vector<uint64_t> parts(count, 0);
    for (;;) {
        all.push_back(text_of(parts));
        size_t i = count;
        while (i > 0 && parts[i - 1] == top)
            parts[--i] = 0;
        if (i == 0)
            return all;
        parts[i - 1]++;
    }
}

// The first and last refusal and the first acceptance (or whatever there
// is), in numeric order: the edges of the surprise show best.
std::vector<WindowSurprise> pick_three(const std::vector<WindowSurprise> &all)
{
    std::vector<WindowSurprise> refused, accepted, picked;
    for (const WindowSurprise &s : all)
        (s.accepted ? accepted : refused).push_back(s);
    std::vector<const WindowSurprise *> order;
    if (!refused.empty())
        order.insert(order.end(), {&refused.front(), &refused.back()});
    if (!accepted.empty())
        order.insert(order.end(), {&accepted.front(), &accepted.back()});
    for (const WindowSurprise &s : all)
        order.push_back(&s);
    for (const WindowSurprise *s : order) {
        bool seen = std::any_of(picked.begin(), picked.end(),
                                [&](const WindowSurprise &p) { return p.version == s->version; });
        if (!seen && picked.size() < 3)
            picked.push_back(*s);
    }
    std::sort(picked.begin(), picked.end(), [](const WindowSurprise &a, const WindowSurprise &b) {
        return compare_as_numbers(a.version, b.version) < 0;
    });
    return picked;
}

}  // namespace

std::optional<std::string> target_version_problem(std::string_view text)
{
    if (std::regex_match(text.begin(), text.end(), kTargetVersion))
        return std::nullopt;
    return "\"" + std::string(text) +
           "\" is not a product name and a version joined by \"_\", such as "
           "\"Stashwell_8.1.0\": the name of letters, digits and \"-\"; the version X.Y, X.Y.Z "
           "or X.Y.Z.W of one digit each, optionally followed by Alpha or Beta and digits, or "
           "X.YMPn";
}

std::string_view version_of_target(std::string_view target)
{
    size_t underscore = target.find('_');
    return underscore == std::string_view::npos ? target : target.substr(underscore + 1);
}

std::optional<std::string> bound_problem(std::string_view text)
{
    if (text.size() <= kWindowPositions && std::regex_match(text.begin(), text.end(), kBound))
        return std::nullopt;
    return "\"" + std::string(text) +
           "\" is not a bare version of digits and dots of at most 7 characters, such as "
           "\"8.1.0\" (the installer compares the installed version with the bounds character "
           "by character over 7 positions)";
}

bool window_accepts(std::string_view installed, std::string_view min, std::string_view max)
{
    bool above_min = false, below_max = false;
    for (size_t p = 0; p < kWindowPositions; p++) {
        signed char i = at(installed, p), lo = at(min, p), hi = at(max, p);
        if (i == 0 || lo == 0)
            continue;
        if (!above_min && i != lo) {
            if (i < lo)
                return false;
            above_min = true;
        }
        if (!below_max && i != hi) {
            if (i > hi)
                return false;
            below_max = true;
        }
    }
    return true;
}

int compare_as_numbers(std::string_view a, std::string_view b)
{
    std::vector<uint64_t> x = parts_of(a), y = parts_of(b);
    size_t count = std::max(x.size(), y.size());
    x.resize(count, 0);
    y.resize(count, 0);
    return x < y ? -1 : (x == y ? 0 : 1);
}

std::vector<WindowSurprise> window_surprises(std::string_view min, std::string_view max)
{
    // Installed versions are tried in the form of the bounds: parts of one
    // digit, unless a bound has a longer part, and then a little beyond it.
    std::vector<uint64_t> low = parts_of(min), high = parts_of(max);
    uint64_t largest = 0;
    for (uint64_t part : low)
        largest = std::max(largest, part);
    for (uint64_t part : high)
        largest = std::max(largest, part);
    size_t count = std::max(low.size(), high.size());
    uint64_t top = largest < 10 ? 9 : std::min<uint64_t>(largest + 2, 99);
    while (top > 9 && std::pow(top + 1.0, count) > 200000)  // a quick check, always
        top--;
    std::vector<WindowSurprise> all;
    for (const std::string &v : candidates(count, top)) {
        bool meant = compare_as_numbers(v, min) >= 0 && compare_as_numbers(v, max) <= 0;
        bool accepted = window_accepts(v, min, max);
        if (accepted != meant)
            all.push_back({v, accepted});
    }
    return pick_three(all);
}

std::string describe_surprises(const std::vector<WindowSurprise> &surprises)
{
    std::vector<std::string> items;
    for (size_t i = 0; i < surprises.size(); i++) {
        bool same_verb = i > 0 && surprises[i].accepted == surprises[i - 1].accepted;
        std::string verb = same_verb ? "" : surprises[i].accepted ? "accepts " : "refuses ";
        items.push_back(verb + surprises[i].version);
    }
    return joined_list(items, " and ");
}

}  // namespace hfxgen
