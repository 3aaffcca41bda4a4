#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Typing cost side by side: the app, the reference program of the same look and cadence
# (bench/ReferenceWindow.cpp) and `xinput test-xi2 --root` all hear the same XTEST keys on one
# Xvfb, first without a compositing manager (the app and the reference then set their window's
# shape) and then under xcompmgr; each case starts the programs afresh. Each run types KEYS
# keys at 10 per second; the figures are the medians over RUNS runs of each process's CPU time
# (all its threads, from schedstat) and of its context switches, per frame presented (frames
# as counted by the reference).
# Usage: bench/compare-typing.sh [BUILD_DIR]   (default build-release; built if missing)
#   RUNS (default 9), KEYS (default 200), BENCH_DISPLAY (default :1xx from the process id),
#   CASES (default "plain composited"), REFERENCE (the reference program; default BUILD_DIR's,
#   so that an older build's app can be measured against this one), OTHER_REFERENCE (another build's reference program,
#   e.g. an older one, measured in the same runs beside the others)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
runs=${RUNS:-9}
keys=${KEYS:-200}
cases=${CASES:-plain composited}
other=${OTHER_REFERENCE:-}
reference=${REFERENCE:-$build/bench/bench_reference_window}
if [ ! -x "$build/bin/zorbel-merit" ] || [ ! -x "$reference" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j2 --target zorbel-merit bench_reference_window zm_resources
fi

work=$(mktemp -d)
display=${BENCH_DISPLAY:-:$(( 100 + $$ % 50 ))}
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
pids=()
stop_programs() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  pids=()
}
trap 'stop_programs; kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=$display QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR=$work

# Nanoseconds on a CPU and context switches, summed over the process's threads.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d", s}'; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s += $2} END {printf "%d", s}'; }
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

text=$(head -c "$keys" < /dev/zero | tr '\0' 'a')

measure_case() {
  local name=$1 home=$work/$1
  mkdir -p "$home/config"
  chmod 700 "$home"
  if [ "$name" = composited ]; then
    xcompmgr >/dev/null 2>&1 &
    pids+=($!)
    sleep 1 # it owns the screen's compositing selection before the programs start
  fi
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data \
    "$build/bin/zorbel-merit" --autostart 2>"$home/app.err" &
  local app=$!; pids+=("$app")
  "$reference" >"$home/reference.out" 2>"$home/reference.err" &
  local ref=$!; pids+=("$ref")
  local old=
  if [ -n "$other" ]; then
    "$other" >"$home/other.out" 2>"$home/other.err" &
    old=$!; pids+=("$old")
  fi
  xinput test-xi2 --root >/dev/null 2>&1 &
  local xi=$!; pids+=("$xi")
  sleep 3

  : >"$home/runs"
  for run in $(seq "$runs"); do
    local a0 r0 x0 o0 as0 rs0 xs0
    a0=$(cpu_ns "$app"); r0=$(cpu_ns "$ref"); x0=$(cpu_ns "$xi"); o0=$([ -n "$old" ] && cpu_ns "$old" || echo 0)
    as0=$(switches "$app"); rs0=$(switches "$ref"); xs0=$(switches "$xi")
    # xdotool waits half the delay after a press and half after its release: 10 keys a second.
    xdotool type --delay 200 "$text"
    sleep 0.5 # the last strike ends
    echo "$(( $(cpu_ns "$app") - a0 )) $(( $(cpu_ns "$ref") - r0 )) $(( $(cpu_ns "$xi") - x0 ))" \
         "$(( $(switches "$app") - as0 )) $(( $(switches "$ref") - rs0 )) $(( $(switches "$xi") - xs0 ))" \
         "$(( $([ -n "$old" ] && cpu_ns "$old" || echo 0) - o0 ))" >>"$home/runs"
    echo "$name run $run: $(tail -1 "$home/runs")" >&2
    for p in "$app" "$ref" "$xi" $old; do
      if ! kill -0 "$p" 2>/dev/null; then
        echo "error: process $p ended during run $run of $name" >&2
        tail -n 20 "$home/app.err" "$home/reference.err" >&2
        exit 1
      fi
    done
  done
  kill -TERM "$ref"; wait "$ref" 2>/dev/null || true
  local frames frames_per_run
  frames=$(sed -n 's/^frames=//p' "$home/reference.out")
  frames_per_run=$(( ${frames:-0} / runs ))
  stop_programs

  col() { awk -v c="$1" '{print $c}' "$home/runs" | median; }
  awk -v a="$(col 1)" -v r="$(col 2)" -v x="$(col 3)" -v ac="$(col 4)" -v rc="$(col 5)" -v xc="$(col 6)" \
      -v o="$(col 7)" -v f="$frames_per_run" -v k="$keys" -v n="$runs" -v name="$name" -v other="$other" 'BEGIN {
    printf "== %s: %d keys at 10/s, medians of %d runs, %d frames per run\n", name, k, n, f
    printf "%-28s %10s %12s %14s\n", "", "CPU ms", "ms/frame", "switches/frame"
    printf "%-28s %10.1f %12.3f %14.2f\n", "zorbel-merit", a / 1e6, a / 1e6 / f, ac / f
    printf "%-28s %10.1f %12.3f %14.2f\n", "reference (bench/)", r / 1e6, r / 1e6 / f, rc / f
    if (other != "")
      printf "%-28s %10.1f %12.3f\n", "other reference", o / 1e6, o / 1e6 / f
    printf "%-28s %10.1f %12.3f %14.2f\n", "xinput test-xi2 --root", x / 1e6, x / 1e6 / f, xc / f
    printf "%s: app / reference: %.2f (at most 1.5); app / xinput: %.2f\n", name, a / r, a / x
    if (other != "")
      printf "%s: reference / other reference: %.2f\n", name, r / o
  }'
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for c in $cases; do measure_case "$c"; done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
