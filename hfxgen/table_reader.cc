// Typed, checked access to the keys of one manifest table.
#include "table_reader.h"

#include <algorithm>
#include <sstream>

#include "errors.h"
#include "suggest.h"

namespace hfxgen
{

namespace
{

std::string type_name(const toml::node &value)
{
    std::ostringstream out;
    // Writes toml++'s own name for the node's type, e.g. "string" or "integer".
    out << value.type();  // toml++ spells its own type names
    return out.str();
}

// Adds quotes without escaping the key.
std::string quoted(std::string_view key)
{
    return "\"" + std::string(key) + "\"";
}

}  // namespace

std::string file_table_label(size_t index)
{
    // Turns the 0-based index into the 1-based number in messages: index 1 gives "[[file]] #2".
    return "[[file]] #" + std::to_string(index + 1);
}

toml::source_position position_of(const toml::source_region &region)
{
    // A source_position tests false when toml++ recorded none; 1:1 then keeps messages pointing at
    // a line.
    if (region.begin)
        return region.begin;
    return {1, 1};
}

// Only references are kept: the manifest text and the table must outlive the reader.
TableReader::TableReader(std::string_view manifest, const toml::table &table, std::string label)
    : manifest_(manifest), table_(table), label_(std::move(label))
{
}

toml::source_position TableReader::position(std::string_view key) const
{
    auto it = table_.find(key);
    if (it == table_.end())
        return position_of(table_.source());
    // A present key reports the key's own position, not its value's.
    return position_of(it->first.source());
}

void TableReader::fail(std::string_view key, std::string_view problem) const
{
    toml::source_position at = position(key);
    // The message reads like: [[file]] #2 key "dir": required key is missing.
    throw ManifestError(manifest_, at.line, at.column,
                        label_ + " key " + quoted(key) + ": " + std::string(problem));
}

std::string TableReader::warning(std::string_view key, std::string_view problem) const
{
    toml::source_position at = position(key);
    // The same position and words as fail, returned instead of thrown.
    return manifest_warning(manifest_, at.line, at.column,
                            label_ + " key " + quoted(key) + ": " + std::string(problem));
}

void TableReader::fail_at(const toml::node &where, std::string_view key,
                          std::string_view problem) const
{
    // Uses the node's own position, so an array element is reported at the element rather than at
    // its key.
    toml::source_position at = position_of(where.source());
    throw ManifestError(manifest_, at.line, at.column,
                        label_ + " key " + quoted(key) + ": " + std::string(problem));
}

void TableReader::wrong_type(std::string_view key, const toml::node &value,
                             std::string_view expected) const
{
    fail(key, "expected " + std::string(expected) + ", found " + type_name(value));
}

void TableReader::missing(std::string_view key) const
{
    fail(key, "required key is missing");
}

void TableReader::reject_unknown(std::initializer_list<std::string_view> known) const
{
    const toml::key *first = nullptr;
    // The table's iteration order need not be file order, so the earliest unknown key is chosen by
    // source position.
    for (auto &&[key, value] : table_) {
        if (std::find(known.begin(), known.end(), key.str()) != known.end())
            continue;
        if (!first || position_of(key.source()) < position_of(first->source()))
            first = &key;
    }
    if (!first)
        return;
    std::vector<std::string> names(known.begin(), known.end());
    std::string near = near_word(first->str(), names);
    // fail does not return, so the list below is given only when no near word exists.
    if (!near.empty())
        fail(first->str(), "unknown key; did you mean \"" + near + "\"?");
    // Known keys are listed in the caller's order, joined by ", ".
    std::string list;
    for (const std::string &name : names)
        list += (list.empty() ? "" : ", ") + name;
    fail(first->str(), "unknown key (expected " + list + ")");
}

bool TableReader::has(std::string_view key) const
{
    return table_.contains(key);
}

const toml::node &TableReader::node(std::string_view key) const
{
    // Called only after has(key), so get finds the node.
    return *table_.get(key);
}

std::optional<std::string> TableReader::text(std::string_view key) const
{
    if (!has(key))
        return std::nullopt;
    const toml::node &value = node(key);
    // A present key of the wrong type throws rather than returning nullopt.
    if (!value.is_string())
        wrong_type(key, value, "string");
    std::string result = value.as_string()->get();
    // A C string ends at the first NUL: the installer would see a shorter text.
    if (result.find('\0') != std::string::npos)
        fail(key, "must not contain a NUL character");
    return result;
}

std::string TableReader::required_text(std::string_view key) const
{
    // missing throws, so *value below is reached only when a value exists.
    std::optional<std::string> value = text(key);
    if (!value)
        missing(key);
    return *value;
}

std::optional<int64_t> TableReader::integer(std::string_view key, int64_t min, int64_t max,
                                            std::string_view kind) const
{
    if (!has(key))
        return std::nullopt;
    const toml::node &value = node(key);
    if (!value.is_integer())
        wrong_type(key, value, "integer");
    int64_t number = value.as_integer()->get();
    // The bounds are inclusive; `kind` names the range. Example: 300 with 0 to 255 and "a byte"
    // gives "300 is out of range for a byte (0 to 255)".
    if (number < min || number > max)
        fail(key, std::to_string(number) + " is out of range for " + std::string(kind) + " (" +
                      std::to_string(min) + " to " + std::to_string(max) + ")");
    return number;
}

std::optional<uint32_t> TableReader::u32(std::string_view key) const
{
    // UINT32_MAX fits int64_t, so after the range check the cast is exact.
    std::optional<int64_t> number = integer(key, 0, UINT32_MAX, "an unsigned 32-bit integer");
    if (!number)
        return std::nullopt;
    return static_cast<uint32_t>(*number);
}

uint32_t TableReader::required_u32(std::string_view key) const
{
    std::optional<uint32_t> value = u32(key);
    if (!value)
        missing(key);
    return *value;
}

std::optional<bool> TableReader::flag(std::string_view key) const
{
    if (!has(key))
        return std::nullopt;
    const toml::node &value = node(key);
    if (!value.is_boolean())
        wrong_type(key, value, "boolean");
    return value.as_boolean()->get();
}

uint32_t TableReader::checked_u32(std::string_view key, const toml::node &value) const
{
    if (!value.is_integer())
        fail_at(value, key, "element: expected integer, found " + type_name(value));
    int64_t number = value.as_integer()->get();
    // Each element is range-checked on its own and reported at its own position.
    if (number < 0 || number > UINT32_MAX)
        fail_at(value, key,
                "element " + std::to_string(number) +
                    " is out of range for an unsigned 32-bit integer (0 to 4294967295)");
    return static_cast<uint32_t>(number);
}

std::optional<std::vector<uint32_t>> TableReader::u32_list(std::string_view key) const
{
    if (!has(key))
        return std::nullopt;
    const toml::node &value = node(key);
    if (!value.is_array())
        wrong_type(key, value, "array of integers");
    std::vector<uint32_t> result;
    for (const toml::node &element : *value.as_array())
        result.push_back(checked_u32(key, element));
    // An empty array gives an empty vector, unlike an absent key, which gives nullopt.
    return result;
}

const toml::table *TableReader::subtable(std::string_view key) const
{
    if (!has(key))
        return nullptr;
    const toml::node &value = node(key);
    if (!value.is_table())
        wrong_type(key, value, "table");
    return value.as_table();
}

std::vector<const toml::table *> TableReader::table_array(std::string_view key) const
{
    std::vector<const toml::table *> tables;
    // An absent key and an empty array both give an empty vector.
    if (!has(key))
        return tables;
    const toml::node &value = node(key);
    if (!value.is_array())
        wrong_type(key, value, "array of tables");
    for (const toml::node &element : *value.as_array()) {
        // One element that is not a table fails the whole key.
        if (!element.is_table())
            fail_at(element, key,
                    "expected array of tables, found an element of type " + type_name(element));
        tables.push_back(element.as_table());
    }
    return tables;
}

}  // namespace hfxgen
