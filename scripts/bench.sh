#!/usr/bin/env bash
# Builds the benchmarks (build-bench, -DONDRELLE_BENCH=ON) and runs them all:
# the in-process ones (Google Benchmark), then the live figures on a private
# X display (Xvfb with openbox) and a private sound server of the machine's
# kind (PipeWire or PulseAudio), fed the demo's signal. Each live run
# measures, in the same session, one after another:
#   feed     the signal playing alone: the X server and the sound server
#   capture  arecord at a period of one block: the floor under capturing
#            through ALSA
#   stream   on PipeWire, a bare stream at a latency of one block
#            (bench/capture_floor): the floor under capturing from PipeWire
#            itself, as the program does where ALSA's default is PipeWire's
#   floor    a picture's changed pixels put on X once a block period, and
#            nothing else (bench/picture_floor): the X server's floor
#            under pictures
#   program  the shipped program, and the X and sound servers beside it
#   minimised  the same with its window minimised
#   peer     xoscope on the same display, server and signal, likewise
#   probe    the program's units with observers: pictures, latencies, bytes
# and, once after the runs, the program pinned to one processor, idle
# between blocks and kept busy, to show what waking from idle costs.
# CPU is run time from /proc/*/task/*/schedstat, as % of one core.
# Results go to build-bench/bench-results/; the summary is printed.
#   RUNS=N            live runs (default 3; medians are reported, with the
#                     range over the runs)
#   SECONDS_LIVE=S    length of each live measurement (default 30)
#   ROUTE=pulse       reach the sound server through ALSA's pulse plugin
#                     (default: as the desktop routes it)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
runs=${RUNS:-3}
secs=${SECONDS_LIVE:-30}
jobs=${JOBS:-6}
out=$root/build-bench/bench-results
H=$root/scripts/e2e/harness.sh

scripts/install-deps.sh --bench
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DONDRELLE_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j"$jobs" --target ondrelle render_bench process_block_bench live_probe picture_floor \
  capture_floor
rm -rf "$out"
mkdir -p "$out"

{
  echo "date $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  echo "cpu $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//') x $(nproc)"
  echo "kernel $(uname -r)"
  echo "sound_server $("$H" kind), route ${ROUTE:-desktop}"
  echo "load_before $(cut -d' ' -f1-3 /proc/loadavg)"
} >"$out/machine.txt"

echo "== in-process benchmarks"
export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR
XDG_RUNTIME_DIR=$(mktemp -d)
# Whatever this script started, and its folders, go when it ends.
session='' spinner=''
cleanup() {
  [[ -z $spinner ]] || kill "$spinner" 2>/dev/null || true
  [[ -z $session ]] || "$H" down "$session" >/dev/null 2>&1 || true
  rm -rf "$XDG_RUNTIME_DIR" ${session:+"$session"}
}
trap cleanup EXIT
for b in render_bench process_block_bench; do
  build-bench/bench/$b --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$out/$b.json" --benchmark_out_format=json | tee "$out/$b.txt"
done
unset QT_QPA_PLATFORM

# --- measuring ---------------------------------------------------------------

# Run time in ns of each thread of a process, a "tid ns" line each.
run_ns() {
  local t v
  for t in /proc/"$1"/task/*; do
    read -r v _ <"$t/schedstat" 2>/dev/null && echo "${t##*/} $v"
  done
  return 0  # a thread that ended while read is left out
}
# What a process ran between two of those lists, in ns. A thread that ended
# in between is left out: its run time went with it, and subtracting its
# earlier total made the figure less than the process ran, even negative.
# One that began in between counts whole.
ran_ns() {
  awk 'NR == FNR {was[$1] = $2; next} {s += $2 - ($1 in was ? was[$1] : 0)} END {print s + 0}' \
    <(printf '%s\n' "$1") <(printf '%s\n' "$2")
}
# Run time in ns of each thread of the program, by what it is: the main
# thread is the window (GUI) thread; TThread's are the renderer; the
# wave-input layer's is "wavein"; the rest keep their names (the sound
# server's client library, Qt's).
thread_ns() {
  local t name
  for t in /proc/"$1"/task/*; do
    # A thread that ends while read is left out, as in ran_ns.
    name=$(tr ' ' _ <"$t/comm" 2>/dev/null) || continue
    ns=$(cut -d' ' -f1 "$t/schedstat" 2>/dev/null) || continue
    if [[ ${t##*/} == "$1" ]]; then name=gui; elif [[ $name == TThread ]]; then name=renderer; fi
    echo "$name $ns"
  done | awk '{ns[$1] += $2} END {for (n in ns) print n, ns[n]}' | sort
}
# The session's processes worth measuring (those alive), as name=pid.
session_pids() {
  local f
  for f in "$session"/pid/*; do
    [[ -d /proc/$(cut -d' ' -f1 "$f") ]] || continue
    case ${f##*/} in
      xvfb) echo "x_server=$(cut -d' ' -f1 "$f")" ;;
      wm) echo "window_manager=$(cut -d' ' -f1 "$f")" ;;
      sound-bus) echo "sound_bus=$(cut -d' ' -f1 "$f")" ;;
      sound-*) echo "sound_${f##*/sound-}=$(cut -d' ' -f1 "$f")" ;;
      player | feeder) echo "feed_${f##*/}=$(cut -d' ' -f1 "$f")" ;;
      program) echo "measured=$(cut -d' ' -f1 "$f")" ;;
    esac
  done | tr - _
}
# The machine's steal time so far, in clock ticks: what the virtual
# machine's host took from its processors for others.
steal_ticks() { awk '$1 == "cpu" {print $9}' /proc/stat; }
# steal_since TICKS NS: the steal time since then, as % of one processor.
steal_since() {
  awk -v d=$(($(steal_ticks) - $1)) -v hz="$(getconf CLK_TCK)" -v t=$(($(date +%s%N) - $2)) \
    'BEGIN {printf "machine_steal %.3f\n", 100 * d / hz / (t / 1e9)}'
}
# measure FILE: the CPU of each of the session's processes over $secs, one
# "name percent" line each, and the totals: the sound server's processes
# together, and X plus sound; and the machine's steal time meanwhile, as %
# of one processor.
measure() {
  local file=$1 p name pid t0 t1 s0 steal
  local -a pairs before
  mapfile -t pairs < <(session_pids)
  for p in "${pairs[@]}"; do before+=("$(run_ns "${p#*=}")"); done
  s0=$(steal_ticks)
  t0=$(date +%s%N)
  sleep "$secs"
  t1=$(date +%s%N)
  steal=$(steal_since "$s0" "$t0")
  : >"$file"
  local i=0
  for p in "${pairs[@]}"; do
    name=${p%%=*} pid=${p#*=}
    awk -v n="$name" -v ns="$(ran_ns "${before[$i]}" "$(run_ns "$pid")")" -v t=$((t1 - t0)) \
      'BEGIN {printf "%s %.3f\n", n, 100 * ns / t}' >>"$file"
    i=$((i + 1))
  done
  awk '$1 ~ /^sound_/ {s += $2} $1 == "x_server" {x = $2}
       END {printf "sound_servers %.3f\nx_and_sound_servers %.3f\n", s, s + x}' "$file" >>"$file.sum"
  cat "$file.sum" >>"$file"
  rm -f "$file.sum"
  echo "$steal" >>"$file"
}

# measure_program PID FILE: measure FILE, and the program's threads by
# what they are.
measure_program() {
  thread_ns "$1" >"$out/threads0.txt"
  measure "$2"
  thread_ns "$1" >"$out/threads1.txt"
  join "$out/threads0.txt" "$out/threads1.txt" |
    awk -v t=$((secs * 1000000000)) '{printf "thread_%s %.3f\n", $1, 100 * ($3 - $2) / t}' >>"$2"
}

# --- live runs ---------------------------------------------------------------

echo "== live: $runs runs of $secs s each: feed alone, floors, program, minimised, xoscope, probe"
session=$(mktemp -d)
"$H" up "$session" --wm --route "${ROUTE:-desktop}" >/dev/null
"$H" play "$session" demo
# The sound server's first record stream is slow to get going (about a
# second); a desktop's server has long been running, so warm it up once.
(set +u -a; source "$session/env"; arecord -q -D default -f S16_LE -r 44100 -c 2 -s 4410 /dev/null)
peer=$(command -v xoscope || true)
# failed WHAT HOW: stops the run with the session's client's last words.
failed() {
  echo "bench: $1 $2:" >&2
  tail -5 "$session/program.log" >&2
  exit 1
}
# running WHAT: stops the run unless the session's client still runs: the
# figures would be the servers' alone.
running() { ! "$H" wait "$session" 0 >/dev/null || failed "$1" "ended early"; }
# ended_well WHAT SECONDS: waits for the session's client to end, and stops
# the run unless it ended with status 0: its figures would be of a run that
# went wrong.
ended_well() {
  local rc
  rc=$("$H" wait "$session" "$2") || rc="none (still running after $2 s)"
  [[ $rc == 0 ]] || failed "$1" "ended with status $rc"
}
# measure_client FILE COMMAND...: a floor's client started in the session,
# measured once settled, and stopped.
measure_client() {
  local file=$1
  shift
  "$H" start "$session" --no-wait "$@" >/dev/null
  sleep 3
  measure "$file"
  running "${1##*/}"
  "$H" stop "$session"
}
# Where the program records from PipeWire itself, so does the capture floor.
stream_floor=no
[[ $("$H" kind) == pipewire && ${ROUTE:-desktop} == desktop ]] && stream_floor=yes

for ((r = 1; r <= runs; r++)); do
  sleep 2
  measure "$out/feed.$r.txt"

  # The floors: capture alone, through the same ALSA device and period as
  # the program; pictures alone, on the same display.
  measure_client "$out/capture.$r.txt" "$(command -v arecord)" -q -D default -f S16_LE -r 44100 -c 2 \
    --period-size=1024 --buffer-size=8820 -t raw /dev/null
  [[ $stream_floor == no ]] || measure_client "$out/stream.$r.txt" "$root/build-bench/bench/capture_floor" $((secs + 6))
  "$H" start "$session" --no-wait "$root/build-bench/bench/picture_floor" $((secs + 6)) >/dev/null
  sleep 3
  measure "$out/floor.$r.txt"
  ended_well picture_floor 15
  awk '$1 == "bytes_per_picture" {print "x_bytes_per_picture", $2}' "$session/program.log" >>"$out/floor.$r.txt"

  # The shipped program, measured from outside.
  "$H" start "$session" "$root/build-bench/ondrelle" >/dev/null
  pid=$(cat "$session/program.pid")
  sleep 3
  measure_program "$pid" "$out/program.$r.txt"
  awk '/^VmHWM/ {printf "vm_hwm_mb %.1f\n", $2 / 1024}' "/proc/$pid/status" >>"$out/program.$r.txt"
  "$H" minimise "$session"
  sleep 1
  measure_program "$pid" "$out/minimised.$r.txt"
  "$H" close "$session" >/dev/null
  ended_well ondrelle 10

  # The peer, on the same display, server and signal, with a home of the
  # session's (it keeps its settings there).
  if [[ -n $peer ]]; then
    "$H" start "$session" --no-wait --env "HOME=$session/home" "$peer" >/dev/null
    sleep 3
    measure "$out/peer.$r.txt"
    running xoscope
    "$H" stop "$session"
  fi

  # The probe: the same units with observers.
  s0=$(steal_ticks) t0=$(date +%s%N)
  ONDRELLE_PROBE_OUT="$out/probe.$r.txt" ONDRELLE_PROBE_T0=$t0 \
    "$H" start "$session" "$root/build-bench/bench/live_probe" >/dev/null
  sleep $((secs + 3))
  "$H" close "$session" >/dev/null
  ended_well live_probe 10
  steal_since "$s0" "$t0" >>"$out/probe.$r.txt"
  for k in feed capture stream floor program minimised peer probe; do
    [[ -f $out/$k.$r.txt ]] && echo "run $r $k: $(tr '\n' ' ' <"$out/$k.$r.txt")"
  done
done

# Diagnostic, not a target: the program with all its threads on one
# processor, first alone there, then beside a busy loop of the lowest
# priority that keeps that processor from ever going idle. The difference
# is what waking an idle processor costs the program's three wake-ups a
# block.
cpu=$(($(nproc) - 1))
for busy in idle busy; do
  "$H" start "$session" "$root/build-bench/ondrelle" >/dev/null
  pid=$(cat "$session/program.pid")
  sleep 1
  taskset -a -p -c "$cpu" "$pid" >/dev/null
  if [[ $busy == busy ]]; then
    taskset -c "$cpu" nice -n 19 bash -c 'while :; do :; done' &
    spinner=$!
  fi
  sleep 2
  measure_program "$pid" "$out/pinned-$busy.txt"
  if [[ -n $spinner ]]; then
    kill "$spinner"
    wait "$spinner" 2>/dev/null || true
    spinner=
  fi
  "$H" close "$session" >/dev/null
  ended_well ondrelle 10
  echo "pinned, processor $busy: $(tr '\n' ' ' <"$out/pinned-$busy.txt")"
done
echo "load_after $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/machine.txt"

# --- summary: medians over the runs, and their spread ------------------------

# The median of the values read (of an even count, the mean of the middle
# two), then their range where they differ.
median() {
  sort -g | awk '{v[NR] = $1}
    END {if (NR) printf "%s%s\n", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2, v[1] == v[NR] ? "" : " (" v[1] " to " v[NR] ")"}'
}
values() { cat "$out"/"$1".*.txt 2>/dev/null | awk -v k="$2" '$1 == k {print $2}'; }
# What a measured process and the X and sound servers beside it cost together.
with_servers() { awk '$1 == "measured" {m = $2} $1 == "x_and_sound_servers" {s = $2} END {print m + s}' "$1"; }
{
  cat "$out/machine.txt"
  for f in program minimised feed capture stream floor peer; do
    [[ -f $out/$f.1.txt ]] || continue
    for k in $(awk '{print $1}' "$out/$f.1.txt"); do
      echo "$f.$k $(values "$f" "$k" | median)"
    done
  done
  # Per run: program plus servers, above the feed alone, and against the peer.
  for ((r = 1; r <= runs; r++)); do
    f=$(awk '$1 == "x_and_sound_servers" {print $2}' "$out/feed.$r.txt")
    p=$(with_servers "$out/program.$r.txt")
    echo "$r $f $p" >>"$out/totals.txt"
    # The floors: capture with its servers, by the program's route, and
    # the X server's share of the pictures' requests (the picture client's
    # own cost is not one: the program's renderer pays less for its
    # wake-ups and flushes).
    c=$(with_servers "$out/capture.$r.txt")
    [[ ! -f $out/stream.$r.txt ]] || c=$(with_servers "$out/stream.$r.txt")
    g=$(awk '$1 == "x_server" {print $2}' "$out/floor.$r.txt")
    echo "$r $f $c $g" >>"$out/floors.txt"
    if [[ -f $out/peer.$r.txt ]]; then
      q=$(with_servers "$out/peer.$r.txt")
      echo "$r $q" >>"$out/peer-totals.txt"
    fi
  done
  echo "program_x_sound_servers $(awk '{print $3}' "$out/totals.txt" | median)"
  echo "program_x_sound_servers_above_feed $(awk '{print $3 - $2}' "$out/totals.txt" | median)"
  echo "floors_above_feed $(awk '{print $3 - $2 + $4}' "$out/floors.txt" | median) (capture with its servers above the feed, and the X server's share of the pictures)"
  if [[ -f $out/peer-totals.txt ]]; then
    echo "peer_over_floors $(join "$out/floors.txt" "$out/peer-totals.txt" | awk '{printf "%.2f\n", $5 / ($3 + $4)}' | median) (what a program costing no more than the floors would reach)"
    echo "peer_x_sound_servers $(awk '{print $2}' "$out/peer-totals.txt" | median)"
    echo "peer_over_program_with_servers $(join "$out/totals.txt" "$out/peer-totals.txt" | awk '{printf "%.2f\n", $4 / $3}' | median)"
  fi
  for k in blocks pictures shown blocks_per_s start_to_first_picture_ms main_to_first_picture_ms x_bytes_per_picture \
    machine_steal; do
    echo "probe.$k $(values probe "$k" | median)"
  done
  echo "probe.dropped $(cat "$out"/probe.*.txt | awk '$1 == "blocks" {b += $2} $1 == "pictures" {p += $2} END {print b - p}') (all runs)"
  echo "probe.process_block_us_p50 $(cat "$out"/probe.*.txt | awk '$1 == "process_block_us" {print $3}' | median)"
  echo "probe.block_to_window_ms_p99 $(cat "$out"/probe.*.txt | awk '$1 == "block_to_window_ms" {print $5}' | median)"
  echo "probe.filled_to_handed_back_ms_p50 $(cat "$out"/probe.*.txt | awk '$1 == "filled_to_handed_back_ms" {print $3}' | median)"
  echo "probe.filled_to_handed_back_ms_p99 $(cat "$out"/probe.*.txt | awk '$1 == "filled_to_handed_back_ms" {print $5}' | median)"
  echo "probe.held_back_percent $(values probe held_back_percent | median)"
  for k in draw collect flush; do
    echo "probe.picture_cpu_us_$k $(cat "$out"/probe.*.txt | awk -v k=$k '$1 == "picture_cpu_us" {for (i = 2; i < NF; i += 2) if ($i == k) print $(i + 1)}' | median)"
  done
  for busy in idle busy; do
    awk -v b=$busy '$1 == "measured" || $1 == "thread_renderer" {print "pinned_" b "." $1, $2}' "$out/pinned-$busy.txt"
  done
} | tee "$out/summary.txt"
