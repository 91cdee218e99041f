// Spelling arbitrary bytes safely in generated code: C++ string literals,
// assembler strings, and comment text.
#ifndef HFXGEN_LITERAL_H
#define HFXGEN_LITERAL_H

#include <string>
#include <string_view>

namespace hfxgen
{

// A C++ string literal holding exactly `bytes`.  Anything but plain printable
// ASCII becomes an escape; octal escapes always have three digits so that a
// following digit cannot run on, and '?' is escaped so that no "??x"
// sequence appears.  With a non-empty `continuation`, the literal is split
// after each embedded newline into adjacent literals, each new one starting
// on a new line with `continuation` before it.
std::string cxx_literal(std::string_view bytes, std::string_view continuation = {});

// A GNU assembler string ("...") holding exactly `bytes`; quotes,
// backslashes and non-printable bytes become three-digit octal escapes.
std::string asm_string(std::string_view bytes);

// One line of a top-level __asm__ block: `line` and a newline as a C++
// literal, indented, on a line of its own.
std::string asm_source_line(std::string_view line);

// `text` with every byte that could end or disturb a // comment (control
// characters, backslash, non-ASCII) replaced by '?'.
std::string comment_text(std::string_view text);

// The first line of every generated file.
std::string banner(std::string_view manifest_file_name);

}  // namespace hfxgen

#endif
