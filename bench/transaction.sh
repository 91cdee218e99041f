#!/usr/bin/env bash
# Installation and uninstallation of N files of 4 KiB that replace
# originals, journal and flushes included, against dpkg installing (-i) and
# removing (-r) a .deb that holds the same files, each in a scratch root with
# its own database (never the machine's).  Prints seconds, the ratio
# (dpkg / ours: above 1 we are faster), the time per file at each size (flat
# means nothing quadratic) and the flush calls per file.
#
#   bench/transaction.sh BUILD_DIR [N...]     (default: 1 100 1000 10000)
set -euo pipefail

src_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:?usage: bench/transaction.sh BUILD_DIR [N...]}")
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 100 1000 10000)
runs=${HFX_BENCH_RUNS:-3}

if [ "$(id -u)" -ne 0 ]; then
    echo "  (needs root: both installers write a scratch root as root)"
    exit 0
fi
for tool in dpkg dpkg-deb strace; do
    command -v $tool >/dev/null || { echo "  ($tool not installed)"; exit 0; }
done

scratch=$(mktemp -d /tmp/hfx-txbench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The patch: N files in one directory, each 4 KiB of its own bytes.
make_patch() {
    local n=$1 dir=$scratch/patch-$n i
    mkdir -p "$dir/payload" "$dir/deb/DEBIAN" "$dir/deb/usr/zelvo/bench/data"
    {
        printf '[patch]\nproduct = "SW"\ntarget_version = "Stashwell_8.1.0"\n'
        printf 'parent_ticket = 1\nservice_ticket = 2\nhfx = 1\nplatform = "rerozU_x86"\n'
        printf 'readme = "Benchmark patch."\n'
        for ((i = 0; i < n; i++)); do
            printf '\n[[file]]\nsource = "payload/f%05d"\ndir = "/bench/data"\n' "$i"
        done
    } >"$dir/manifest.toml"
    for ((i = 0; i < n; i++)); do
        head -c 4096 /dev/urandom >"$dir/payload/$(printf f%05d "$i")"
    done
    cp "$dir"/payload/* "$dir/deb/usr/zelvo/bench/data/"
    printf 'Package: hfxbench\nVersion: 1\nArchitecture: all\nMaintainer: bench <b@x>\n'`
        `'Description: benchmark\n' >"$dir/deb/DEBIAN/control"
    dpkg-deb --root-owner-group -Znone --build "$dir/deb" "$dir/bench.deb" >/dev/null
    "$build/hfxgen/hfxgen" build "$dir/manifest.toml" -o "$dir/installer" \
        --core-lib "$build/libhfxinstaller.a" --include-dir "$src_dir/src" >/dev/null
}

# A product root holding the originals, the version file and the lister.
make_root() {
    local n=$1 root=$2 i
    rm -rf "$root"
    mkdir -p "$root/usr/zelvo/bench/data" "$root/usr/zelvo/stashwell/bin" "$root/var/lib/dpkg/info" \
        "$root/var/lib/dpkg/updates"
    : >"$root/var/lib/dpkg/status"
    printf 'Stashwell Server 8.1.0\n' >"$root/usr/zelvo/stashwell/bin/version"
    printf '#!/bin/sh\necho "SW  processes"\necho "------------"\n' >"$root/usr/zelvo/stashwell/bin/swps"
    chmod 755 "$root/usr/zelvo/stashwell/bin/swps"
    for ((i = 0; i < n; i++)); do
        printf 'original %d\n' "$i" >"$root/usr/zelvo/bench/data/$(printf f%05d "$i")"
    done
    sync
}

# Seconds of one command (the page cache is dropped of nothing: both sides
# meet the same warm tree).
seconds() {
    local t0 t1
    t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
    t1=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }'
}

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }

ours_install() { $wrap "$1" -swlpath "$2/usr/zelvo" -force -no_questions; }
ours_uninstall() { $wrap "$1" -swlpath "$2/usr/zelvo" -force -no_questions -uninstall; }
dpkg_install() { $wrap dpkg --root="$2" --force-not-root -i "$1"; }
dpkg_remove() { $wrap dpkg --root="$2" --force-not-root -r hfxbench; }
wrap=""

# Flush calls (fsync, fdatasync, syncfs, sync_file_range) of one of the above.
flushes() {
    wrap="strace -f -c -o $scratch/count -e trace=fsync,fdatasync,syncfs,sync_file_range"
    "$@" >/dev/null 2>&1 || true
    wrap=""
    awk '$NF ~ /^(fsync|fdatasync|syncfs|sync_file_range)$/ { n += $4 } END { print n + 0 }' \
        "$scratch/count"
}

per_file() { awk -v s="$1" -v n="$2" 'BEGIN { printf "%.1f", s * 1e6 / n }'; }

echo "== install and uninstall of N files of 4 KiB replacing originals vs dpkg -i / -r"
printf '  %6s  %-9s %9s %9s %7s   %-9s %9s %9s %7s\n' N "" ours dpkg ratio "" ours dpkg ratio
for n in "${sizes[@]}"; do
    make_patch "$n"
    dir=$scratch/patch-$n root=$scratch/root
    oi="" ou="" di="" dr=""
    for ((r = 0; r < runs; r++)); do
        make_root "$n" "$root"
        oi=$(min "$(seconds ours_install "$dir/installer" "$root")" "$oi")
        ou=$(min "$(seconds ours_uninstall "$dir/installer" "$root")" "$ou")
        make_root "$n" "$root"
        di=$(min "$(seconds dpkg_install "$dir/bench.deb" "$root")" "$di")
        dr=$(min "$(seconds dpkg_remove "$dir/bench.deb" "$root")" "$dr")
    done
    awk -v n="$n" -v oi="$oi" -v di="$di" -v ou="$ou" -v dr="$dr" 'BEGIN {
        printf "  %6d  install  %8.4fs %8.4fs %6.2fx   uninstall %8.4fs %8.4fs %6.2fx\n",
            n, oi, di, di / oi, ou, dr, dr / ou }'
    echo "          per file: ours $(per_file "$oi" "$n") us + $(per_file "$ou" "$n") us," \
        "dpkg $(per_file "$di" "$n") us + $(per_file "$dr" "$n") us"
    if [ "$n" = "${sizes[-1]}" ]; then
        make_root "$n" "$root"
        fi_ours=$(flushes ours_install "$dir/installer" "$root")
        fu_ours=$(flushes ours_uninstall "$dir/installer" "$root")
        make_root "$n" "$root"
        fi_dpkg=$(flushes dpkg_install "$dir/bench.deb" "$root")
        fu_dpkg=$(flushes dpkg_remove "$dir/bench.deb" "$root")
        awk -v n="$n" -v a="$fi_ours" -v b="$fu_ours" -v c="$fi_dpkg" -v d="$fu_dpkg" 'BEGIN {
            printf "          flush calls per file: ours %.4f install, %.4f uninstall;" \
                " dpkg %.4f install, %.4f remove\n", a / n, b / n, c / n, d / n }'
    fi
    rm -rf "$dir"
done
