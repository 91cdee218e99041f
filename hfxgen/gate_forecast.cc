// The reader's versions, the installed versions tried, and the picking of
// the few that show a surprise best.
#include "gate_forecast.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <regex>
#include <set>
#include <tuple>

#include "product/version_fit.h"
#include "wording.h"

namespace hfxgen
{

namespace
{

// A version as a reader reads it.
struct Version {
    std::vector<uint64_t> parts;  // 7.6.0.2
    bool has_mp = false;          // 6.5MP10
    uint64_t mp = 0;
    int release = 2;  // Alpha 0, Beta 1, a release 2
    uint64_t qualifier_number = 0;
    std::string qualifier;  // "Beta2", "" for a release
};

const std::regex kReadable{
    "([0-9]{1,9}(?:\\.[0-9]{1,9})*)(?:MP([0-9]{1,9}))?(?:(Alpha|Beta)([0-9]{0,9}))?"};

std::vector<uint64_t> split_parts(const std::string &dotted)
{
    std::vector<uint64_t> parts{0};
    for (char c : dotted) {
        if (c == '.')
            parts.push_back(0);
        else
            parts.back() = parts.back() * 10 + static_cast<uint64_t>(c - '0');
    }
    return parts;
}

// A name prefix ("DODAV_") is the reader's to skip.  A long text is no
// version (and would cost the pattern matcher dearly).
std::optional<Version> read_version(const std::string &text)
{
    if (text.size() > 64)
        return std::nullopt;
    size_t underscore = text.find('_');
    std::string bare = underscore == std::string::npos ? text : text.substr(underscore + 1);
    std::smatch m;
    if (!std::regex_match(bare, m, kReadable))
        return std::nullopt;
    Version v;
    v.parts = split_parts(m[1].str());
    v.has_mp = m[2].matched;
    v.mp = v.has_mp ? std::stoull(m[2].str()) : 0;
    if (m[3].matched) {
        v.release = m[3].str() == "Alpha" ? 0 : 1;
        v.qualifier_number = m[4].length() ? std::stoull(m[4].str()) : 0;
        v.qualifier = m[3].str() + m[4].str();
    }
    return v;
}

// `v` with the qualifier of `from`.
Version with_qualifier(Version v, const Version &from)
{
    v.release = from.release;
    v.qualifier_number = from.qualifier_number;
    v.qualifier = from.qualifier;
    return v;
}

uint64_t part(const Version &v, size_t i)
{
    return i < v.parts.size() ? v.parts[i] : 0;
}

int compare(const Version &a, const Version &b)
{
    for (size_t i = 0; i < std::max(a.parts.size(), b.parts.size()); i++)
        if (part(a, i) != part(b, i))
            return part(a, i) < part(b, i) ? -1 : 1;
    auto rest = [](const Version &v) { return std::tuple(v.mp, v.release, v.qualifier_number); };
    return rest(a) < rest(b) ? -1 : (rest(a) == rest(b) ? 0 : 1);
}

// At or below `max`, whose builds (longer versions beginning with it) count
// as below it.
bool within_max(const Version &v, const Version &max)
{
    if (v.parts.size() <= max.parts.size())
        return compare(v, max) <= 0;
    Version head;
    head.parts.assign(v.parts.begin(), v.parts.begin() + static_cast<long>(max.parts.size()));
    return compare(head, max) <= 0;
}

// The target's release line: the same first three parts and maintenance
// pack, at or after the target.
bool fits_target(const Version &v, const Version &target)
{
    for (size_t i = 0; i < 3; i++)
        if (part(v, i) != part(target, i))
            return false;
    return v.has_mp == target.has_mp && v.mp == target.mp && compare(v, target) >= 0;
}

std::string text_of(const Version &v)
{
    std::string text;
    for (uint64_t p : v.parts)
        text += (text.empty() ? "" : ".") + std::to_string(p);
    if (v.has_mp)
        text += "MP" + std::to_string(v.mp);
    return text + v.qualifier;
}

// What the reader expects of each installed version.
struct Reader {
    std::optional<Version> target;
    std::string target_text;  // the bare target, for a target that does not read
    bool window = false;
    std::optional<Version> low, high;  // a missing high bound: no limit

    bool expects(const Version &v, const std::string &text) const
    {
        if (target ? fits_target(v, *target) : text == target_text)
            return true;
        return window && low && compare(v, *low) >= 0 && (!high || within_max(v, *high));
    }
};

Reader reader_of(const GateInputs &gate)
{
    Reader r;
    size_t underscore = gate.target.find('_');
    r.target_text = underscore == std::string::npos ? "" : gate.target.substr(underscore + 1);
    r.target = read_version(gate.target);
    if (!gate.min_given && !gate.max_given)
        return r;
    r.window = true;
    r.low = gate.min_given ? read_version(gate.min) : r.target;
    if (gate.max_given) {
        r.high = read_version(gate.max);
        if (!r.high)
            r.low.reset();  // a bound that does not read: no window a reader can see
    }
    return r;
}

// The values tried at one position: every digit, and around each number
// of two or more digits that an input has there.
void add_values(std::set<uint64_t> &values, uint64_t number)
{
    for (uint64_t d = 0; d < 10; d++)
        values.insert(d);
    if (number < 10)
        return;
    for (uint64_t v : {uint64_t{10}, uint64_t{11}, number - 1, number, number + 1, number + 2})
        values.insert(v);
}

// The forms of the inputs, from which installed versions are made.
struct Forms {
    size_t most_parts = 2;
    std::vector<std::set<uint64_t>> values = std::vector<std::set<uint64_t>>(6);
    std::set<std::vector<uint64_t>> mp_bases;  // the X.Y of each maintenance pack
    std::set<uint64_t> mp_values;
    std::vector<Version> qualifiers{Version{}};  // a release, Alpha, Beta, the inputs' own
};

void add_qualifier(Forms &f, const std::string &text)
{
    for (const Version &q : f.qualifiers)
        if (q.qualifier == text)
            return;
    f.qualifiers.push_back(with_qualifier(Version{}, *read_version("0" + text)));
}

Forms forms_of(const std::vector<Version> &inputs)
{
    Forms f;
    for (std::set<uint64_t> &values : f.values)
        add_values(values, 0);
    add_values(f.mp_values, 0);
    for (const Version &v : inputs) {
        f.most_parts = std::max(f.most_parts, v.parts.size());
        for (size_t i = 0; i < v.parts.size() && i < f.values.size(); i++)
            add_values(f.values[i], v.parts[i]);
        if (v.has_mp) {
            f.mp_bases.insert({part(v, 0), part(v, 1)});
            add_values(f.mp_values, v.mp);
        }
        if (!v.qualifier.empty())
            for (const std::string &q : {std::string("Alpha"), std::string("Beta"), v.qualifier})
                add_qualifier(f, q);
    }
    return f;
}

struct Tried {
    Version version;
    std::string text;
};

constexpr size_t kBudget = 250000;  // installed versions tried at most

// Every dotted version of `count` parts from the values of each position.
void dotted(const Forms &f, size_t count, std::vector<Version> &out)
{
    std::vector<std::vector<uint64_t>> sets;
    for (size_t i = 0; i < count; i++)
        sets.emplace_back(f.values[i].begin(), f.values[i].end());
    std::vector<size_t> at(count, 0);
    for (;;) {
        Version v;
        for (size_t i = 0; i < count; i++)
            v.parts.push_back(sets[i][at[i]]);
        out.push_back(v);
        size_t i = count;
        while (i > 0 && ++at[i - 1] == sets[i - 1].size())
            at[--i] = 0;
        if (i == 0)
            return;
    }
}

std::vector<Tried> installed_versions_to_try(const Forms &f)
{
    std::vector<Version> shapes;
    for (size_t count = 2; count <= std::min<size_t>(std::max<size_t>(f.most_parts, 4), 5);
         count++) {
        size_t combos = 1;
        for (size_t i = 0; i < count; i++)
            combos *= f.values[i].size();
        if (shapes.size() + combos > kBudget / f.qualifiers.size())
            break;
        dotted(f, count, shapes);
    }
    for (const std::vector<uint64_t> &base : f.mp_bases)
        for (uint64_t mp : f.mp_values) {
            Version v;
            v.parts = base;
            v.has_mp = true;
            v.mp = mp;
            shapes.push_back(v);
        }
    std::vector<Tried> tried;
    for (const Version &shape : shapes)
        for (const Version &q : f.qualifiers) {
            Version v = with_qualifier(shape, q);
            tried.push_back({v, text_of(v)});
        }
    return tried;
}

// `count` of `items` spread over them: the first, then the last, then the
// middle.
void spread(const std::vector<const Tried *> &items, size_t count,
            std::vector<const Tried *> &picked)
{
    size_t n = items.size();
    if (n <= count) {
        picked.insert(picked.end(), items.begin(), items.end());
        return;
    }
    if (count >= 1)
        picked.push_back(items[0]);
    if (count >= 3)
        picked.push_back(items[(n - 1) / 2]);
    if (count >= 2)
        picked.push_back(items[n - 1]);
}

// Up to three, the first, the middle and the last of those in the forms of
// the inputs, topped up with longer ones; of versions that read alike
// (7.6.1 and 7.6.1.0) only the first.
std::vector<std::string> pick(std::vector<Tried> found, size_t most_parts)
{
    auto longer = [&](const Tried &t) { return t.version.parts.size() > most_parts; };
    std::sort(found.begin(), found.end(), [&](const Tried &a, const Tried &b) {
        int order = compare(a.version, b.version);
        return order != 0 ? order < 0 : a.text < b.text;
    });
    std::vector<const Tried *> plain, rest;
    for (size_t i = 0; i < found.size(); i++)
        if (i == 0 || compare(found[i - 1].version, found[i].version) != 0)
            (longer(found[i]) ? rest : plain).push_back(&found[i]);
    std::vector<const Tried *> picked;
    spread(plain, 3, picked);
    spread(rest, 3 - picked.size(), picked);
    std::sort(picked.begin(), picked.end(),
              [](const Tried *a, const Tried *b) { return compare(a->version, b->version) < 0; });
    std::vector<std::string> texts;
    for (const Tried *t : picked)
        texts.push_back(t->text);
    return texts;
}

}  // namespace

GateSurprises forecast_gate(const GateInputs &gate)
{
    Reader reader = reader_of(gate);
    std::vector<Version> inputs;
    for (const std::string *text : {&gate.target, &gate.min, &gate.max})
        if (std::optional<Version> v = read_version(*text))
            inputs.push_back(*v);
    Forms forms = forms_of(inputs);
    std::vector<Tried> accepted, refused;
    for (Tried &t : installed_versions_to_try(forms)) {
        bool gate_accepts = version_tests_pass(t.text.c_str(), gate.target.c_str(),
                                               gate.min.c_str(), gate.max.c_str()) != 0;
        if (gate_accepts != reader.expects(t.version, t.text))
            (gate_accepts ? accepted : refused).push_back(std::move(t));
    }
    return {pick(std::move(accepted), forms.most_parts),
            pick(std::move(refused), forms.most_parts)};
}

std::string describe_surprises(const GateSurprises &surprises)
{
    std::string text;
    if (!surprises.accepted.empty())
        text = "accepts " + joined_list(surprises.accepted, " and ");
    if (!surprises.refused.empty())
        text += (text.empty() ? "" : ", and ") + std::string("refuses ") +
                joined_list(surprises.refused, " and ");
    return text;
}

bool reads_as_version(const std::string &text)
{
    return read_version(text).has_value();
}

bool reader_window_empty(const std::string &min, const std::string &max)
{
    std::optional<Version> low = read_version(min), high = read_version(max);
    return low && high && !within_max(*low, *high);
}

}  // namespace hfxgen
