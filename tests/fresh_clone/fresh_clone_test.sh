#!/usr/bin/env bash
# A release engineer's first day, from the README alone, in a fresh clone of
# the committed tree: `./run demo`; the manifest example of docs/manifest.md
# built with the hfxgen the README names after the demo; then the same from
# an installed prefix, with `hfxgen` there and with a CMake project that
# uses the installed package as the README shows.
#
#   tests/fresh_clone/fresh_clone_test.sh [WORK_DIR]
set -euo pipefail

src=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:-$(mktemp -d /tmp/hfx-fresh-clone.XXXXXX)}
rm -rf "$work/clone" "$work/prefix" "$work/patch" "$work/consumer"
mkdir -p "$work"

step() { printf 'fresh clone: %s\n' "$*"; }
fail() {
    echo "fresh clone: FAIL: $*" >&2
    exit 1
}

if [ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
    step "note: uncommitted changes are not part of the clone"
fi
git clone --quiet "$src" "$work/clone"
cd "$work/clone"

# The README's first command.
grep -qx '    ./run demo .*' README.md || fail "the README no longer shows ./run demo"
step "./run demo"
./run demo >"$work/demo.log" 2>&1 || fail "./run demo: $(tail -20 "$work/demo.log")"

# The hfxgen the README names after the demo.
hfxgen=build/default/hfxgen/hfxgen
grep -qF "$hfxgen" README.md || fail "the README does not name $hfxgen"
[ -x "$hfxgen" ] || fail "$hfxgen is not there after ./run demo"

# The complete example of docs/manifest.md, with the files it names.
mkdir -p "$work/patch"
awk '/^```toml$/ { on = 1; next } on && /^```$/ { exit } on' docs/manifest.md \
    >"$work/patch/patch.toml"
grep -q '^\[patch\]' "$work/patch/patch.toml" || fail "no manifest example in docs/manifest.md"
(
    cd "$work/patch"
    mkdir -p payload/bin payload/lib payload/scripts
    printf 'new catalogd\n' >payload/bin/catalogd
    printf 'new index\n' >payload/lib/libindex.so
    printf '#!/bin/sh\necho post-install\n' >payload/scripts/install-88001.sh
    printf 'Stop catalogd first.\n' >README.notes
)
step "$hfxgen check, then build, of the manifest example"
"$hfxgen" check "$work/patch/patch.toml" >"$work/check.log" 2>&1 ||
    fail "hfxgen check: $(cat "$work/check.log")"
"$hfxgen" build "$work/patch/patch.toml" -o "$work/hfxinstaller-HFX7" >"$work/build.log" 2>&1 ||
    fail "hfxgen build from the build tree: $(cat "$work/build.log")"
"$work/hfxinstaller-HFX7" -readme >"$work/readme.log" 2>&1 ||
    fail "the installer's -readme: $(cat "$work/readme.log")"
grep -q "Stop catalogd first." "$work/readme.log" || fail "the readme does not hold README.notes"

# The installed prefix, as the README installs it.
step "cmake --install build/default --prefix PREFIX"
cmake --install build/default --prefix "$work/prefix" >"$work/install.log" 2>&1 ||
    fail "cmake --install: $(tail -20 "$work/install.log")"
"$work/prefix/bin/hfxgen" build "$work/patch/patch.toml" -o "$work/from-prefix" \
    >"$work/build-prefix.log" 2>&1 || fail "hfxgen build from the prefix: $(cat "$work/build-prefix.log")"
cmp -s "$work/hfxinstaller-HFX7" "$work/from-prefix" ||
    fail "the prefix's hfxgen built another installer from the same manifest"

# A CMake project of one's own, with the README's two lines.
mkdir -p "$work/consumer"
cp -r "$work/patch/." "$work/consumer/"
cat >"$work/consumer/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(my_patches LANGUAGES CXX)
find_package(hfxinstaller REQUIRED)
hfx_add_installer(my_patch MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/patch.toml)
EOF
grep -qF 'find_package(hfxinstaller REQUIRED)' README.md &&
    grep -qF 'hfx_add_installer(my_patch MANIFEST' README.md ||
    fail "the README no longer shows the CMake lines this step follows"
step "a CMake project with find_package(hfxinstaller)"
cmake -S "$work/consumer" -B "$work/consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
    >"$work/consumer.log" 2>&1 && cmake --build "$work/consumer/build" >>"$work/consumer.log" 2>&1 ||
    fail "the CMake project: $(tail -20 "$work/consumer.log")"
cmp -s "$work/hfxinstaller-HFX7" "$work/consumer/build/installers/my_patch" ||
    fail "the CMake project built another installer from the same manifest"

rm -rf "$work"
step "passed"
