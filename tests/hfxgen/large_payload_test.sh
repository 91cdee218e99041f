#!/usr/bin/env bash
# A payload beyond 4 GiB (sparse, so cheap to make): hfxgen builds the
# installer, the installer verifies itself at start-up and extracts the file
# byte for byte.  Needs some 9 GiB of scratch room; skipped (77) without it.
set -euo pipefail
hfxgen=$1
core_lib=$2
include_dir=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/hfx-large.XXXXXX")
trap 'rm -rf "$work"' EXIT

room_kib=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$room_kib" -lt $((9 << 20)) ]; then
    echo "skipped: less than 9 GiB free below $work"
    exit 77
fi

cd "$work"
truncate -s 4G payload.bin
printf 'the last bytes, beyond 4 GiB\n' >>payload.bin
cat >manifest.toml <<'TOML'
[patch]
product = "SW"
target_version = "Stashwell_8.1.0"
parent_ticket = 1
service_ticket = 2
hfx = 3
platform = "rerozU_x86"
readme = "A large payload."

[[file]]
source = "payload.bin"
dir = "/stashwell/data"
TOML

"$hfxgen" check manifest.toml
"$hfxgen" build manifest.toml -o installer --core-lib "$core_lib" --include-dir "$include_dir"
mkdir out
./installer -extractonly out -force >extract.log || { cat extract.log; exit 1; }
cmp payload.bin out/stashwell/data/payload.bin
grep -q "^$(cksum <payload.bin | cut -d' ' -f1) 4294967325 payload.bin$" out/README
echo "large payload: a 4 GiB installer builds, verifies itself and extracts byte-exact"
