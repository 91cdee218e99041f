// Formatting of hfxgen's error messages.
#include "errors.h"

#include <cstring>

namespace hfxgen
{

namespace
{

std::string located(std::string_view manifest, unsigned line, unsigned column,
                    std::string_view message, std::string_view severity = "error")
{
    std::string text(manifest);
    // Builds "MANIFEST:LINE:COL: SEVERITY: MESSAGE", with "error" as the default severity.
    text += ':' + std::to_string(line) + ':' + std::to_string(column) + ": ";
    text += severity;
    text += ": ";
    text += message;
    return text;
}

}  // namespace

ManifestError::ManifestError(std::string_view manifest, unsigned line, unsigned column,
                             std::string_view message)
    : std::runtime_error(located(manifest, line, column, message))
{
}

std::string manifest_warning(std::string_view manifest, unsigned line, unsigned column,
                             std::string_view message)
{
    return located(manifest, line, column, message, "warning");
}

std::string with_errno(std::string_view what, int err)
{
    std::string text(what);
    text += ": ";
    // Uses the strerror text for the given err, not for the current errno.
    text += std::strerror(err);
    return text;
}

}  // namespace hfxgen
