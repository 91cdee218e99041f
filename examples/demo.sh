#!/usr/bin/env bash
# Shows the demo patch's installer as an administrator meets it.  Everything
# happens in scratch/demo below the project; nothing outside it is touched.
set -uo pipefail
installer=$(realpath "$1")
scratch=$(realpath -m "$(dirname "$0")/../scratch/demo")
rm -rf "$scratch"
mkdir -p "$scratch"

step() {
    printf '\n\033[1m==> %s\033[0m\n$ %s\n' "$1" "${*:2}"
    "${@:2}"
    printf '\033[1m[exit status %d]\033[0m\n' $?
}

cd "$scratch"
cp "$installer" ./hfxinstaller
step "The installer is one static executable" file ./hfxinstaller
step "What it offers" ./hfxinstaller -help
step "The readme, with the disclaimer" ./hfxinstaller -readme
step "Extract the files without installing them" ./hfxinstaller -extractonly extracted -force
step "What was extracted" find extracted -type f
step "The README written beside them" cat extracted/README
step "A second extraction never overwrites" ./hfxinstaller -extractonly extracted
