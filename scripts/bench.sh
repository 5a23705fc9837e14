#!/usr/bin/env bash
# Builds the benchmarks (build-bench, -DONDRELLE_BENCH=ON) and runs them all:
# the in-process ones (Google Benchmark), then the live figures of the
# program under a private X display and sound server fed a test signal.
# Results go to build-bench/bench-results/; the summary is printed.
#   RUNS=N     live runs of each kind (default 3; medians are reported)
#   SECONDS_LIVE=S   length of each live measurement (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${RUNS:-3}
secs=${SECONDS_LIVE:-30}
jobs=${JOBS:-6}
out=$root/build-bench/bench-results
H=$root/scripts/e2e/harness.sh

scripts/install-deps.sh --bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DONDRELLE_BENCH=ON >/dev/null
cmake --build build-bench -j"$jobs" --target ondrelle render_bench process_block_bench live_probe
rm -rf "$out"
mkdir -p "$out"

{
  echo "date $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  echo "cpu $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//') x $(nproc)"
  echo "kernel $(uname -r)"
  echo "load_before $(cut -d' ' -f1-3 /proc/loadavg)"
} >"$out/machine.txt"

echo "== in-process benchmarks"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
for b in render_bench process_block_bench; do
  build-bench/bench/$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$b.json" --benchmark_out_format=json | tee "$out/$b.txt"
done
unset QT_QPA_PLATFORM

echo "== live: $runs runs of $secs s each, shipped program and probe"
session=$(mktemp -d)
"$H" up "$session" --wm --remove >/dev/null
trap '"$H" down "$session" >/dev/null 2>&1 || true' EXIT
"$H" play "$session" sine 6000 4500 100 147
# The sound server's first record stream is slow to get going (about a
# second); a desktop's server has long been running, so warm it up once.
(set +u -a; source "$session/env"; arecord -q -D default -f S16_LE -r 44100 -c 2 -s 4410 /dev/null)

ticks=$(getconf CLK_TCK)
cpu_ticks() { local s; s=$(cat "/proc/$1/stat"); s=${s##*) }; set -- $s; echo $((${12} + ${13})); }  # utime + stime
# Run time of each thread in ns (schedstat), named: the main thread is "gui",
# the program's other unnamed thread the renderer; the wave-input layer's
# service thread is "wavein", libpulse's "threaded-ml".
thread_ns() {
  local t name
  for t in /proc/"$1"/task/*; do
    name=$(tr ' ' _ <"$t/comm")
    if [[ ${t##*/} == "$1" ]]; then name=gui; elif [[ $name == ondrelle ]]; then name=renderer; fi
    echo "$name $(cut -d' ' -f1 "$t/schedstat")"
  done | sort
}

for ((r = 1; r <= runs; r++)); do
  # The shipped program, measured from outside.
  "$H" start "$session" "$root/build-bench/ondrelle" >/dev/null
  pid=$(cat "$session/program.pid")
  sleep 3
  c0=$(cpu_ticks "$pid"); t0=$(date +%s%N); thread_ns "$pid" >"$out/threads0.txt"
  sleep "$secs"
  c1=$(cpu_ticks "$pid"); t1=$(date +%s%N); thread_ns "$pid" >"$out/threads1.txt"
  hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$pid/status")
  "$H" close "$session" >/dev/null
  "$H" wait "$session" 10 >/dev/null
  awk -v c=$((c1 - c0)) -v hz="$ticks" -v t=$((t1 - t0)) -v m="$hwm" \
    'BEGIN {printf "cpu_percent_of_one_core %.3f\nvm_hwm_mb %.1f\n", 100 * c / hz / (t / 1e9), m / 1024}' \
    >"$out/shipped.$r.txt"
  join "$out/threads0.txt" "$out/threads1.txt" |
    awk -v t=$((t1 - t0)) '{printf "thread_%s_percent %.3f\n", $1, 100 * ($3 - $2) / t}' >>"$out/shipped.$r.txt"

  # The probe: the same units with observers.
  ONDRELLE_PROBE_OUT="$out/probe.$r.txt" ONDRELLE_PROBE_T0=$(date +%s%N) \
    "$H" start "$session" "$root/build-bench/bench/live_probe" >/dev/null
  sleep $((secs + 3))
  "$H" close "$session" >/dev/null
  "$H" wait "$session" 10 >/dev/null
  echo "run $r: $(tr '\n' ' ' <"$out/shipped.$r.txt")"
  echo "       $(tr '\n' ' ' <"$out/probe.$r.txt")"
done
echo "load_after $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/machine.txt"

# Medians over the runs.
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
{
  cat "$out/machine.txt"
  for k in cpu_percent_of_one_core vm_hwm_mb $(awk '$1 ~ /^thread_/ {print $1}' "$out/shipped.1.txt"); do
    echo "$k $(cat "$out"/shipped.*.txt | awk -v k=$k '$1 == k {print $2}' | median)"
  done
  for k in blocks pictures shown blocks_per_s start_to_first_picture_ms main_to_first_picture_ms; do
    echo "$k $(cat "$out"/probe.*.txt | awk -v k=$k '$1 == k {print $2}' | median)"
  done
  echo "dropped $(cat "$out"/probe.*.txt | awk '$1 == "blocks" {b += $2} $1 == "pictures" {p += $2} END {print b - p}') (all runs; the stop's handed-back block counts as one per run)"
  echo "process_block_us_p50 $(cat "$out"/probe.*.txt | awk '$1 == "process_block_us" {print $3}' | median)"
  echo "block_to_window_ms_p99 $(cat "$out"/probe.*.txt | awk '$1 == "block_to_window_ms" {print $5}' | median)"
} | tee "$out/summary.txt"
