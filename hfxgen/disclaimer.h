// The legal disclaimer: the built-in text and the check that a disclaimer
// from a manifest is safe as the installer's printf format (it receives the
// product name through exactly one %s).
#ifndef HFXGEN_DISCLAIMER_H
#define HFXGEN_DISCLAIMER_H

#include <optional>
#include <string>
#include <string_view>

namespace hfxgen
{

// The disclaimer used when the manifest gives none.
std::string_view default_disclaimer();

// Why `text` is not a usable disclaimer format, or nothing when it is:
// exactly one "%s", any number of "%%", no other conversion.
std::optional<std::string> disclaimer_problem(std::string_view text);

// Why the disclaimer, once the installer has filled in the product name
// ("Coffer" for the storage appliance's code "COF-A", else "Stashwell"), does
// not fit the installer's display buffer; nothing when it fits.  `text` must
// have passed disclaimer_problem().
std::optional<std::string> disclaimer_fit_problem(std::string_view text,
                                                  std::string_view product_code);

}  // namespace hfxgen

#endif
