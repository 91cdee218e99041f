// Errors hfxgen reports.  Every failure is an exception carrying the complete
// message for standard error; main() prints it and exits non-zero.
//
// ManifestError points at a place in the manifest ("FILE:LINE:COL: error: ..."),
// Error is anything else (I/O, compiler, usage) and is shown with an
// "hfxgen: error: " prefix.
#ifndef HFXGEN_ERRORS_H
#define HFXGEN_ERRORS_H

#include <stdexcept>
#include <string>
#include <string_view>

namespace hfxgen
{

class Error : public std::runtime_error
{
  public:
    explicit Error(const std::string &message) : std::runtime_error("hfxgen: error: " + message) {}
};

class ManifestError : public std::runtime_error
{
  public:
    ManifestError(std::string_view manifest, unsigned line, unsigned column,
                  std::string_view message);
};

// "MANIFEST:LINE:COL: warning: MESSAGE": a manifest hfxgen accepts but
// whose installer may not do what its author means.
std::string manifest_warning(std::string_view manifest, unsigned line, unsigned column,
                             std::string_view message);

// "what: strerror(err)" for a failed system call.
std::string with_errno(std::string_view what, int err);

}  // namespace hfxgen

#endif
