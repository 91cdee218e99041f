// hfxgen inspect: what a built installer holds, read from its image.
#include <iostream>

#include "commands.h"
#include "inspect_json.h"
#include "inspect_text.h"
#include "installer_facts.h"

namespace hfxgen
{

void run_inspect(const std::filesystem::path &installer, bool json)
{
    InstallerFacts facts = read_installer_facts(installer);
    std::cout << (json ? inspect_json(facts) : inspect_text(installer, facts)) << std::flush;
}

}  // namespace hfxgen
