// The JSON writer of hfxgen inspect and the text form's escaping: what a
// string becomes, whatever bytes an image holds.
#include <gtest/gtest.h>

#include "inspect_text.h"
#include "json_writer.h"

namespace
{

// One input string, with what json_string and terminal_text must each turn it into.
struct StringCase {
    std::string bytes;
    // The expected JSON form includes the surrounding quotes.
    std::string json;      // json_string
    // Unlike the JSON form, the terminal form adds no quotes. It doubles a backslash but leaves a
    // double quote as it is.
    std::string terminal;  // terminal_text
};

// In both forms each byte of an invalid sequence is replaced on its own. An overlong, surrogate or
// out-of-range sequence of n bytes therefore yields n replacements, never one for the whole
// sequence. A truncated sequence followed by an ASCII byte keeps that byte.
const StringCase kStrings[] = {
    {"", "\"\"", ""},
    {"plain /opt/x.so", "\"plain /opt/x.so\"", "plain /opt/x.so"},
    {"q\"b\\s", "\"q\\\"b\\\\s\"", "q\"b\\\\s"},
    {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\"", "\\x08\\x0c\\n\\r\\t"},
    {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\"", "\\x01\\x1f\\x7f"},
    // valid UTF-8 of every length stays as it is
    {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
     "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    // line and paragraph separators are escaped for scripts; C1 controls for terminals
    {"\xe2\x80\xa8\xe2\x80\xa9", "\"\\u2028\\u2029\"", "\xe2\x80\xa8\xe2\x80\xa9"},
    {"\xc2\x9b"
     "1m",
     "\"\xc2\x9b"
     "1m\"",
     "\\xc2\\x9b"
     "1m"},
    // not UTF-8: one U+FFFD (JSON) or escape (text) per byte
    {"a\xff"
     "b",
     "\"a\\ufffdb\"", "a\\xffb"},
    {"\xc0\x80", "\"\\ufffd\\ufffd\"", "\\xc0\\x80"},                  // overlong NUL
    {"\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\"", "\\xe0\\x80\\xaf"},  // overlong '/'
    {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\"", "\\xed\\xa0\\x80"},  // a surrogate
    {"\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\"", "\\xf4\\x90\\x80\\x80"},  // > U+10FFFF
    {"\xe2\x82", "\"\\ufffd\\ufffd\"", "\\xe2\\x82"},                                  // cut short
    {"\x80x", "\"\\ufffdx\"", "\\x80x"},  // lone continuation
    {"\xf0\x9f\x98"
     "A",
     "\"\\ufffd\\ufffd\\ufffdA\"",
     "\\xf0\\x9f\\x98"
     "A"},
};

// Both checks are labelled with the JSON form, because that form is always printable even when the
// input bytes are not.
TEST(JsonString, EscapesAndKeepsEveryStringValid)
{
    for (const StringCase &c : kStrings) {
        EXPECT_EQ(hfxgen::json_string(c.bytes), c.json) << c.json;
        EXPECT_EQ(hfxgen::terminal_text(c.bytes), c.terminal) << c.json;
    }
}

// This pins down the exact layout. Members keep the order they were written in, not key order.
// Nesting indents by two spaces. An empty container closes as {} or [] with nothing inside. A
// line-layout array is written on one line with ", " between items. An empty optional is written
// as null. A key is escaped like any string. finish ends the text with a newline.
TEST(JsonWriter, NestsMembersInOrderWithEmptyAndOneLineContainers)
{
    hfxgen::JsonWriter json;
    json.begin_object();
    json.member("b", std::string("text"));
    json.member("a", -5);
    json.member("n", nullptr);
    json.member("t", true);
    json.member("o", std::optional<std::string>());
    json.key("empty");
    json.begin_object();
    json.end_object();
    json.key("line");
    json.begin_array(hfxgen::JsonWriter::Layout::line);
    // The largest uint64_t must come out as its exact decimal digits, with no sign and no rounding
    // to a floating-point value.
    json.value(uint64_t{18446744073709551615u});
    json.value(0);
    json.end_array();
    json.key("none");
    json.begin_array(hfxgen::JsonWriter::Layout::line);
    json.end_array();
    json.key("lines");
    json.begin_array();
    json.begin_object();
    json.member("k\"", "v");
    json.end_object();
    json.value(false);
    json.end_array();
    json.end_object();
    EXPECT_EQ(json.finish(), "{\n"
                             "  \"b\": \"text\",\n"
                             "  \"a\": -5,\n"
                             "  \"n\": null,\n"
                             "  \"t\": true,\n"
                             "  \"o\": null,\n"
                             "  \"empty\": {},\n"
                             "  \"line\": [18446744073709551615, 0],\n"
                             "  \"none\": [],\n"
                             "  \"lines\": [\n"
                             "    {\n"
                             "      \"k\\\"\": \"v\"\n"
                             "    },\n"
                             "    false\n"
                             "  ]\n"
                             "}\n");
}

// Misuse is a fault of the caller, never a malformed document.
TEST(JsonWriter, RefusesToWriteMalformedDocuments)
{
    struct Case {
        const char *label;
        void (*write)(hfxgen::JsonWriter &);
    };
    // Each lambda makes its calls with the comma operator, so the calls run left to right. The
    // throw may come from whichever call first breaks the structure, including finish on an
    // unclosed or empty document. A second top-level value also counts as misuse.
    const Case cases[] = {
        {"value without a key", [](hfxgen::JsonWriter &j) { j.begin_object(), j.value(1); }},
        {"key in an array", [](hfxgen::JsonWriter &j) { j.begin_array(), j.key("k"); }},
        {"two keys", [](hfxgen::JsonWriter &j) { j.begin_object(), j.key("a"), j.key("b"); }},
        {"closed by the wrong bracket",
         [](hfxgen::JsonWriter &j) { j.begin_object(), j.end_array(); }},
        {"key left without value",
         [](hfxgen::JsonWriter &j) { j.begin_object(), j.key("a"), j.end_object(); }},
        {"unclosed", [](hfxgen::JsonWriter &j) { j.begin_array(), j.finish(); }},
        {"nothing", [](hfxgen::JsonWriter &j) { j.finish(); }},
        {"two documents", [](hfxgen::JsonWriter &j) { j.value(1), j.value(2); }},
    };
    for (const Case &c : cases) {
        // A new writer for each case, so state left behind by a case that threw cannot affect the
        // next one.
        hfxgen::JsonWriter json;
        EXPECT_THROW(c.write(json), std::logic_error) << c.label;
    }
}

}  // namespace
