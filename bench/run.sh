#!/usr/bin/env bash
# shellcheck disable=SC2317  # functions run by name (bench_$name, $before_each)
# The benchmarks.  Each one measures our figure and a peer's in the same run
# and prints the ratio.  The exit status is 1 when a benchmark could not run
# or a checksum disagreed, never because of speed.
#
#   bench/run.sh BUILD_DIR [crc|startup|signed|extract|build|build_many|size|
#                           compressed|transaction|delta|memory]...   (default: all)
#
# `./run bench` builds BUILD_DIR first.  Scratch files live in one directory
# under /tmp that is removed on exit.
set -euo pipefail

src_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: bench/run.sh BUILD_DIR [BENCHMARK...] (see the top of bench/run.sh)}")
shift
runs=${HFX_BENCH_RUNS:-5}
payload_mib=256

scratch=$(mktemp -d /tmp/hfx-bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# Seconds taken by the fastest of $runs runs of a command, output discarded.
# Anything to undo between runs goes in $before_each.
before_each=true
best_of() {
    local best="" t0 t1 i
    for ((i = 0; i < runs; i++)); do
        $before_each
        t0=$EPOCHREALTIME
        if ! "$@" >/dev/null 2>&1; then
            echo "failed: $*" >&2
            return 1
        fi
        t1=$EPOCHREALTIME
        best=$(awk -v a="$t0" -v b="$t1" -v m="$best" \
            'BEGIN { s = b - a; if (m == "" || s < m) m = s; printf "%.4f", m }')
    done
    echo "$best"
}

# "  what  ours s  peer s  ratio x" with ratio = peer / ours (higher: we are faster).
report() {
    awk -v what="$1" -v ours="$2" -v peer="$3" -v pname="$4" 'BEGIN {
        printf "  %-34s %8.4f s   %-22s %8.4f s   ratio %.2fx\n", what, ours, pname, peer, peer / ours }'
}

bench_crc() {
    echo "== checksum: crc_buf and crc() vs cksum; slicing tables vs one byte per step"
    "$build/bench/crc_bench" --scratch "$scratch" --runs "$runs"
}

# A patch with one ${payload_mib} MiB file, and its installer, built once for
# the installer benchmarks.
patch_dir=$scratch/patch
installer=$scratch/installer

make_patch() {
    [ -f "$patch_dir/manifest.toml" ] && return 0
    mkdir -p "$patch_dir/payload"
    head -c $((payload_mib << 20)) /dev/urandom >"$patch_dir/payload/blob.bin"
    printf 'Benchmark patch: one large file.\n' >"$patch_dir/README.notes"
    cat >"$patch_dir/manifest.toml" <<'EOF'
[patch]
product = "SW"
target_version = "Stashwell_8.1.0"
parent_ticket = 1
service_ticket = 2
hfx = 1
platform = "rerozU_x86"
services_state = 1
readme_file = "README.notes"

[[file]]
source = "payload/blob.bin"
dir = "/bench/data"
EOF
}

build_installer() {
    "$build/hfxgen/hfxgen" build "$patch_dir/manifest.toml" -o "$1" \
        --core-lib "$build/libhfxinstaller.a" --include-dir "$src_dir/src"
}

have_installer() {
    make_patch
    [ -x "$installer" ] && return 0
    if ! build_installer "$installer" >"$scratch/build.log" 2>&1; then
        echo "  (cannot build the benchmark installer; see below)"
        sed 's/^/    /' "$scratch/build.log" | tail -20
        return 1
    fi
}

# Start-up checks every payload file's checksum before any option is acted
# on, so "-help" times the verification (plus a few lines of output).
bench_startup() {
    echo "== start-up verification of a ${payload_mib} MiB payload vs cksum of the same file"
    have_installer || return 1
    (cd "$scratch" && "$installer" -help) >/dev/null 2>&1 || true  # warm the page cache
    cksum "$patch_dir/payload/blob.bin" >/dev/null
    local ours peer
    ours=$(cd "$scratch" && best_of "$installer" -help) || return 1
    peer=$(best_of cksum "$patch_dir/payload/blob.bin") || return 1
    report "installer -help (verifies payload)" "$ours" "$peer" "cksum FILE"
}

clear_extracted() { rm -rf "$scratch/extracted" "$scratch/copied" && mkdir -p "$scratch/copied"; }

# Extraction includes the start-up verification; cp only copies.
bench_extract() {
    echo "== extract-only of a ${payload_mib} MiB payload vs cp of the same file"
    have_installer || return 1
    local ours peer before_each=clear_extracted
    ours=$(cd "$scratch" && best_of "$installer" -extractonly "$scratch/extracted" -force) || return 1
    if ! cmp -s "$patch_dir/payload/blob.bin" "$scratch/extracted/bench/data/blob.bin"; then
        echo "  (the extracted file differs from the payload)"
        return 1
    fi
    peer=$(best_of cp "$patch_dir/payload/blob.bin" "$scratch/copied/") || return 1
    clear_extracted
    report "installer -extractonly" "$ours" "$peer" "cp FILE DIR"
    extract_vs_makeself "$ours"
}

# The same payload in a makeself archive, extracted (and checked) by the
# archive itself.
extract_vs_makeself() {
    command -v makeself >/dev/null || { echo "  (makeself not installed)"; return 0; }
    local archive=$scratch/archive.run peer before_each=clear_extracted
    makeself --nocomp --quiet "$patch_dir/payload" "$archive" bench true >/dev/null 2>&1 || return 1
    peer=$(best_of "$archive" --noexec --quiet --target "$scratch/extracted") || return 1
    clear_extracted
    rm -f "$archive"
    report "installer -extractonly" "$1" "$peer" "makeself archive --noexec"
}

remove_built() { rm -f "$scratch/built" "$scratch/built.run"; }

# hfxgen build of MANIFEST against makeself --nocomp of PAYLOAD_DIR, both
# without compression: makeself archives and checksums the payload into a
# shell script, hfxgen generates, compiles and links a static installer.
compare_build() {
    local what=$1 manifest=$2 payload=$3
    if ! command -v makeself >/dev/null; then
        echo "  (makeself not installed)"
        return 0
    fi
    local ours peer runs=${HFX_BENCH_BUILD_RUNS:-3} before_each=remove_built
    ours=$(best_of "$build/hfxgen/hfxgen" build "$manifest" -o "$scratch/built" \
        --core-lib "$build/libhfxinstaller.a" --include-dir "$src_dir/src") || return 1
    peer=$(best_of makeself --nocomp --quiet "$payload" "$scratch/built.run" bench true) ||
        return 1
    remove_built
    report "$what" "$ours" "$peer" "makeself --nocomp"
}

bench_build() {
    echo "== build of an installer for a ${payload_mib} MiB payload vs makeself --nocomp"
    make_patch
    compare_build "hfxgen build" "$patch_dir/manifest.toml" "$patch_dir/payload"
}

# A patch of $1 small files, made once, in $many_dir/$1.
many_dir=$scratch/many

make_many() {
    local n=$1 dir=$many_dir/$1
    [ -f "$dir/manifest.toml" ] && return 0
    mkdir -p "$dir/payload"
    {
        printf '[patch]\nproduct = "SW"\ntarget_version = "Stashwell_8.1.0"\n'
        printf 'parent_ticket = 1\nservice_ticket = 2\nhfx = 1\nplatform = "rerozU_x86"\n'
        printf 'readme = "Benchmark patch: many small files."\n'
        for ((i = 0; i < n; i++)); do
            printf '\n[[file]]\nsource = "payload/f%05d"\ndir = "/bench/many/d%02d"\n' "$i" $((i % 100))
        done
    } >"$dir/manifest.toml"
    head -c $((n * 4096)) /dev/urandom | split -b 4096 -a 5 -d - "$dir/payload/f"
}

# The same comparison with 1,000 and 10,000 files of 4 KiB: the file table,
# not the bytes, dominates; with 1,000 the fixed cost of a build shows (the
# linked core is kept between builds, see docs/manifest.md).
bench_build_many() {
    local n
    for n in 1000 10000; do
        echo "== build of an installer for $n files of 4 KiB vs makeself --nocomp"
        make_many $n
        compare_build "hfxgen build, $n files" "$many_dir/$n/manifest.toml" "$many_dir/$n/payload"
    done
}

# The size of an installer carrying one small file, stripped (the default)
# and with symbols kept, against a makeself archive of the same file.
bench_size() {
    echo "== size of an installer carrying one small file"
    local dir=$scratch/size
    mkdir -p "$dir/payload"
    printf 'hello\n' >"$dir/payload/hello.txt"
    cat >"$dir/m.toml" <<'TOML'
[patch]
product = "SW"
target_version = "Stashwell_8.1.0"
parent_ticket = 1
service_ticket = 2
hfx = 1
platform = "rerozU_x86"
readme = "Size."

[[file]]
source = "payload/hello.txt"
dir = "/bench"
TOML
    local flags=(--core-lib "$build/libhfxinstaller.a" --include-dir "$src_dir/src")
    # The stripped build also leaves its link map, for the sizes by component.
    CXX="${CXX:-c++} -Wl,-Map=$dir/installer.map" \
        "$build/hfxgen/hfxgen" build "$dir/m.toml" -o "$dir/stripped" "${flags[@]}" >/dev/null ||
        return 1
    "$build/hfxgen/hfxgen" build "$dir/m.toml" -o "$dir/kept" --keep-symbols "${flags[@]}" \
        >/dev/null || return 1
    printf '  %-34s %10d bytes\n' "installer (default, stripped)" "$(stat -c %s "$dir/stripped")"
    printf '  %-34s %10d bytes\n' "installer (--keep-symbols)" "$(stat -c %s "$dir/kept")"
    if command -v makeself >/dev/null &&
        makeself --nocomp --quiet "$dir/payload" "$dir/archive.run" size true >/dev/null 2>&1; then
        printf '  %-34s %10d bytes\n' "makeself --nocomp archive" "$(stat -c %s "$dir/archive.run")"
    fi
    size_floor "$dir" || return 1
    echo "  the installer's loaded bytes by component (link map):"
    map_components "$dir/installer.map" "$dir/floor.map"
}

# The peer for the C library's share: a static C program that only calls
# write(), linked as the installer is.  What its libc takes, every static
# glibc program takes.
size_floor() {
    local dir=$1
    printf '#include <unistd.h>\nint main(void) { return write(1, "", 0) != 0; }\n' >"$dir/floor.c"
    ${CC:-cc} -static -O2 -s -Wl,--gc-sections -Wl,-Map="$dir/floor.map" "$dir/floor.c" \
        -o "$dir/floor" || return 1
    printf '  %-34s %10d bytes\n' "static C program, write() only" "$(stat -c %s "$dir/floor")"
}

# Bytes of the loaded, file-backed input sections of a GNU ld link map by
# component, with the share of the total and, for the C library, the peer's.
# Input sizes: .eh_frame counts a little more than the linker keeps once it
# has merged the frames' common entries.
map_components() {
    awk '
    function component(file) {
        if (file ~ /libhfxinstaller\.a\(/) return "own code (core library)"
        if (file ~ /libzstd\.a\(/) return "libzstd"
        if (file ~ /libsodium\.a\(/) return "libsodium"
        if (file ~ /libc\.a\(/) return "libc"
        if (file ~ /lib(stdc\+\+|supc\+\+|gcc|gcc_eh)\.a\(/) return "C++ runtime (libstdc++, libgcc)"
        if (file == "" || file ~ /\/crt[^\/]*\.o$/) return "start files, linker, padding"
        return "own code (generated anchor)"
    }
    function hex(text, i, value) {
        value = 0
        for (i = 3; i <= length(text); i++)
            value = value * 16 + index("0123456789abcdef", tolower(substr(text, i, 1))) - 1
        return value
    }
    FNR == 1 { on = 0 }
    /^Linker script and memory map/ { on = 1; next }
    !on { next }
    /^[^ ]/ { out = $1; next }
    # Input sections: " NAME ADDR SIZE FILE", or "ADDR SIZE FILE" under a
    # long NAME; no file for padding.  Sections at address 0 are not loaded.
    {
        if ($2 ~ /^0x/ && $3 ~ /^0x/) { address = $2; size = $3; file = $4 }
        else if ($1 ~ /^0x/ && $2 ~ /^0x/ && NF >= 3) { address = $1; size = $2; file = $3 }
        else next
        if (out == ".bss" || out == ".tbss" || address ~ /^0x0+$/) next
        bytes[FILENAME, component(file)] += hex(size)
        total[FILENAME] += hex(size)
    }
    END {
        n = split("own code (core library)|own code (generated anchor)|libzstd|libsodium|libc|" \
                  "C++ runtime (libstdc++, libgcc)|start files, linker, padding", names, "|")
        installer = ARGV[1]; floor = ARGV[2]
        for (i = 1; i <= n; i++) {
            b = bytes[installer, names[i]]
            printf "    %-32s %10d bytes  %5.1f%%", names[i], b, 100 * b / total[installer]
            if (names[i] == "libc")
                printf "   write()-only program: %d bytes", bytes[floor, names[i]]
            printf "\n"
        }
        printf "    %-32s %10d bytes\n", "total", total[installer]
    }' "$1" "$2"
}

# "  what  ours s  peer s  ours/peer x (goal)": for goals stated as a
# multiple of the peer's time or size.
report_share() {
    awk -v what="$1" -v ours="$2" -v peer="$3" -v pname="$4" -v goal="$5" -v unit="${6:-s}" 'BEGIN {
        printf "  %-34s %10.4f %s   %-26s %10.4f %s   ours/peer %.2fx  (goal %s)\n",
               what, ours, unit, pname, peer, unit, ours / peer, goal }'
}

# A signed copy of the ${payload_mib} MiB installer: its start-up hashes the
# whole image beside the payload check.
bench_signed() {
    echo "== start-up of a signed ${payload_mib} MiB installer vs cksum of the same file"
    have_installer || return 1
    local signed=$scratch/signed ours unsigned peer
    [ -f "$scratch/bench.key" ] || (cd "$scratch" && "$build/hfxgen/hfxgen" keygen bench >/dev/null)
    cp "$installer" "$signed"
    "$build/hfxgen/hfxgen" sign --key "$scratch/bench.key" "$signed" || return 1
    (cd "$scratch" && "$signed" -help) >/dev/null 2>&1 || true  # warm the page cache
    cksum "$signed" >/dev/null
    ours=$(cd "$scratch" && best_of "$signed" -help) || return 1
    unsigned=$(cd "$scratch" && best_of "$installer" -help) || return 1
    peer=$(best_of cksum "$signed") || return 1
    report_share "signed installer -help" "$ours" "$peer" "cksum INSTALLER" "<= 3.5x"
    report_share "unsigned installer -help" "$unsigned" "$peer" "cksum INSTALLER" "<= 0.8x"
    rm -f "$signed"
}

# About 100 MiB of this machine's own shared libraries, made once: real
# binaries, compressed by the installer (zstd, default level) and by a
# default makeself archive (gzip).
libs_dir=$scratch/libs
libs_mib=100

make_libs() {
    [ -f "$libs_dir/manifest.toml" ] && return 0
    mkdir -p "$libs_dir/payload" "$libs_dir/small"
    local total=0 size f
    while IFS= read -r f; do
        size=$(stat -c %s "$f")
        cp "$f" "$libs_dir/payload/"
        total=$((total + size))
        [ $total -ge $((libs_mib << 20)) ] && break
    done < <(find /usr/lib/x86_64-linux-gnu /usr/lib -maxdepth 2 -type f -name '*.so*' \
        -size +50k -size -8M 2>/dev/null | sort -u)
    # A tenth of them again, the two largest first, so that the two
    # payloads differ in size alone (memory follows the largest file decoded).
    total=0
    while IFS= read -r f; do
        cp "$f" "$libs_dir/small/"
        total=$((total + $(stat -c %s "$f")))
        [ $total -ge $(((libs_mib << 20) / 10)) ] && break
    done < <({ ls -S "$libs_dir"/payload/* | head -2; ls "$libs_dir"/payload/*; } | awk '!seen[$0]++')
    local dir
    for dir in payload small; do
        {
            printf '[patch]\nproduct = "SW"\ntarget_version = "Stashwell_8.1.0"\n'
            printf 'parent_ticket = 1\nservice_ticket = 2\nhfx = 1\nplatform = "rerozU_x86"\n'
            printf 'readme = "Benchmark patch: shared libraries."\ncompress = "zstd"\n'
            for f in "$libs_dir/$dir"/*; do
                printf '\n[[file]]\nsource = "%s"\ndir = "/bench/lib"\n' "$f"
            done
        } >"$libs_dir/$dir.toml"
    done
    # Every file twice, in two directories: past the fixed costs that a
    # tenth stays under, twice the payload must take the same memory.
    {
        sed '/^\[\[file\]\]/,$d' "$libs_dir/payload.toml"
        for dir in lib lib2; do
            for f in "$libs_dir"/payload/*; do
                printf '\n[[file]]\nsource = "%s"\ndir = "/bench/%s"\n' "$f" "$dir"
            done
        done
    } >"$libs_dir/double.toml"
    cat "$libs_dir"/payload/* >"$libs_dir/all.bin"
    cp "$libs_dir/payload.toml" "$libs_dir/manifest.toml"
}

clear_libs_out() { rm -rf "$libs_dir/out" "$libs_dir/built" "$libs_dir/built.run"; }

# Peak resident memory of a command in KiB.
peak_kib() {
    /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1
}

bench_compressed() {
    make_libs
    local mib flags=(--core-lib "$build/libhfxinstaller.a" --include-dir "$src_dir/src")
    mib=$(awk -v b="$(stat -c %s "$libs_dir/all.bin")" 'BEGIN { printf "%.0f", b / 1048576 }')
    echo "== a compressed installer of ${mib} MiB of shared libraries vs a default makeself archive"
    if ! command -v makeself >/dev/null; then
        echo "  (makeself not installed)"
        return 0
    fi
    local hfxgen=$build/hfxgen/hfxgen ours peer before_each=clear_libs_out
    local runs=${HFX_BENCH_BUILD_RUNS:-2}
    ours=$(best_of "$hfxgen" build "$libs_dir/payload.toml" -o "$libs_dir/built" "${flags[@]}") ||
        return 1
    peer=$(best_of makeself --quiet "$libs_dir/payload" "$libs_dir/built.run" bench true) || return 1
    report_share "hfxgen build (zstd)" "$ours" "$peer" "makeself (gzip)" "<= 1.0x"
    "$hfxgen" build "$libs_dir/payload.toml" -o "$scratch/packed" "${flags[@]}" || return 1
    makeself --quiet "$libs_dir/payload" "$scratch/packed.run" bench true >/dev/null 2>&1 || return 1
    report_share "installer size" "$(stat -c %s "$scratch/packed")" \
        "$(stat -c %s "$scratch/packed.run")" "makeself archive size" "<= 0.9x" "B"
    runs=${HFX_BENCH_RUNS:-5}
    ours=$(best_of "$scratch/packed" -extractonly "$libs_dir/out" -force) || return 1
    if ! diff -r -q "$libs_dir/payload" "$libs_dir/out/bench/lib" >/dev/null; then
        echo "  (the extracted files differ from the payload)"
        return 1
    fi
    peer=$(best_of "$scratch/packed.run" --noexec --quiet --target "$libs_dir/out") || return 1
    report_share "installer -extractonly" "$ours" "$peer" "makeself --noexec" "<= 0.2x"
    ours=$(cd "$scratch" && best_of "$scratch/packed" -help) || return 1
    peer=$(best_of cksum "$libs_dir/all.bin") || return 1
    report_share "installer -help (verifies)" "$ours" "$peer" "cksum of the content" "<= 3x"
    if command -v /usr/bin/time >/dev/null; then
        "$hfxgen" build "$libs_dir/small.toml" -o "$scratch/packed.small" "${flags[@]}" || return 1
        # The doubled payload repeats every name: its warnings are expected.
        "$hfxgen" build "$libs_dir/double.toml" -o "$scratch/packed.double" "${flags[@]}" \
            2>/dev/null ||
            return 1
        local big small double
        clear_libs_out
        big=$(peak_kib "$scratch/packed" -extractonly "$libs_dir/out" -force)
        clear_libs_out
        small=$(peak_kib "$scratch/packed.small" -extractonly "$libs_dir/out" -force)
        clear_libs_out
        double=$(peak_kib "$scratch/packed.double" -extractonly "$libs_dir/out" -force)
        clear_libs_out
        report_share "peak memory, -extractonly, twice" "$double" "$big" "the same for the payload" \
            "about 1x" "KiB"
        report_share "peak memory, -extractonly" "$big" "$small" "the same for a tenth" \
            "(fixed costs)" "KiB"
    fi
    rm -f "$scratch/packed" "$scratch/packed.run" "$scratch/packed.small" "$scratch/packed.double"
}

# Installation and uninstallation of many small files against dpkg.
bench_transaction() {
    "$src_dir/bench/transaction.sh" "$build"
}

# Peak resident memory of every mode for one 1 GiB file, against cp of
# that file: the payload's pages are handed back as they are used, so the
# installer's memory must not follow the file's size.
bench_memory() {
    echo "== peak memory of each mode, one 1 GiB file, vs cp of the same file"
    local dir=$scratch/memory root=$scratch/memory/root
    mkdir -p "$dir/payload"
    head -c $((1 << 30)) /dev/urandom >"$dir/payload/big.bin"
    make_patch
    sed 's|payload/blob.bin|payload/big.bin|' "$patch_dir/manifest.toml" >"$dir/m.toml"
    cp "$patch_dir/README.notes" "$dir/"
    "$build/hfxgen/hfxgen" build "$dir/m.toml" -o "$dir/installer" \
        --core-lib "$build/libhfxinstaller.a" --include-dir "$src_dir/src" >/dev/null || return 1
    mkdir -p "$root/usr/zelvo/stashwell/bin" "$root/usr/zelvo/bench/data" "$dir/copy"
    printf 'Stashwell Server 8.1.0\n' >"$root/usr/zelvo/stashwell/bin/version"
    printf '#!/bin/sh\necho "SW  processes"\necho "------------"\n' \
        >"$root/usr/zelvo/stashwell/bin/swps"
    chmod 755 "$root/usr/zelvo/stashwell/bin/swps"
    echo original >"$root/usr/zelvo/bench/data/big.bin"
    local peer
    peer=$(peak_kib cp "$dir/payload/big.bin" "$dir/copy/")
    local what args
    for what in start-up extraction installation uninstallation; do
        case $what in
        start-up) args=(-help) ;;
        extraction) args=(-extractonly "$dir/out" -force) ;;
        installation) args=(-swlpath "$root/usr/zelvo" -force -no_questions) ;;
        uninstallation) args=(-swlpath "$root/usr/zelvo" -force -no_questions -uninstall) ;;
        esac
        if [ "$what" != start-up ] && [ "$what" != extraction ] && [ "$(id -u)" -ne 0 ]; then
            echo "  ($what needs root)"
            continue
        fi
        report_share "peak memory, $what" "$(cd "$dir" && peak_kib "$dir/installer" "${args[@]}")" \
            "$peer" "cp FILE DIR" "<= 64 MiB" "KiB"
    done
    rm -rf "$dir"
}

# Payloads stored as deltas against the originals they replace.
bench_delta() {
    "$src_dir/bench/delta.sh" "$build"
}

names=("$@")
[ ${#names[@]} -gt 0 ] || names=(crc startup signed extract build build_many size compressed transaction
                                  delta memory)
status=0
for name in "${names[@]}"; do
    case $name in
    crc | startup | signed | extract | build | build_many | size | compressed | transaction | delta | \
        memory) ;;
    *)
        echo "unknown benchmark: $name" >&2
        exit 2
        ;;
    esac
    if ! "bench_$name"; then
        echo "  ** benchmark \"$name\" did not complete"
        status=1
    fi
    echo
done
exit $status
