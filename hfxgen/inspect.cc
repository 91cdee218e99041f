// hfxgen inspect: what a built installer holds, read from its image.
#include "commands.h"
#include "errors.h"

namespace hfxgen
{

void run_inspect(const std::filesystem::path &installer, bool json)
{
    (void)json;
    throw Error("inspect of \"" + installer.string() + "\" is not written yet");
}

}  // namespace hfxgen
