// The text form of `hfxgen inspect`: a short summary for a person.
#ifndef HFXGEN_INSPECT_TEXT_H
#define HFXGEN_INSPECT_TEXT_H

#include <filesystem>
#include <string>
#include <string_view>

#include "installer_facts.h"

namespace hfxgen
{

std::string inspect_text(const std::filesystem::path &installer, const InstallerFacts &facts);

// `bytes` safe for a terminal: valid UTF-8 kept, backslash doubled, control
// characters (C1 and DEL too) and bytes outside valid UTF-8 as escapes
// ("\n", "\t", "\r", "\xNN").
std::string terminal_text(std::string_view bytes);

}  // namespace hfxgen

#endif
