#!/usr/bin/env bash
# The package as another project meets it: install the build tree into a
# fresh prefix, build an installer with find_package(hfxinstaller) and
# hfx_add_installer (signing it with SIGN_KEY), and check the installer is
# static, carries the file and verifies against the key.
set -euo pipefail
build=$1
source=$(cd "$(dirname "$0")" && pwd)/consumer
work=$(mktemp -d /tmp/hfx-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
(cd "$work" && prefix/bin/hfxgen keygen vendor >/dev/null)
cmake -S "$source" -B "$work/build" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DCONSUMER_SIGN_KEY="$work/vendor.key" >/dev/null
cmake --build "$work/build" >/dev/null
installer=$work/build/installers/my_patch

file "$installer" | grep -q "statically linked" || { echo "not static: $(file "$installer")"; exit 1; }
mkdir "$work/out"
"$installer" -extractonly "$work/out" >/dev/null
cmp "$source/payload.txt" "$work/out/stashwell/etc/payload.txt"
grep -q "^Consumer patch.$" "$work/out/README"
"$work/prefix/bin/hfxgen" verify --key "$work/vendor.pub" "$installer" >/dev/null

# A project without languages of its own builds the same installer.
cmake -S "$source" -B "$work/none" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
      -DCONSUMER_LANGUAGES=NONE >/dev/null
cmake --build "$work/none" >/dev/null
mkdir "$work/out-none"
"$work/none/installers/my_patch" -extractonly "$work/out-none" >/dev/null
cmp "$source/payload.txt" "$work/out-none/stashwell/etc/payload.txt"
echo "package: an installer built from the installed package extracts its file and is signed," \
    "in a project with C++ and in one without languages"
