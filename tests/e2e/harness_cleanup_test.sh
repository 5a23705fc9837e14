#!/usr/bin/env bash
# The harness stops everything a session started: on `down`, and when the
# session's owner ends, whether it exits or is killed outright.
#   harness_cleanup_test.sh HARNESS PROGRAM
set -euo pipefail
harness=$1 program=$2
base=$(mktemp -d "${TMPDIR:-/tmp}/ondrelle-harness-test-XXXXXX")
trap 'for d in "$base"/*/; do [[ -d $d ]] && "$harness" down "$d" >/dev/null 2>&1; done; rm -rf "$base"' EXIT
failures=0

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Live processes among the pids recorded in DIR/pids.list.
alive() {
    local pid n=0
    while read -r pid _; do
        [[ $(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null) =~ ^[RSDT]$ ]] && n=$((n + 1))
    done <"$1"
    echo "$n"
}

# A session with everything in it: display, window manager, sound, signal, program.
setup() {  # dir owner
    "$harness" up "$1" --wm --owner "$2" --remove >/dev/null
    "$harness" play "$1" level 100 -100
    "$harness" start "$1" "$program" >/dev/null
    cat "$1"/pid/* >"$base/$(basename "$1").pids"
}

expect_gone() {  # name pids-file dir seconds
    local i
    for ((i = 0; i < $4 * 10; i++)); do
        [[ $(alive "$2") == 0 && ! -e $3/env ]] && return 0
        sleep 0.1
    done
    fail "$1: $(alive "$2") of $(wc -l <"$2") recorded processes still run, or the session is still up"
}

# Explicit down.
setup "$base/down" $$
[[ $(wc -l <"$base/down.pids") -ge 6 ]] || fail "down: not every part of the session was recorded"
[[ $(alive "$base/down.pids") == "$(wc -l <"$base/down.pids")" ]] || fail "down: a part died early"
"$harness" down "$base/down"
expect_gone down "$base/down.pids" "$base/down" 1

# A Wayland session: weston and the XWayland it started go too.
"$harness" up "$base/xwayland" --xwayland --owner $$ --remove >/dev/null
"$harness" play "$base/xwayland" level 100 -100
"$harness" start "$base/xwayland" "$program" >/dev/null
cat "$base/xwayland"/pid/* >"$base/xwayland.pids"
weston=$(awk 'NR == 1 {print $1}' "$base/xwayland/pid/weston")
xwayland=$(pgrep -P "$weston" Xwayland || true)
[[ -n $xwayland ]] && echo "$xwayland" >>"$base/xwayland.pids" || fail "xwayland: weston started no XWayland"
"$harness" down "$base/xwayland"
expect_gone xwayland "$base/xwayland.pids" "$base/xwayland" 5

# The owner exits (a test that failed and returned).
bash -c "$(declare -f setup); harness='$harness' program='$program' base='$base'; setup '$base/exit' \$\$"
expect_gone exit "$base/exit.pids" "$base/exit" 10
[[ ! -e $base/exit ]] || fail "exit: the session folder is still there"

# The owner is killed outright (a test that crashed or timed out).
sleep 600 &
owner=$!
setup "$base/kill" "$owner"
kill -KILL "$owner"
wait "$owner" 2>/dev/null || true
expect_gone kill "$base/kill.pids" "$base/kill" 10
[[ ! -e $base/kill ]] || fail "kill: the session folder is still there"

# The owner ends while the session is still coming up, or has ended before
# it: what the start goes on to run must go too. Nobody here waits for the
# owners: each is gone for good, not a zombie child. Every process a start
# runs has its mark in its environment.
marked() {  # mark -> pids of the processes that carry it
    grep -lsxF -z -f <(printf '%s\n' "ONDRELLE_TEST_MARK=$1") /proc/[0-9]*/environ | cut -d/ -f3 || true
}
early=(gone-1 gone-2 gone-3 0.05 0.1 0.2)
for t in "${early[@]}"; do
    if [[ $t == gone-* ]]; then
        owner=$(bash -c 'true & echo $!; wait')
    else
        owner=$(bash -c '(sleep "$1") </dev/null >/dev/null 2>&1 & echo $!' _ "$t")
    fi
    ONDRELLE_TEST_MARK="early-$t-$$" "$harness" up "$base/early-$t" --owner "$owner" --remove >/dev/null 2>&1 &
done
wait
for t in "${early[@]}"; do
    for ((i = 0; i < 100; i++)); do
        [[ -z $(marked "early-$t-$$") && ! -e $base/early-$t ]] && break
        sleep 0.1
    done
    left=$(marked "early-$t-$$")
    [[ -z $left ]] || fail "early $t: still running: $(ps -o comm= -p "${left//$'\n'/,}" | tr '\n' ' ')"
    [[ ! -e $base/early-$t ]] || fail "early $t: the session folder is still there"
done

((failures == 0)) && echo "harness cleanup: all passed"
exit $((failures > 0))
