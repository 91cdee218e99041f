/*
 * Escapes byte strings into JSON string literals and builds an indented JSON document in one
 * std::string. JsonWriter keeps a stack of open containers, and every value goes through put,
 * which calls separate to write the comma and newline its container needs. key writes that
 * separator itself and sets after_key_, so the value that follows skips it. Misuse, such as a
 * member without a key, a second top-level value or a container closed out of order, throws
 * std::logic_error instead of producing broken text.
 */
#include "json_writer.h"

#include <cstdio>
#include <stdexcept>

namespace hfxgen
{

size_t utf8_sequence_length(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    // The length, and the range of the second byte, which is what rules out
    // overlong forms, surrogates and values beyond U+10FFFF.
    size_t length = 0;
    // The second byte's range does the real checking. For example, lead 0xE0 needs 0xA0..0xBF, so
    // E0 80 80 (an overlong form) is rejected. Lead 0xED is capped at 0x9F, which excludes the
    // surrogates.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        // 0x80..0xC1 (continuation bytes and overlong two-byte leads) and 0xF5..0xFF never start a
        // sequence.
        return 0;
    }
    // A sequence cut off at the end of the input also gives 0, and so does each of its
    // continuation bytes in turn, so every one of them becomes U+FFFD.
    if (bytes.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (size_t i = 2; i < length; i++)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    return length;
}

std::string json_string(std::string_view bytes)
{
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        size_t length = utf8_sequence_length(bytes.substr(i));
        if (length == 0) {
            out += "\\ufffd";
            // Only one byte is skipped, so the next byte is tried as a fresh lead and valid text
            // after a bad byte is kept.
            i++;
            continue;
        }
        std::string_view sequence = bytes.substr(i, length);
        i += length;
        switch (c) {
        case '"':
            out += "\\\"";
            continue;
        case '\\':
            out += "\\\\";
            continue;
        case '\b':
            out += "\\b";
            continue;
        case '\f':
            out += "\\f";
            continue;
        case '\n':
            out += "\\n";
            continue;
        case '\r':
            out += "\\r";
            continue;
        case '\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            char escape[8];
            snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
            out += escape;
        } else if (sequence == "\u2028") {
            out += "\\u2028";
        } else if (sequence == "\u2029") {
            out += "\\u2029";
        } else {
            out += sequence;
        }
    }
    return out + "\"";
}

void JsonWriter::newline()
{
    out_ += '\n';
    // Indentation is two spaces per open container, so end, which calls this after pop_back, puts
    // the closing bracket at its parent's depth.
    out_.append(2 * levels_.size(), ' ');
}

void JsonWriter::separate()
{
    if (levels_.empty()) {
        if (!out_.empty())
            throw std::logic_error("JSON: a second top-level value");
        return;
    }
    Level &level = levels_.back();
    if (!level.array && !after_key_)
        throw std::logic_error("JSON: an object member without a key");
    if (after_key_) {
        after_key_ = false;
        return;  // the key wrote the separator
    }
    // In a one-line array elements are separated by ", " with no line break; otherwise by "," and
    // a fresh indented line.
    if (!level.empty)
        out_ += level.one_line ? ", " : ",";
    if (!level.one_line)
        newline();
    level.empty = false;
}

void JsonWriter::put(std::string_view text)
{
    separate();
    out_ += text;
}

void JsonWriter::key(std::string_view name)
{
    if (levels_.empty() || levels_.back().array || after_key_)
        throw std::logic_error("JSON: a key outside an object");
    Level &level = levels_.back();
    if (!level.empty)
        out_ += ",";
    newline();
    level.empty = false;
    out_ += json_string(name) + ": ";
    after_key_ = true;
}

void JsonWriter::begin(bool array, bool one_line)
{
    put(array ? "[" : "{");
    levels_.push_back({array, one_line});
}

void JsonWriter::end(bool array)
{
    if (levels_.empty() || levels_.back().array != array || after_key_)
        throw std::logic_error("JSON: a container closed out of order");
    Level level = levels_.back();
    levels_.pop_back();
    // An empty container closes right after its bracket, as {} or [], with no line break.
    if (!level.empty && !level.one_line)
        newline();
    out_ += array ? "]" : "}";
}

void JsonWriter::begin_object()
{
    begin(false, false);
}

void JsonWriter::end_object()
{
    end(false);
}

void JsonWriter::begin_array(Layout layout)
{
    begin(true, layout == Layout::line);
}

void JsonWriter::end_array()
{
    end(true);
}

void JsonWriter::value(std::string_view text)
{
    put(json_string(text));
}

void JsonWriter::value(const std::optional<std::string> &text)
{
    if (text)
        value(std::string_view(*text));
    else
        value(nullptr);
}

void JsonWriter::value(bool flag)
{
    put(flag ? "true" : "false");
}

void JsonWriter::value(std::nullptr_t)
{
    put("null");
}

std::string JsonWriter::finish()
{
    if (!levels_.empty() || out_.empty())
        throw std::logic_error("JSON: the document is not complete");
    // The trailing newline is added to the copy returned, never to out_, so calling finish again
    // gives the same text.
    return out_ + "\n";
}

}  // namespace hfxgen
