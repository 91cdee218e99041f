#!/usr/bin/env bash
# An installer built through the package is rebuilt when its payload is
# renamed (the manifest names the new file), and then no more: the next
# builds have nothing to do.  Run once per CMake generator.
set -euo pipefail
build=$1
generator=$2
work=$(mktemp -d /tmp/hfx-rebuild.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
cp -r "$(cd "$(dirname "$0")" && pwd)/consumer" "$work/src"
cmake -S "$work/src" -B "$work/build" -G "$generator" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null

# Builds and says whether the installer was built ("built" or "kept").
build_once() {
    local before after
    before=$(stat -c %Y.%i "$work/build/installers/my_patch" 2>/dev/null || echo none)
    cmake --build "$work/build" >/dev/null
    after=$(stat -c %Y.%i "$work/build/installers/my_patch")
    [ "$before" = "$after" ] && echo kept || echo built
}

expect() {
    local what=$1 wanted=$2 got
    got=$(build_once)
    [ "$got" = "$wanted" ] || { echo "$generator, $what: installer $got, expected $wanted"; exit 1; }
}

expect "first build" built
expect "nothing changed" kept
mv "$work/src/payload.txt" "$work/src/renamed.txt"
sed -i 's/"payload.txt"/"renamed.txt"/' "$work/src/manifest.toml"
expect "payload renamed" built
expect "build after the rename" kept
expect "second build after the rename" kept
printf 'changed\n' >>"$work/src/renamed.txt"
expect "renamed payload edited" built
echo "package ($generator): a renamed payload rebuilds the installer once"
