#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Typing cost of two builds of the app, before and after a change: runs alternate between the
# builds (A, B, A, B, ...), each on a fresh Xvfb with a fresh home, so that a machine whose load
# drifts weighs on both alike. Each run starts the app, waits for it to settle, types KEYS keys
# at 10 per second and reads the CPU time of all the app's threads (schedstat) over the typing.
# Prints each run, then per case the medians of both builds and the median of the runs' ratios
# (B / A, each B run against the A run just before it).
# Usage: bench/compare-builds-typing.sh BUILD_A BUILD_B   (build folders holding bin/zorbel-merit)
#   RUNS (pairs, default 7), KEYS (default 100), CASES (default "plain composited"),
#   BENCH_DISPLAY (default :1xx from the process id)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then
  sed -n '3,11p' "$0" | sed 's/^# \{0,1\}//' >&2
  exit 2
fi
a=$1/bin/zorbel-merit
b=$2/bin/zorbel-merit
for app in "$a" "$b"; do
  [ -x "$app" ] || { echo "error: $app is not there (build it first)" >&2; exit 1; }
done
runs=${RUNS:-7}
keys=${KEYS:-100}
cases=${CASES:-plain composited}
display=${BENCH_DISPLAY:-:$(( 150 + $$ % 40 ))}
text=$(head -c "$keys" < /dev/zero | tr '\0' 'a')

cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d", s}'; }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

pids=()
work=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
  [ -n "$work" ] && rm -rf "$work"
  work=
}
trap cleanup EXIT

# One run: prints the app's CPU milliseconds over the typing.
one_run() {
  local app=$1 composited=$2
  trap cleanup EXIT # this runs in a subshell of its own
  work=$(mktemp -d)
  chmod 700 "$work"
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
  export DISPLAY=$display QT_QPA_PLATFORM=xcb
  if [ "$composited" = yes ]; then
    xcompmgr >/dev/null 2>&1 &
    pids+=($!)
    sleep 1
  fi
  HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work \
    "$app" --autostart 2>"$work/app.err" &
  local pid=$!
  pids+=("$pid")
  sleep 3
  local before
  before=$(cpu_ns "$pid")
  xdotool type --delay 200 "$text"
  sleep 0.5 # the last strike ends
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "error: the app ended during the run" >&2
    tail -n 20 "$work/app.err" >&2
    exit 1
  fi
  awk -v d="$(( $(cpu_ns "$pid") - before ))" 'BEGIN {printf "%.1f\n", d / 1e6}'
  cleanup
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for c in $cases; do
  composited=no
  [ "$c" = composited ] && composited=yes
  results=$(mktemp)
  for run in $(seq "$runs"); do
    ms_a=$(one_run "$a" "$composited")
    ms_b=$(one_run "$b" "$composited")
    echo "$ms_a $ms_b" >>"$results"
    echo "$c run $run: A $ms_a ms, B $ms_b ms" >&2
  done
  awk -v name="$c" -v k="$keys" -v n="$runs" \
      -v ma="$(awk '{print $1}' "$results" | median)" -v mb="$(awk '{print $2}' "$results" | median)" \
      -v mr="$(awk '{print $2 / $1}' "$results" | median)" 'BEGIN {
    printf "== %s: %d keys at 10/s, medians of %d runs each\n", name, k, n
    printf "A %.1f ms CPU, B %.1f ms CPU; B / A, median of the pairs: %.2f\n", ma, mb, mr
  }'
  rm -f "$results"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
