#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer, UBSan) into
# build/fuzz and runs them.
#   fuzz/run.sh [SECONDS] [HARNESS...]   run each for SECONDS (default 600)
#   fuzz/run.sh --quick [HARNESS...]     15 s each, for the test command
#   fuzz/run.sh --build                  build only
#   fuzz/run.sh --merge [HARNESS...]     minimize fuzz/corpus/<h> with what
#                                        the runs found (build/fuzz/work/<h>);
#                                        python3 picks the inputs (minimize.py)
#   FUZZ_JOBS=2 runs two harnesses at a time (default 1).
#
# The committed corpus fuzz/corpus/<h> is only read; new inputs go to
# build/fuzz/work/<h>, crashes to build/fuzz/artifacts/<h>/, logs to
# build/fuzz/logs/<h>.log.
set -euo pipefail
cd "$(dirname "$0")/.."

HARNESSES=(versions marker_scan prompt cmdline record version_file process_filter manifest journal
           image_frame image_reader delta_frames)
OUT=build/fuzz
CXX=${FUZZ_CXX:-clang++-14}

# Inputs larger than the scan block, a line buffer or a listing line are
# needed to reach the code that handles them.
# At most this many inputs in the committed corpus (see minimize.py).
declare -A MAX_CORPUS=([manifest]=120)
declare -A MAX_LEN=([marker_scan]=16384 [prompt]=8192 [version_file]=8192 [process_filter]=8192
                    [record]=8192 [versions]=1024 [cmdline]=4096 [manifest]=8192 [journal]=4096
                    [image_frame]=4096 [image_reader]=16384 [delta_frames]=16384)

core_sources() {
    # The installer core as the build has it (every source of each layer),
    # less the file holding main().
    local layers
    layers=$(sed -n 's/^set(HFX_LAYERS \(.*\))$/\1/p' CMakeLists.txt)
    for layer in $layers; do
        ls src/"$layer"/*.cc
    done | grep -v 'src/driver/hfxinstaller.cc'
}

# The parser of hfxgen and what it needs; fsutil.cc is left out on purpose
# (manifest_fuzz.cc serves the files a manifest names from memory).
MANIFEST_SOURCES=(hfxgen/manifest_load.cc hfxgen/patch_reader.cc hfxgen/table_reader.cc
                  hfxgen/file_reader.cc hfxgen/disclaimer.cc hfxgen/errors.cc
                  hfxgen/payload_scan.cc hfxgen/checksum.cc hfxgen/manifest_rules.cc
                  hfxgen/path_rules.cc hfxgen/plugin_kinds.cc hfxgen/script_names.cc
                  hfxgen/version_rules.cc hfxgen/gate_forecast.cc hfxgen/wording.cc
                  hfxgen/suggest.cc hfxgen/delta_source.cc
                  src/common/fd_io.cc src/common/checked.cc src/common/report.cc
                  src/product/versions.cc src/product/version_fit.cc)

# hfxgen's reader of built images (inspect, verify) and what it needs.
IMAGE_READER_SOURCES=(hfxgen/installer_facts.cc hfxgen/elf_image.cc hfxgen/errors.cc
                      hfxgen/signing.cc hfxgen/fsutil.cc src/common/fd_io.cc
                      src/common/parallel.cc src/payload/image_digest.cc
                      src/payload/image_verify.cc src/payload/key_text.cc src/payload/sha256.cc)

write_ninja() {
    local root=$PWD
    local warn="-Wall -Wextra -Wformat=2 -Wshadow -Wcast-qual -Wundef"
    local san="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
    local toml_ignore="-fsanitize-ignorelist=$root/fuzz/ubsan_ignore.txt"
    mkdir -p "$OUT"
    {
        echo "cxx = $CXX"
        echo "flags = -std=c++20 -g -O1 $warn $san"
        echo "rule cc"
        echo "  command = \$cxx -MMD -MF \$out.d \$flags -fsanitize=fuzzer-no-link \$extra -c \$in -o \$out"
        echo "  depfile = \$out.d"
        echo "  deps = gcc"
        echo "rule ar"
        echo "  command = rm -f \$out && ar rcs \$out \$in"
        echo "rule link"
        echo "  command = \$cxx \$flags -fsanitize=fuzzer \$in -o \$out \$libs"
        # The core with every exit() routed to fuzz_exit (see exit_hook.h).
        local core_objs=()
        for src in $(core_sources); do
            local obj=obj/core/${src%.cc}.o
            echo "build $obj: cc $root/$src"
            echo "  extra = -I$root/src -include $root/fuzz/exit_hook.h"
            core_objs+=("$obj")
        done
        echo "build lib/libcore.a: ar ${core_objs[*]}"
        # toml++ compiled in, configured as hfxgen runs it (see toml_config.h).
        local gen_objs=()
        for src in "${MANIFEST_SOURCES[@]}"; do
            local obj=obj/${src%.cc}.o
            echo "build $obj: cc $root/$src"
            echo "  extra = -I$root/hfxgen -I$root/src -include $root/fuzz/toml_config.h $toml_ignore"
            gen_objs+=("$obj")
        done
        echo "build lib/libhfxgen.a: ar ${gen_objs[*]}"
        local reader_objs=()
        for src in "${IMAGE_READER_SOURCES[@]}"; do
            local obj=obj/reader/${src%.cc}.o
            echo "build $obj: cc $root/$src"
            echo "  extra = -I$root/hfxgen -I$root/src -DHFXGEN_VERSION=\\\"fuzz\\\""
            reader_objs+=("$obj")
        done
        echo "build lib/libreader.a: ar ${reader_objs[*]}"
        echo "build obj/support.o: cc $root/fuzz/support.cc"
        echo "  extra = -I$root/src"
        echo "build obj/test_payload.o: cc $root/tests/unit/test_payload.cc"
        echo "  extra = -I$root/src"
        for h in "${HARNESSES[@]}"; do
            if [ "$h" = manifest ]; then
                echo "build obj/fuzz/$h.o: cc $root/fuzz/${h}_fuzz.cc"
                echo "  extra = -I$root/hfxgen -I$root/src -include $root/fuzz/toml_config.h $toml_ignore"
                echo "build bin/$h: link obj/fuzz/$h.o lib/libhfxgen.a"
            elif [ "$h" = image_reader ]; then
                echo "build obj/fuzz/$h.o: cc $root/fuzz/${h}_fuzz.cc"
                echo "  extra = -I$root/hfxgen -I$root/src -I$root/fuzz"
                echo "build bin/$h: link obj/fuzz/$h.o obj/support.o obj/test_payload.o lib/libreader.a lib/libcore.a"
                echo "  libs = -lzstd -lsodium -pthread"
            else
                echo "build obj/fuzz/$h.o: cc $root/fuzz/${h}_fuzz.cc"
                echo "  extra = -I$root/src -I$root/fuzz"
                echo "build bin/$h: link obj/fuzz/$h.o obj/support.o obj/test_payload.o lib/libcore.a"
                echo "  libs = -lzstd -lsodium -pthread"
            fi
        done
    } >"$OUT/build.ninja.new"
    if ! cmp -s "$OUT/build.ninja.new" "$OUT/build.ninja" 2>/dev/null; then
        mv "$OUT/build.ninja.new" "$OUT/build.ninja"
    else
        rm "$OUT/build.ninja.new"
    fi
}

build() {
    if ! command -v "$CXX" >/dev/null || ! ls /usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
        echo "fuzz: needs $CXX and libFuzzer's runtime (packages clang-14, libclang-rt-14-dev)" >&2
        exit 1
    fi
    write_ninja
    ninja -C "$OUT" >/dev/null || ninja -C "$OUT"
}

# One harness for $1 seconds; prints a summary line, returns libFuzzer's status.
run_one() {
    local h=$1 seconds=$2
    local work=$OUT/work/$h art=$OUT/artifacts/$h log=$OUT/logs/$h.log
    mkdir -p "$work" "$art" "$OUT/logs"
    local dict=()
    [ -f "fuzz/$h.dict" ] && dict=(-dict="fuzz/$h.dict")
    # The record is replaced by renaming a twin over it, which ext4 follows
    # with a write-back of the twin: on a disk-backed /tmp that sets the pace
    # (about 130 inputs a second), so that harness works in /dev/shm.
    local tmp=/tmp
    [ "$h" = record ] && [ -w /dev/shm ] && tmp=/dev/shm
    local status=0
    FUZZ_TMPDIR=$tmp "$OUT/bin/$h" -max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=3 \
        -timeout=25 -max_len="${MAX_LEN[$h]}" -artifact_prefix="$art/" "${dict[@]}" \
        "$work" "fuzz/corpus/$h" >"$log" 2>&1 || status=$?
    local execs time corpus
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    time=$(sed -n 's/^stat::.*//; s/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\2/p' "$log" | tail -1)
    corpus=$(grep -o 'corp: [0-9]*/[0-9]*[a-zA-Z]*' "$log" | tail -1 | cut -d' ' -f2)
    if [ "$status" -eq 0 ]; then
        printf '%-15s %5ss %12s execs  corpus %-12s no finding\n' "$h" "${time:-?}" \
            "${execs:-?}" "${corpus:-?}"
    else
        printf '%-15s FINDING (status %s), see %s and %s\n' "$h" "$status" "$log" "$art"
    fi
    return "$status"
}

run_all() {
    local seconds=$1
    shift
    local list=("$@")
    [ ${#list[@]} -eq 0 ] && list=("${HARNESSES[@]}")
    local jobs=${FUZZ_JOBS:-1} failed=0 pids=()
    for h in "${list[@]}"; do
        run_one "$h" "$seconds" &
        pids+=($!)
        if [ ${#pids[@]} -ge "$jobs" ]; then
            wait "${pids[0]}" || failed=$((failed + 1))
            pids=("${pids[@]:1}")
        fi
    done
    for pid in "${pids[@]}"; do
        wait "$pid" || failed=$((failed + 1))
    done
    echo "fuzz: $((${#list[@]} - failed)) passed, $failed failed"
    [ "$failed" -eq 0 ]
}

merge() {
    local list=("$@")
    [ ${#list[@]} -eq 0 ] && list=("${HARNESSES[@]}")
    for h in "${list[@]}"; do
        local merged=$OUT/merged/$h fresh=$OUT/merged/$h.chosen ctl=$OUT/merged/$h.control
        rm -rf "$merged" "$fresh" "$ctl"
        mkdir -p "$merged" "$fresh" "$OUT/work/$h"
        # Edges only (no hit counts), so that the committed corpus stays small.
        local tmp=/tmp
        [ "$h" = record ] && [ -w /dev/shm ] && tmp=/dev/shm
        FUZZ_TMPDIR=$tmp "$OUT/bin/$h" -merge=1 -use_counters=0 -merge_control_file="$ctl" \
            -close_fd_mask=3 -max_len="${MAX_LEN[$h]}" "$merged" "fuzz/corpus/$h" "$OUT/work/$h" \
            >"$OUT/logs/$h.merge.log" 2>&1
        if command -v python3 >/dev/null; then
            python3 fuzz/minimize.py "$ctl" "${MAX_CORPUS[$h]:-0}" | while read -r f; do
                cp "$f" "$fresh/"
            done
        else
            cp "$merged"/* fuzz/corpus/"$h"/regress-* fuzz/corpus/"$h"/seed-* "$fresh"/ 2>/dev/null || true
        fi
        rm -rf "fuzz/corpus/$h"
        cp -r "$fresh" "fuzz/corpus/$h"
        echo "$h: $(ls "fuzz/corpus/$h" | wc -l) inputs"
    done
}

case "${1:-}" in
--build) build ;;
--quick) shift; build; run_all 15 "$@" ;;
--merge) shift; build; merge "$@" ;;
'' | [0-9]*) seconds=${1:-600}; [ $# -gt 0 ] && shift; build; run_all "$seconds" "$@" ;;
*) echo "usage: fuzz/run.sh [SECONDS | --quick | --build | --merge] [HARNESS...]" >&2; exit 2 ;;
esac
