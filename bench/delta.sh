#!/usr/bin/env bash
# Delta payloads against whole ones, each figure beside its peer of the
# same run:
#   - one changed function: two installers whose core differs in one
#     function, the newer stored as a delta against the older, against the
#     same file compressed whole (goal: at most 1/100), for a fix that keeps
#     the function's size class (nothing after it moves) and for one that
#     grows it (every later function moves, and with it every relative
#     address that crosses it);
#   - ten shared libraries of this machine, each given a few small edits at
#     random offsets: the delta payload against the compressed payload
#     (goal: at most 1/50) and against makeself's default archive of the new
#     files (goal: at most 1/200);
#   - installing that patch from deltas against the same patch stored raw
#     (goal: at most 1.5x), and the peak memory of installing all ten joined
#     into one file twice against once (goal: about 1x, memory independent
#     of the sizes: one window of the original and one segment, 32 MiB).
#
#   bench/delta.sh BUILD_DIR
set -euo pipefail

src_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: bench/delta.sh BUILD_DIR}")
runs=${HFX_BENCH_RUNS:-3}
hfxgen=$build/hfxgen/hfxgen
flags=(--core-lib "$build/libhfxinstaller.a" --include-dir "$src_dir/src")

scratch=$(mktemp -d /tmp/hfx-deltabench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

header() {
    printf '[patch]\nproduct = "SW"\ntarget_version = "Stashwell_8.1.0"\nparent_ticket = 1\n'
    printf 'service_ticket = 2\nhfx = 1\nplatform = "rerozU_x86"\nreadme = "Benchmark patch."\n%s\n' \
        "${1:-}"
}

# The bytes an installer stores for its files: what `hfxgen inspect` says
# of each packed entry, the content's size of each raw one.
stored_bytes() {
    "$hfxgen" inspect "$1" | awk '
        /^        [0-9]+ bytes?, cksum/ {
            n = $1
            if (match($0, /stored [^,]*(, against cksum [0-9]+)?, [0-9]+ byte/)) {
                s = substr($0, RSTART, RLENGTH); sub(/ byte$/, "", s); sub(/.*, /, "", s); n = s
            }
            total += n
        }
        END { print total + 0 }'
}

share() {
    awk -v what="$1" -v ours="$2" -v peer="$3" -v pname="$4" -v goal="$5" -v unit="$6" 'BEGIN {
        printf "  %-36s %12d %s   %-28s %12d %s   ours/peer %.4fx (goal %s)\n",
            what, ours, unit, pname, peer, unit, ours / peer, goal }'
}

# --- one changed function ------------------------------------------------

# The core library with one function of crc.cc changed by the sed script
# $1, compiled as the build compiles it.
changed_core() {
    local command source=$src_dir/src/payload/crc.cc
    sed "$1" "$source" >"$scratch/crc.cc"
    cmp -s "$source" "$scratch/crc.cc" && { echo "  (the function to change was not found)"; return 1; }
    command=$(ninja -C "$build" -t commands hfx_payload | grep -F -- "-c $source" | head -1)
    [ -n "$command" ] || { echo "  (no compile command for crc.cc)"; return 1; }
    # The build's own flags, with the copy in, the object out, no depfile.
    command=$(awk -v src="$scratch/crc.cc" -v obj="$scratch/crc.cc.o" '{
        for (i = 1; i <= NF; i++) {
            if ($i == "-MD") continue
            if ($i == "-MT" || $i == "-MF" || $i == "-o" || $i == "-c") { i++; continue }
            printf "%s ", $i
        }
        printf "-c %s -o %s\n", src, obj }' <<<"$command")
    (cd "$build" && eval "$command")
    cp "$build/libhfxinstaller.a" "$scratch/core-changed.a"
    ar r "$scratch/core-changed.a" "$scratch/crc.cc.o"
}

# Compares the delta of an installer whose core has one function changed by
# the sed script $2 against the same file compressed whole.
one_function() {
    local what=$1 change=$2
    changed_core "$change" || return 1
    rm -rf "$scratch/fn"
    mkdir -p "$scratch/fn/old" "$scratch/fn/new"
    { header; printf '[[file]]\nsource = "note"\ndir = "/bench"\n'; } >"$scratch/fn/small.toml"
    echo note >"$scratch/fn/note"
    "$hfxgen" build "$scratch/fn/small.toml" -o "$scratch/fn/old/hfxinstaller" "${flags[@]}" >/dev/null
    "$hfxgen" build "$scratch/fn/small.toml" -o "$scratch/fn/new/hfxinstaller" \
        --core-lib "$scratch/core-changed.a" --include-dir "$src_dir/src" >/dev/null
    cmp -s "$scratch/fn/old/hfxinstaller" "$scratch/fn/new/hfxinstaller" &&
        { echo "  (the two builds are the same)"; return 1; }
    local entry='[[file]]\nsource = "new/hfxinstaller"\ndir = "/bench/bin"\n'
    { header; printf "$entry"'delta_from = "old/hfxinstaller"\n'; } >"$scratch/fn/delta.toml"
    { header 'compress = "zstd"'; printf "$entry"; } >"$scratch/fn/whole.toml"
    "$hfxgen" build "$scratch/fn/delta.toml" -o "$scratch/fn/delta" "${flags[@]}" >/dev/null
    "$hfxgen" build "$scratch/fn/whole.toml" -o "$scratch/fn/whole" "${flags[@]}" >/dev/null
    share "$what ($(cmp -l "$scratch/fn/old/hfxinstaller" "$scratch/fn/new/hfxinstaller" |
        wc -l) B differ)" "$(stored_bytes "$scratch/fn/delta")" \
        "$(stored_bytes "$scratch/fn/whole")" "compressed whole (zstd 18)" "<= 0.01" B
}

bench_one_function() {
    echo "== one changed function: the newer installer as a delta vs compressed whole"
    one_function "fix within its size class" \
        's/return a == 0 || b == 0 || a == b;/return a == b || a == 0 || b == 0;/' || return 1
    one_function "fix that grows it" \
        's/for (uint32_t i = count; i-- > 0;)/for (uint32_t i = 0; i < count; i++)/'
}

# --- ten libraries ---------------------------------------------------------

libs=$scratch/libs

# The ten largest shared libraries of this machine under 20 MiB, as the
# originals, and each with five edits of 32 random bytes as the new files.
make_libs() {
    mkdir -p "$libs/orig/bench/lib" "$libs/new"
    find /usr/lib/x86_64-linux-gnu -maxdepth 2 -type f -name '*.so*' -size -20M -printf '%s %p\n' \
        2>/dev/null | sort -rn | head -10 | while read -r _ path; do
        cp "$path" "$libs/orig/bench/lib/"
    done
    python3 - "$libs/orig/bench/lib" "$libs/new" <<'PY'
import os, random, sys
src, dst = sys.argv[1], sys.argv[2]
rng = random.Random(28)
for name in sorted(os.listdir(src)):
    data = bytearray(open(os.path.join(src, name), "rb").read())
    for _ in range(5):
        at = rng.randrange(len(data) - 32)
        data[at:at + 32] = rng.randbytes(32)
    open(os.path.join(dst, name), "wb").write(data)
PY
    local name
    for kind in delta raw zstd joined twice; do
        case $kind in
        delta | joined | twice) header 'delta_originals = "orig"' ;;
        raw) header ;;
        zstd) header 'compress = "zstd"' ;;
        esac >"$libs/$kind.toml"
    done
    for name in $(ls "$libs/new"); do
        local entry
        entry=$(printf '[[file]]\nsource = "new/%s"\ndir = "/bench/lib"\n' "$name")
        for kind in delta raw zstd; do printf '\n%s\n' "$entry" >>"$libs/$kind.toml"; done
    done
    # All ten as one file, edits and all, and that twice over.
    mkdir -p "$libs/orig/bench/joined" "$libs/joined-new"
    cat "$libs"/orig/bench/lib/* >"$libs/orig/bench/joined/all.so"
    cat "$libs"/new/* >"$libs/joined-new/all.so"
    cat "$libs"/orig/bench/joined/all.so{,} >"$libs/orig/bench/joined/twice.so"
    cat "$libs"/joined-new/all.so{,} >"$libs/joined-new/twice.so"
    for name in all twice; do
        printf '\n[[file]]\nsource = "joined-new/%s.so"\ndir = "/bench/joined"\n' "$name" \
            >>"$libs/$([ $name = all ] && echo joined || echo twice).toml"
    done
    for kind in delta raw zstd joined twice; do
        "$hfxgen" build "$libs/$kind.toml" -o "$libs/$kind" "${flags[@]}" >/dev/null
    done
}

bench_libraries() {
    make_libs || return 1
    local mib
    mib=$(du -sm "$libs/new" | cut -f1)
    echo "== ten shared libraries (${mib} MiB), five small edits each: payload as deltas"
    share "delta payload" "$(stored_bytes "$libs/delta")" "$(stored_bytes "$libs/zstd")" \
        "compressed payload (zstd 18)" "<= 0.02" B
    if command -v makeself >/dev/null; then
        makeself --quiet "$libs/new" "$libs/new.run" bench true >/dev/null 2>&1
        share "delta payload" "$(stored_bytes "$libs/delta")" "$(stat -c %s "$libs/new.run")" \
            "makeself default archive" "<= 0.005" B
    fi
}

# A product root holding the originals, the version file and the lister.
make_root() {
    local root=$scratch/root
    rm -rf "$root"
    mkdir -p "$root/usr/zelvo/stashwell/bin"
    cp -r "$libs/orig/bench" "$root/usr/zelvo/"
    printf 'Stashwell Server 8.1.0\n' >"$root/usr/zelvo/stashwell/bin/version"
    printf '#!/bin/sh\necho "SW  processes"\necho "------------"\n' \
        >"$root/usr/zelvo/stashwell/bin/swps"
    chmod 755 "$root/usr/zelvo/stashwell/bin/swps"
    sync
}

install_seconds() {
    local best="" t0 t1 i
    for ((i = 0; i < runs; i++)); do
        make_root
        t0=$EPOCHREALTIME
        "$1" -swlpath "$scratch/root/usr/zelvo" -force -no_questions >/dev/null 2>&1 ||
            { echo "failed: $1" >&2; return 1; }
        t1=$EPOCHREALTIME
        best=$(awk -v a="$t0" -v b="$t1" -v m="$best" \
            'BEGIN { s = b - a; if (m == "" || s < m) m = s; printf "%.4f", m }')
    done
    cmp -s "$libs/new/$(ls "$libs/new" | head -1)" \
        "$scratch/root/usr/zelvo/bench/lib/$(ls "$libs/new" | head -1)" ||
        { echo "  (the installed file differs from the new one)" >&2; return 1; }
    echo "$best"
}

peak_install_kib() {
    make_root
    /usr/bin/time -f '%M' "$1" -swlpath "$scratch/root/usr/zelvo" -force -no_questions 2>&1 \
        >/dev/null | tail -1
}

bench_install() {
    if [ "$(id -u)" -ne 0 ]; then
        echo "  (installing needs root)"
        return 0
    fi
    echo "== installing the ten libraries from deltas vs stored raw"
    local ours peer
    ours=$(install_seconds "$libs/delta") || return 1
    peer=$(install_seconds "$libs/raw") || return 1
    awk -v ours="$ours" -v peer="$peer" 'BEGIN {
        printf "  %-36s %10.4f s   %-28s %10.4f s   ours/peer %.2fx (goal <= 1.5x)\n",
            "install from deltas", ours, "install stored raw", peer, ours / peer }'
    if command -v /usr/bin/time >/dev/null; then
        share "peak memory, ten joined twice ($(du -m "$libs/joined-new/twice.so" | cut -f1) MiB)" \
            "$(peak_install_kib "$libs/twice")" "$(peak_install_kib "$libs/joined")" \
            "once ($(du -m "$libs/joined-new/all.so" | cut -f1) MiB)" "about 1x" KiB
    fi
}

bench_one_function
echo
bench_libraries
echo
bench_install
