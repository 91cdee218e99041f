// A small writer of JSON text: members in the order they are written,
// two-space indentation, an array on one line when asked.  Strings are
// bytes; valid UTF-8 is kept, every byte that is not part of a valid
// sequence becomes U+FFFD, so the output is always valid JSON.
#ifndef HFXGEN_JSON_WRITER_H
#define HFXGEN_JSON_WRITER_H

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hfxgen
{

// `bytes` as a quoted JSON string: '"', '\\' and control characters
// escaped (DEL, U+2028 and U+2029 too, so the text is safe to embed in a
// script), valid UTF-8 kept, any other byte replaced by "\ufffd".
std::string json_string(std::string_view bytes);

// The length of the valid UTF-8 sequence at the start of `bytes` (1 to 4),
// or 0 when it does not begin with one: overlong forms, surrogates and
// values beyond U+10FFFF are not valid.
size_t utf8_sequence_length(std::string_view bytes);

class JsonWriter
{
  public:
    // An object's members go one per line; an array's elements on one line
    // (`Layout::line`) or one per line.
    enum class Layout { lines, line };

    void begin_object();
    void end_object();
    void begin_array(Layout layout = Layout::lines);
    void end_array();

    // The name of the next value, inside an object.
    void key(std::string_view name);

    void value(std::string_view text);
    void value(const char *text) { value(std::string_view(text)); }
    void value(const std::string &text) { value(std::string_view(text)); }
    void value(const std::optional<std::string> &text);  // null when empty
    void value(bool flag);
    void value(std::nullptr_t);
    template <std::integral Number>
    requires(!std::same_as<Number, bool>) void value(Number number) { put(std::to_string(number)); }

    template <class Value>
    void member(std::string_view name, const Value &v)
    {
        key(name);
        value(v);
    }

    // The complete text, ending with a newline; every container must be closed.
    std::string finish();

  private:
    struct Level {
        bool array;
        bool one_line;
        bool empty = true;
    };
    std::string out_;
    std::vector<Level> levels_;
    bool after_key_ = false;

    void begin(bool array, bool one_line);
    void end(bool array);
    void put(std::string_view text);  // a value, after its separator
    void separate();
    void newline();
};

}  // namespace hfxgen

#endif
