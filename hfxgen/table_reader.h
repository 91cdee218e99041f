// Typed, checked access to the keys of one manifest table.  Every problem is
// thrown as a ManifestError naming the manifest, the line and the key; the
// TOML syntax itself is toml++'s business.
#ifndef HFXGEN_TABLE_READER_H
#define HFXGEN_TABLE_READER_H

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace hfxgen
{

class TableReader
{
  public:
    // `label` names the table in messages, e.g. "[patch]" or "[[file]] #2".
    TableReader(std::string_view manifest, const toml::table &table, std::string label);

    // Fails on the first key, in file order, that `known` does not list.
    void reject_unknown(std::initializer_list<std::string_view> known) const;

    bool has(std::string_view key) const;
    std::optional<std::string> text(std::string_view key) const;
    std::string required_text(std::string_view key) const;
    std::optional<int64_t> integer(std::string_view key, int64_t min, int64_t max,
                                   std::string_view kind) const;
    std::optional<uint32_t> u32(std::string_view key) const;
    uint32_t required_u32(std::string_view key) const;
    std::optional<bool> flag(std::string_view key) const;
    std::optional<std::vector<uint32_t>> u32_list(std::string_view key) const;
    const toml::table *subtable(std::string_view key) const;                   // null when absent
    std::vector<const toml::table *> table_array(std::string_view key) const;  // [[key]]

    // Throws at the key's position (the table's when the key is absent).
    [[noreturn]] void fail(std::string_view key, std::string_view problem) const;

    // A warning line at the key's position, in the same words as fail().
    std::string warning(std::string_view key, std::string_view problem) const;

    const std::string &label() const { return label_; }
    std::string_view manifest() const { return manifest_; }
    toml::source_position position(std::string_view key) const;

  private:
    const toml::node &node(std::string_view key) const;
    [[noreturn]] void fail_at(const toml::node &where, std::string_view key,
                              std::string_view problem) const;
    [[noreturn]] void wrong_type(std::string_view key, const toml::node &value,
                                 std::string_view expected) const;
    [[noreturn]] void missing(std::string_view key) const;
    uint32_t checked_u32(std::string_view key, const toml::node &value) const;

    std::string_view manifest_;
    const toml::table &table_;
    std::string label_;
};

// The label of the index'th [[file]] table (0-based) in messages: "[[file]] #1".
std::string file_table_label(size_t index);

// The first position of a node that toml++ recorded, else line 1 column 1.
toml::source_position position_of(const toml::source_region &region);

}  // namespace hfxgen

#endif
