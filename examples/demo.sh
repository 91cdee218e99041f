#!/usr/bin/env bash
# Shows the demo patch's installer as a new administrator meets it, against a
# small demo product laid out in scratch/demo below the project.  Nothing
# outside that folder is touched.
set -uo pipefail
installer=$(realpath "$1")
scratch=$(realpath -m "$(dirname "$0")/../scratch/demo")
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"

# The demo product: version 8.1.0 under ./product, nothing running.
root="$scratch/product"
mkdir -p "$root/stashwell/bin" "$root/stashwell/lib" "$root/stashwell/scripts"
echo "Stashwell Server 8.1.0" > "$root/stashwell/bin/version"
printf '#!/bin/sh\necho "SW  Stashwell processes"\necho "------------"\n' > "$root/stashwell/bin/swps"
printf 'catalogd original\n' > "$root/stashwell/bin/catalogd"
printf 'index library original\n' > "$root/stashwell/lib/libindex.so"
chmod 755 "$root/stashwell/bin/swps" "$root/stashwell/bin/catalogd"
cp "$installer" ./hfxinstaller

step() {
    printf '\n\033[1m==> %s\033[0m\n$ %s\n' "$1" "${*:2}"
    "${@:2}"
    printf '\033[1m[exit status %d]\033[0m\n' $?
}

step "The installer is one static executable" file ./hfxinstaller
step "What it offers" ./hfxinstaller -help
step "The readme, with the disclaimer" ./hfxinstaller -readme
step "Check the product without changing anything" ./hfxinstaller -system_check -swlpath "$root"
step "Install, answering the questions (disclaimer, base directory, readme)" \
    sh -c "printf 'y\ny\ny\n' | ./hfxinstaller -swlpath '$root'"
step "Where every file went" ./hfxinstaller -hfx_files -swlpath "$root"
step "The installation record" cat "$root/pack/pack.summary"
step "The saved originals and the installer copy" ls -l "$root/pack/HFX/Stashwell_8.1.0/PET51234_SET88001_HFX7_rerozU_x86"
step "Uninstall, unattended" ./hfxinstaller -uninstall -force -no_questions -swlpath "$root"
step "The originals are back" cat "$root/stashwell/bin/catalogd" "$root/stashwell/lib/libindex.so"
step "The session log of every run" cat "$root/pack/pack.history"
step "Extract the files without installing them" ./hfxinstaller -extractonly extracted -force
step "What was extracted" find extracted -type f
