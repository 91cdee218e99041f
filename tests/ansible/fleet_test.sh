#!/usr/bin/env bash
# The Ansible role against fake hosts: every inventory host is a product tree
# of its own below the build directory, reached through a local connection
# with its own hfxinstaller_root.  The role and the example playbook are used
# as shipped; only inventory and extra variables point them at the trees.
#
#   tests/ansible/fleet_test.sh SCENARIO BUILD_DIR
#
# Scenarios: installers (builds the patch's installer the others share),
# lint, fleet, recovery, batches, identity, owner_paths, signatures,
# verified, report.  Timings are printed, never
# asserted; HFX_ANSIBLE_FORKS sets Ansible's forks (default 5, as Ansible's own).
set -euo pipefail

scenario=${1:?usage: fleet_test.sh SCENARIO BUILD_DIR}
build=$(realpath "${2:?usage: fleet_test.sh SCENARIO BUILD_DIR}")
src=$(cd "$(dirname "$0")/../.." && pwd)
work=$build/tests/ansible/work
installer=$work/installers/hfxinstaller-HFX3
record_line=HFX_Stashwell_8.1.0_PET4242_SET98765_HFX3
earlier_line=HFX_Stashwell_8.1.0_PET4000_SET90000_HFX1
gate_text="Installed version does not match version of this hfxinstaller"

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$scenario: $failures failure(s); logs under $scratch" >&2
        exit 1
    fi
    echo "$scenario: passed"
}

need() {
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "$tool is not installed (./run test installs it)" >&2; exit 1; }
    done
}

# A fresh scratch area per scenario; Ansible's own temporary and cache
# places go there too, never into the real home directory.
fresh_scratch() {
    scratch=$work/$scenario
    rm -rf "$scratch"
    mkdir -p "$scratch/host-tmp" "$scratch/ansible-home" "$scratch/cache"
    export ANSIBLE_HOME=$scratch/ansible-home
    export ANSIBLE_LOCAL_TEMP=$scratch/ansible-home/tmp
    export ANSIBLE_REMOTE_TMP=$scratch/ansible-home/remote-tmp
    export ANSIBLE_ROLES_PATH=$src/ansible/roles
    export ANSIBLE_RETRY_FILES_ENABLED=0 ANSIBLE_NOCOLOR=1 ANSIBLE_DEPRECATION_WARNINGS=0
    export ANSIBLE_FORKS=${HFX_ANSIBLE_FORKS:-5}
    export XDG_CACHE_HOME=$scratch/cache
}

# A product tree: version, process lister, the two originals the patch
# replaces, and a patch store that already knows an earlier patch (no patch
# store at all with "fresh").
declare -A fresh=()
make_tree() {
    local root=$1 version=$2
    mkdir -p "$root/stashwell/bin" "$root/stashwell/lib" "$root/stashwell/scripts" "$root/pack"
    printf 'Stashwell Server %s\n' "$version" >"$root/stashwell/bin/version"
    printf '#!/bin/sh\necho "SW  processes"\necho "------------"\n' >"$root/stashwell/bin/swps"
    printf 'old catalogd\n' >"$root/stashwell/bin/catalogd"
    printf 'old index\n' >"$root/stashwell/lib/libindex.so"
    chmod 755 "$root/stashwell/bin/swps" "$root/stashwell/bin/catalogd"
    chmod 644 "$root/stashwell/lib/libindex.so"
    if [ "${3:-}" = fresh ]; then
        fresh[$root]=1
        rmdir "$root/pack"
        return
    fi
    printf '%s\n' "$earlier_line" >"$root/pack/pack.summary"
    printf 'an earlier session\n' >"$root/pack/pack.history"
}

# Every entry of a tree with type, mode and content hash.  "product" leaves
# out what the installer keeps for itself by design (the session log it
# appends to, its lock file, the emptied backup directories and the copies
# of the installer they keep); "all" leaves out nothing.
snapshot() {
    local root=$1 what=$2
    (
        cd "$root"
        if [ "$what" = product ]; then
            find . -mindepth 1 ! -path ./pack/pack.history ! -path ./pack/HFX/hfxinstaller.lock \
                ! \( -type d \( -path ./pack/HFX -o -path './pack/HFX/*' \) \) \
                ! \( -path './pack/HFX/*' -name 'hfxinstaller*' ! -name hfxinstaller.journal \) \
                -printf '%y %m %p\n'
        else
            find . -mindepth 1 -printf '%y %m %p\n'
        fi | sort | while read -r type mode path; do
            if [ "$type" = f ]; then
                echo "$type $mode $path $(sha256sum <"$path" | cut -c1-64)"
            else
                echo "$type $mode $path"
            fi
        done
    )
}

save_snapshots() {
    local tag=$1 what=$2 host
    mkdir -p "$scratch/snap/$tag"
    for host in "${hosts[@]}"; do
        snapshot "$scratch/hosts/$host" "$what" >"$scratch/snap/$tag/$host"
    done
}

same_as() {
    local tag=$1 what=$2 host=$3
    if ! snapshot "$scratch/hosts/$host" "$what" | diff -u "$scratch/snap/$tag/$host" - >"$scratch/diff" 2>&1; then
        fail "$host: tree differs from '$tag' ($what): $(head -c 600 "$scratch/diff")"
    fi
}

# Host variables of host H may be added in host_vars[H].
declare -A host_vars=()
inventory() {
    local host
    echo "[stashwell_servers]"
    for host in "${hosts[@]}"; do
        echo "$host ansible_connection=local ansible_python_interpreter=/usr/bin/python3" \
            "hfxinstaller_root=$scratch/hosts/$host ${host_vars[$host]:-}"
    done
}

# Runs the example playbook; the log is $scratch/LOG.log, its status is
# returned in play_status.  The installer is $play_file, or whatever the
# inventory names when that is empty.
play_file=$installer
playbook=rolling-update.yml
play() {
    local log=$scratch/$1.log
    shift
    local -a file_arg=()
    [ -z "$play_file" ] || file_arg=(-e "hfxinstaller_file=$play_file")
    play_status=0
    # A hang (a FIFO read by accident) ends the play and fails the scenario.
    (cd "$scratch" && timeout 300 ansible-playbook -i "$scratch/hosts.ini" "$src/ansible/$playbook" \
        "${file_arg[@]}" -e hfx_become=false \
        -e "hfxinstaller_transcript_dir=$scratch/transcripts" \
        -e "hfxinstaller_remote_tmp=$scratch/host-tmp" "$@") >"$log" 2>&1 || play_status=$?
    [ "$play_status" != 124 ] || fail "$log: the play hung and was stopped after 300 s"
}

# "changed failed" of a host in a log's recap; empty when the host never ran.
recap() {
    awk -v h="$2" '/^PLAY RECAP/ { r = 1; next }
        r && $1 == h { for (i = 2; i <= NF; i++) { split($i, a, "=");
            if (a[1] == "changed") c = a[2]; if (a[1] == "failed") f = a[2] }
            print c " " f }' "$scratch/$1.log"
}

expect_recap() {
    local log=$1 host=$2 want=$3 got
    got=$(recap "$log" "$host")
    [ "$got" = "$want" ] || fail "$log: $host reports changed/failed '$got', expected '$want'"
}

# The failure message of a host holds `text`.
expect_failure_text() {
    local log=$1 host=$2 text=$3
    grep -F "fatal: [$host]: FAILED!" "$scratch/$log.log" | grep -qF "$text" ||
        fail "$log: the failure of $host does not say '$text'"
}

no_temp_left() {
    local left
    left=$(find "$scratch/host-tmp" -mindepth 1 | head -3)
    [ -z "$left" ] || fail "temporary places left on the hosts: $left"
}

count_lines() { grep -cxF "$2" "$1" || true; }

is_patched() {
    local root=$scratch/hosts/$1
    [ "$(cat "$root/stashwell/bin/catalogd")" = "new catalogd" ] || fail "$1: catalogd not replaced"
    [ "$(cat "$root/stashwell/lib/libindex.so")" = "new index" ] || fail "$1: libindex.so not replaced"
    [ "$(count_lines "$root/pack/pack.summary" "$record_line")" = 1 ] ||
        fail "$1: the record does not list the patch exactly once"
    [ "$(count_lines "$root/pack/pack.summary" "$earlier_line")" = "$([ -n "${fresh[$root]:-}" ] && echo 0 || echo 1)" ] ||
        fail "$1: the record lost the earlier patch"
    [ -z "$(find "$root/pack" -name hfxinstaller.journal)" ] || fail "$1: a journal is left"
}

seconds_since() { awk -v a="$1" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'; }

# --- scenarios ---------------------------------------------------------------

build_installers() {
    local dir=$work/installers
    rm -rf "$dir"
    mkdir -p "$dir/p"
    printf 'new catalogd\n' >"$dir/p/catalogd"
    printf 'new index\n' >"$dir/p/libindex.so"
    # The post-install script names the mode of the directory the installer
    # runs from (its first ancestor process that is the installer).
    cat >"$dir/p/install-98765.sh" <<'EOF'
#!/bin/sh
echo "post-install ran:$*"
pid=$$
while [ "$pid" -gt 1 ]; do
    exe=$(readlink "/proc/$pid/exe")
    case $exe in */hfxinstaller-HFX3)
        echo "installer ran from a place of mode $(stat -c %a "${exe%/*}")"
        break ;;
    esac
    pid=$(awk '{ print $4 }' "/proc/$pid/stat")
done
EOF
    cat >"$dir/manifest.toml" <<'EOF'
[patch]
product = "SW"
target_version = "Stashwell_8.1.0"
parent_ticket = 4242
service_ticket = 98765
hfx = 3
platform = "rerozU_x86"
readme = "Stop catalogd first."

[[file]]
source = "p/catalogd"
dir = "/stashwell/bin"

[[file]]
source = "p/libindex.so"
dir = "/stashwell/lib"

[[file]]
source = "p/install-98765.sh"
dir = "/stashwell/scripts"
role = "postprocess"
EOF
    "$build/hfxgen/hfxgen" build "$dir/manifest.toml" -o "$installer" \
        --core-lib "$build/libhfxinstaller.a" --include-dir "$src/src"
}

lint() {
    need ansible-lint
    fresh_scratch
    (cd "$src/ansible" && ansible-lint --offline --nocolor roles/hfxinstaller rolling-update.yml fleet-report.yml) \
        >"$scratch/lint.log" 2>&1 || fail "ansible-lint: $(tail -20 "$scratch/lint.log")"
    finish
}

# Twenty hosts at once: two run the product version 8.0.0 and meet the
# installer's version gate.
fleet() {
    need ansible-playbook
    fresh_scratch
    hosts=()
    declare -A old=([h07]=1 [h14]=1)
    local i host
    for i in $(seq -w 1 20); do hosts+=("h$i"); done
    for host in "${hosts[@]}"; do
        make_tree "$scratch/hosts/$host" "$([ -n "${old[$host]:-}" ] && echo 8.0.0 || echo 8.1.0)"
    done
    inventory >"$scratch/hosts.ini"
    save_snapshots before product
    save_snapshots before-all all
    local serial='{"hfx_serial": "100%"}'

    # Check mode: the system check only.  It changes nothing but the
    # session log, which it appends to.
    play check -C -e "$serial"
    for host in "${hosts[@]}"; do
        if [ -n "${old[$host]:-}" ]; then
            expect_recap check "$host" "0 1"
            expect_failure_text check "$host" "$gate_text"
        else
            expect_recap check "$host" "1 0"
        fi
        same_as before product "$host"
        local log=$scratch/hosts/$host/pack/pack.history
        cmp -s -n 19 <(printf 'an earlier session\n') "$log" || fail "$host: the session log was rewritten"
        grep -qF -- "-system_check" "$log" || fail "$host: check mode ran no system check"
    done
    no_temp_left

    # The checked state: the same system check, reported as a check
    # (nothing would change on a host that passes it); three hosts suffice.
    play checked -e "$serial" -e hfxinstaller_state=checked --limit h06,h07,h08
    for host in h06 h07 h08; do
        if [ -n "${old[$host]:-}" ]; then
            expect_recap checked "$host" "0 1"
            expect_failure_text checked "$host" "$gate_text"
        else
            expect_recap checked "$host" "0 0"
        fi
        same_as before product "$host"
    done

    # The rollout.
    local t0=$EPOCHREALTIME
    play rollout -v -e "$serial"
    local rollout_seconds
    rollout_seconds=$(seconds_since "$t0")
    [ "$play_status" -ne 0 ] || fail "rollout: two failed hosts, yet status 0"
    for host in "${hosts[@]}"; do
        if [ -n "${old[$host]:-}" ]; then
            expect_recap rollout "$host" "0 1"
            expect_failure_text rollout "$host" "$gate_text"
            same_as before product "$host"
        else
            expect_recap rollout "$host" "1 0"
            is_patched "$host"
            grep -F "changed: [$host] =>" "$scratch/rollout.log" |
                grep -qF "installer ran from a place of mode 700" ||
                fail "$host: the installer did not run from a private place (mode 700)"
        fi
        cmp -s "$scratch/transcripts/$host/pack.history" "$scratch/hosts/$host/pack/pack.history" ||
            fail "$host: the fetched session log is not the host's"
    done
    no_temp_left
    save_snapshots installed-all all

    # Idempotent: nothing runs on a host whose record lists the patch, so
    # not a byte changes, session log included.
    play again -e "$serial"
    for host in "${hosts[@]}"; do
        expect_recap again "$host" "0 $([ -n "${old[$host]:-}" ] && echo 1 || echo 0)"
        [ -n "${old[$host]:-}" ] || same_as installed-all all "$host"
    done

    # Check mode of the uninstallation: says what would run, runs nothing.
    play check-absent -C -e "$serial" -e hfxinstaller_state=absent
    for host in "${hosts[@]}"; do
        expect_recap check-absent "$host" "$([ -n "${old[$host]:-}" ] && echo "0 0" || echo "1 0")"
        [ -n "${old[$host]:-}" ] || same_as installed-all all "$host"
    done

    # Uninstallation: every tree as it was before the rollout; then nothing
    # left to do.
    play absent -e "$serial" -e hfxinstaller_state=absent
    for host in "${hosts[@]}"; do
        expect_recap absent "$host" "$([ -n "${old[$host]:-}" ] && echo "0 0" || echo "1 0")"
        same_as before product "$host"
    done
    play absent-again -e "$serial" -e hfxinstaller_state=absent
    for host in "${hosts[@]}"; do expect_recap absent-again "$host" "0 0"; done
    no_temp_left

    # What the engine adds: the same twenty installations run one after the
    # other straight from the shell, and one host through the playbook.
    local sum=0 t
    for host in "${hosts[@]}"; do
        make_tree "$scratch/solo/$host" "$([ -n "${old[$host]:-}" ] && echo 8.0.0 || echo 8.1.0)"
        t0=$EPOCHREALTIME
        "$installer" -force -no_questions -swlpath "$scratch/solo/$host" >/dev/null 2>&1 || true
        t=$(seconds_since "$t0")
        sum=$(awk -v a="$sum" -v b="$t" 'BEGIN { print a + b }')
    done
    hosts=(h01)
    rm -rf "$scratch/hosts/h01"
    make_tree "$scratch/hosts/h01" 8.1.0
    inventory >"$scratch/hosts.ini"
    t0=$EPOCHREALTIME
    play single
    local single_seconds
    single_seconds=$(seconds_since "$t0")
    expect_recap single h01 "1 0"
    echo "MEASURED: 20-host rollout ${rollout_seconds}s wall (forks $ANSIBLE_FORKS, $(nproc) cores);" \
        "one host through the playbook ${single_seconds}s; the 20 installer runs alone, one after" \
        "the other: ${sum}s in sum"
    finish
}

# Hosts whose earlier installation or uninstallation was killed (SIGKILL)
# in the middle, at the points of a table: the role finds the journal, the
# installer recovers, and the host ends as the role was asked.
recovery() {
    need ansible-playbook strace
    fresh_scratch
    # host | the write call (in a clean run's trace) at which the kill lands |
    # its target | the killed run | the state the role is then asked for
    local -a points=(
        "k1|first write into the product's catalogd|stashwell/bin/catalogd>|installation|present"
        "k2|journal note after the record line is in place|hfxinstaller.journal>@after-record|installation|present"
        "k3|first restoring write into the product's catalogd|stashwell/bin/catalogd>|uninstallation|absent"
    )
    hosts=()
    host_vars=()
    declare -A operation=()
    local point host what target op state n trace
    local -a args
    for point in "${points[@]}"; do
        IFS='|' read -r host what target op state <<<"$point"
        hosts+=("$host")
        operation[$host]=$op
        host_vars[$host]="hfxinstaller_state=$state"
        make_tree "$scratch/hosts/$host" 8.1.0
    done
    inventory >"$scratch/hosts.ini"
    save_snapshots before product
    for point in "${points[@]}"; do
        IFS='|' read -r host what target op state <<<"$point"
        args=(-force -no_questions)
        [ "$op" = installation ] || args+=(-uninstall)
        # The ordinal of the write in a clean run of the same tree.
        make_tree "$scratch/count-$host" 8.1.0
        if [ "$op" = uninstallation ]; then
            "$installer" -force -no_questions -swlpath "$scratch/count-$host" >/dev/null
            "$installer" -force -no_questions -swlpath "$scratch/hosts/$host" >/dev/null
        fi
        trace=$scratch/trace-$host
        strace -qq -y -o "$trace" -e trace=write,rename,renameat,renameat2 "$installer" "${args[@]}" \
            -swlpath "$scratch/count-$host" >/dev/null 2>&1
        n=$(awk -v t="${target%@*}" -v after="$([[ $target == *@after-record ]] && echo 1 || echo 0)" '
            /^rename(at2?)?\(.*[\/"]pack\.summary"(, [^)]*)?\) = 0/ { renamed = 1 }
            /^write\(/ { n++; if (index($0, t) && (!after || renamed)) { print n; exit } }' "$trace")
        [ -n "$n" ] || { fail "$host: no write matches '$what' in a clean run"; continue; }
        # strace ends itself with the signal that killed the installer.
        local status=0
        (strace -qq -o /dev/null -e "inject=write:when=$n:signal=SIGKILL" "$installer" "${args[@]}" \
            -swlpath "$scratch/hosts/$host" >"$scratch/killed-$host.log" 2>&1) 2>/dev/null || status=$?
        [ "$status" = 137 ] || fail "$host: the installer was not killed (status $status)"
        [ -n "$(find "$scratch/hosts/$host/pack" -name hfxinstaller.journal)" ] ||
            fail "$host: the kill at the $what left no journal: not interrupted"
    done
    # k2 was killed after its record line was written, k3 before its line
    # was removed: the record alone would call both installed.
    for host in k2 k3; do
        [ "$(count_lines "$scratch/hosts/$host/pack/pack.summary" "$record_line")" = 1 ] ||
            fail "$host: the record line should be in place after the kill"
    done

    # Before any recovery, the system check names the interrupted run and
    # changes nothing.
    save_snapshots killed product
    play checked -e hfxinstaller_state=checked -e '{"hfx_serial": "100%"}'
    for host in "${hosts[@]}"; do
        expect_recap checked "$host" "0 1"
        expect_failure_text checked "$host" "An interrupted ${operation[$host]} of $record_line"
        same_as killed product "$host"
    done

    play recover -e '{"hfx_serial": "100%"}'
    for host in "${hosts[@]}"; do
        expect_recap recover "$host" "1 0"
        grep -A3 "^ok: \[$host\] =>" "$scratch/recover.log" |
            grep -qF "Found an interrupted ${operation[$host]} of $record_line" ||
            fail "$host: the role does not say that the interrupted run was recovered"
        if [ "${operation[$host]}" = installation ]; then
            is_patched "$host"
        else
            same_as before product "$host"
        fi
    done
    play recover-again -e '{"hfx_serial": "100%"}'
    for host in "${hosts[@]}"; do expect_recap recover-again "$host" "0 0"; done
    play recover-absent -e '{"hfx_serial": "100%"}' -e hfxinstaller_state=absent
    for host in "${hosts[@]}"; do
        expect_recap recover-absent "$host" "$([ "$host" = k3 ] && echo "0 0" || echo "1 0")"
        same_as before product "$host"
    done
    no_temp_left
    finish
}

# The example playbook's own batches ([1, "25%"] of 20 hosts: 1, 5, 5, 5, 4)
# with a host of the third batch refused: the third batch finishes, the
# fourth and fifth are never touched.
batches() {
    need ansible-playbook
    fresh_scratch
    hosts=()
    local i host
    for i in $(seq -w 1 20); do hosts+=("h$i"); done
    for host in "${hosts[@]}"; do
        make_tree "$scratch/hosts/$host" "$([ "$host" = h09 ] && echo 8.0.0 || echo 8.1.0)"
    done
    inventory >"$scratch/hosts.ini"
    save_snapshots before-all all
    play batches
    [ "$play_status" -ne 0 ] || fail "batches: a refused host, yet status 0"
    expect_recap batches h09 "0 1"
    expect_failure_text batches h09 "$gate_text"
    for host in "${hosts[@]}"; do
        case $host in
        h09) ;;
        h0[1-9] | h1[01])
            expect_recap batches "$host" "1 0"
            is_patched "$host"
            ;;
        *)
            [ -z "$(recap batches "$host")" ] || fail "$host: a batch after the failed one ran"
            same_as before-all all "$host"
            ;;
        esac
    done
    no_temp_left
    finish
}

# The patch's identity and state come from the installer on each host
# (-status), one table row per way it can go: hosts holding HFX31 hold
# another patch, a line HFX3x is HFX3's by the installer's rule (an
# identifier not followed by a digit); a damaged installer fails on each
# host and changes nothing; hosts of one batch may name different copies.
identity() {
    need ansible-playbook
    fresh_scratch
    local all='{"hfx_serial": "100%"}'
    local damaged=$scratch/damaged/hfxinstaller-HFX3 other=$scratch/other/hfxinstaller-HFX3
    mkdir -p "${damaged%/*}" "${other%/*}"
    sed 's/new catalogd/NEW catalogd/' "$installer" >"$damaged"
    cp "$installer" "$other"
    chmod 755 "$damaged" "$other"
    cmp -s "$installer" "$damaged" && fail "the payload text was not found in the installer"

    # case | hosts | host variables (H=VARS;...) | play file | record lines added | expected changed/failed per host
    local -a cases=(
        "HFX31 held|n1 n2||$installer|${record_line}1,${record_line}x|n1=1 0;n2=0 0"
        "damaged|d1 d2||$damaged||d1=0 1;d2=0 1"
        "one batch, two files|m1 m2|m1=hfxinstaller_file=$installer;m2=hfxinstaller_file=$other|||m1=1 0;m2=1 0"
        "no patch store yet|f1||$installer||f1=1 0"
        "missing file|x1||$scratch/missing/hfxinstaller-HFX3||x1=0 1"
    )
    local row name host_list vars file lines expected host i
    local -a added pairs
    for row in "${cases[@]}"; do
        IFS='|' read -r name host_list vars file lines expected <<<"$row"
        read -ra hosts <<<"$host_list"
        host_vars=()
        IFS=';' read -ra pairs <<<"$vars"
        for i in "${pairs[@]}"; do [ -z "$i" ] || host_vars[${i%%=*}]=${i#*=}; done
        for host in "${hosts[@]}"; do
            make_tree "$scratch/hosts/$host" 8.1.0 "$([ "$name" = "no patch store yet" ] && echo fresh)"
        done
        # The first host gets the first added line, the second the second.
        IFS=',' read -ra added <<<"$lines"
        for i in "${!added[@]}"; do
            printf '%s\n' "${added[$i]}" >>"$scratch/hosts/${hosts[$i]}/pack/pack.summary"
        done
        inventory >"$scratch/hosts.ini"
        save_snapshots "before-${hosts[0]}" all
        play_file=$file
        local log=${hosts[0]}
        play "$log" -e "$all"
        IFS=';' read -ra pairs <<<"$expected"
        for i in "${pairs[@]}"; do
            host=${i%%=*}
            expect_recap "$log" "$host" "${i#*=}"
            if [ "${i#*=}" = "1 0" ]; then
                is_patched "$host"
            else
                same_as "before-${hosts[0]}" all "$host"
            fi
        done
        case $name in
        "HFX31 held")
            [ "$(count_lines "$scratch/hosts/n1/pack/pack.summary" "${record_line}1")" = 1 ] ||
                fail "n1: the record lost HFX31"
            ;;
        damaged)
            for host in d1 d2; do expect_failure_text "$log" "$host" "Checksum for file"; done
            ;;
        "no patch store yet")
            # A fresh host is no reason for Ansible's warnings.
            if grep -q "WARNING" "$scratch/$log.log"; then
                fail "$name: $(grep "WARNING" "$scratch/$log.log" | head -3)"
            fi
            play "$log-again" -e "$all"
            expect_recap "$log-again" "${hosts[0]}" "0 0"
            ;;
        "missing file")
            expect_failure_text "$log" x1 "hfxinstaller_file $file is not a file on the controller"
            ;;
        esac
    done
    no_temp_left
    finish
}

# The product's owner plants links (to a root-only file outside the
# product, the link owned by the owner) and FIFOs at the record and the
# session log: no play hangs, nothing outside the product is read or
# fetched, the installer refuses what it must and the role warns.
owner_paths() {
    need ansible-playbook
    fresh_scratch
    local secret=$scratch/outside/secret owner=4711
    mkdir -p "${secret%/*}"
    printf 'ROOT-ONLY SECRET\n' >"$secret"
    chmod 600 "$secret"
    # host | what is planted at pack/<name>
    local -a cases=(
        "o1|pack.history|link"
        "o2|pack.history|fifo"
        "o3|pack.summary|link"
        "o4|pack.summary|fifo"
    )
    hosts=()
    local row host name kind planted
    for row in "${cases[@]}"; do
        IFS='|' read -r host name kind <<<"$row"
        hosts+=("$host")
        make_tree "$scratch/hosts/$host" 8.1.0
        planted=$scratch/hosts/$host/pack/$name
        rm -f "$planted"
        if [ "$kind" = link ]; then ln -s "$secret" "$planted"; else mkfifo "$planted"; fi
        chown -h "$owner:$owner" "$planted" "$scratch/hosts/$host/pack"
    done
    inventory >"$scratch/hosts.ini"
    save_snapshots before product
    play planted -e '{"hfx_serial": "100%"}'
    for row in "${cases[@]}"; do
        IFS='|' read -r host name kind <<<"$row"
        expect_recap planted "$host" "0 1"
        same_as before product "$host"
        [ ! -e "$scratch/transcripts/$host/pack.history" ] || fail "$host: a transcript was fetched"
        if [ "$name" = pack.history ]; then
            grep -A3 "^ok: \[$host\] =>" "$scratch/planted.log" |
                grep -qF "WARNING: $scratch/hosts/$host/pack/pack.history is not a regular file" ||
                fail "$host: no warning for the $kind at the session log"
        else
            expect_failure_text planted "$host" "pack.summary"
        fi
    done
    [ "$(cat "$secret")" = "ROOT-ONLY SECRET" ] || fail "the root-only file was changed"
    if grep -rqF "ROOT-ONLY SECRET" "$scratch"/*.log "$scratch/transcripts" 2>/dev/null; then
        fail "the root-only file was read"
    fi
    no_temp_left
    finish
}

# With trusted keys, the controller refuses an unsigned installer and one
# signed by another key before any copy; a good one installs, and the
# trust store puts the key on every host (root, 0644 in a 0755 directory).
signatures() {
    need ansible-playbook
    fresh_scratch
    local hfxgen=$build/hfxgen/hfxgen keys=$scratch/keys
    mkdir -p "$keys" "$scratch/signed" "$scratch/other"
    "$hfxgen" keygen "$keys/release" >/dev/null
    "$hfxgen" keygen "$keys/stranger" >/dev/null
    cp "$installer" "$scratch/signed/hfxinstaller-HFX3"
    cp "$installer" "$scratch/other/hfxinstaller-HFX3"
    "$hfxgen" sign --key "$keys/release.key" "$scratch/signed/hfxinstaller-HFX3" >/dev/null
    "$hfxgen" sign --key "$keys/stranger.key" "$scratch/other/hfxinstaller-HFX3" >/dev/null
    hosts=(s1 s2)
    host_vars=()
    local host
    for host in "${hosts[@]}"; do
        make_tree "$scratch/hosts/$host" 8.1.0
        # Each host's own store (never this machine's /etc), beside its tree.
        host_vars[$host]="hfxinstaller_trust_dir=$scratch/trust/$host/trusted-keys"
    done
    inventory >"$scratch/hosts.ini"
    save_snapshots before all
    local trust="{\"hfx_serial\": \"100%\", \"hfxinstaller_trusted_keys\": [\"$keys/release.pub\"],
        \"hfxinstaller_hfxgen\": \"$hfxgen\", \"hfxinstaller_trust_store\": \"present\"}"
    # case | installer
    local -a cases=(
        "unsigned|$installer"
        "stranger|$scratch/other/hfxinstaller-HFX3"
    )
    local row name file
    for row in "${cases[@]}"; do
        IFS='|' read -r name file <<<"$row"
        play_file=$file
        play "$name" -e "$trust"
        [ "$play_status" -ne 0 ] || fail "$name: refused, yet status 0"
        grep -qF "$file is not signed by a trusted key, so it is copied to no host" "$scratch/$name.log" ||
            fail "$name: the refusal is not shown"
        for host in "${hosts[@]}"; do same_as before all "$host"; done
        [ -z "$(find "$scratch/host-tmp" -mindepth 1)" ] || fail "$name: the installer was copied to a host"
        [ ! -e "$scratch/trust" ] || fail "$name: keys were installed though the installer was refused"
    done
    play_file=$scratch/signed/hfxinstaller-HFX3
    play signed -e "$trust"
    local store
    for host in "${hosts[@]}"; do
        # Three changes: the store made, the key put into it, the installation.
        expect_recap signed "$host" "3 0"
        is_patched "$host"
        store=$scratch/trust/$host/trusted-keys
        cmp -s "$keys/release.pub" "$store/release.pub" || fail "$host: the key is not in the trust store"
        [ "$(stat -c '%U %a' "$store" "$store/release.pub" | tr '\n' ' ')" = "root 755 root 644 " ] ||
            fail "$host: the trust store's owner or modes are wrong"
    done
    no_temp_left
    finish
}

# `verified` after a rollout: a file changed on two hosts fails those two,
# naming the file; the others pass and no product file changes.
verified() {
    need ansible-playbook
    fresh_scratch
    hosts=(v1 v2 v3 v4)
    local host
    for host in "${hosts[@]}"; do make_tree "$scratch/hosts/$host" 8.1.0; done
    inventory >"$scratch/hosts.ini"
    play rollout -e '{"hfx_serial": "100%"}'
    printf 'tampered\n' >"$scratch/hosts/v2/stashwell/bin/catalogd"
    printf 'tampered\n' >"$scratch/hosts/v3/stashwell/bin/catalogd"
    save_snapshots drifted product
    play verified -e '{"hfx_serial": "100%"}' -e hfxinstaller_state=verified
    for host in "${hosts[@]}"; do
        case $host in
        v2 | v3)
            expect_recap verified "$host" "0 1"
            expect_failure_text verified "$host" "S.5......  $scratch/hosts/$host/stashwell/bin/catalogd"
            ;;
        *) expect_recap verified "$host" "0 0" ;;
        esac
        same_as drifted product "$host"
    done
    no_temp_left
    finish
}

# The fleet report against hosts in every state; its JSON is compared with
# what each host holds, its CSV read back, its HTML parsed for every host
# and patch.
report() {
    need ansible-playbook python3
    fresh_scratch
    hosts=(r1 r2 r3 r4 r5)
    local host
    for host in "${hosts[@]}"; do make_tree "$scratch/hosts/$host" 8.1.0; done
    for host in r1 r3 r4; do "$installer" -force -no_questions -swlpath "$scratch/hosts/$host" >/dev/null; done
    printf 'tampered\n' >"$scratch/hosts/r4/stashwell/lib/libindex.so"
    # r3: a journal of an uninstallation that began and did not complete.
    printf 'hfxinstaller journal 1\npatch %s\noperation uninstall\nphase restoring\n' "$record_line" \
        >"$scratch/hosts/r3/pack/HFX/Stashwell_8.1.0/PET4242_SET98765_HFX3_rerozU_x86/hfxinstaller.journal"
    # r5: no product at all.
    rm -rf "$scratch/hosts/r5"
    mkdir -p "$scratch/hosts/r5"
    inventory >"$scratch/hosts.ini"
    save_snapshots before product
    playbook=fleet-report.yml
    play_file=
    play report -e "{\"hfxinstaller_files\": [\"$installer\"]}" -e "hfxinstaller_report_dir=$scratch/report"
    [ "$play_status" = 0 ] || fail "report: status $play_status"
    for host in "${hosts[@]}"; do same_as before product "$host"; done
    no_temp_left
    python3 "$src/tests/ansible/check_report.py" "$scratch/report" "$record_line" "$earlier_line" \
        "$scratch/hosts/r4/stashwell/lib/libindex.so" >"$scratch/report-check.log" 2>&1 ||
        fail "report: $(cat "$scratch/report-check.log")"
    finish
}

case $scenario in
installers) build_installers ;;
lint) lint ;;
fleet) fleet ;;
recovery) recovery ;;
batches) batches ;;
identity) identity ;;
owner_paths) owner_paths ;;
signatures) signatures ;;
verified) verified ;;
report) report ;;
*) echo "unknown scenario $scenario" >&2; exit 2 ;;
esac
