#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Typing cost side by side: the app, the reference program of the same look and cadence
# (bench/ReferenceWindow.cpp) and `xinput test-xi2 --root` all hear the same XTEST keys, under
# one Xvfb without a compositing manager. Each run types KEYS keys at 10 per second; the figures
# are the medians over RUNS runs of each process's CPU time (all its threads, from schedstat)
# and of its context switches, per frame presented (frames as counted by the reference).
# Usage: bench/compare-typing.sh [BUILD_DIR]   (default build-release; built if missing)
#   RUNS (default 9), KEYS (default 200), BENCH_DISPLAY (default :1xx from the process id)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
runs=${RUNS:-9}
keys=${KEYS:-200}
if [ ! -x "$build/bin/zorbel-merit" ] || [ ! -x "$build/bench/bench_reference_window" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j2 --target zorbel-merit bench_reference_window zm_resources
fi

work=$(mktemp -d)
display=${BENCH_DISPLAY:-:$(( 100 + $$ % 50 ))}
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids=($!)
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
export DISPLAY=$display QT_QPA_PLATFORM=xcb HOME=$work XDG_CONFIG_HOME=$work/config \
  XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work
mkdir -p "$work/config"
chmod 700 "$work"

# Nanoseconds on a CPU and context switches, summed over the process's threads.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d", s}'; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s += $2} END {printf "%d", s}'; }

"$build/bin/zorbel-merit" --autostart 2>"$work/app.err" &
app=$!; pids+=("$app")
"$build/bench/bench_reference_window" >"$work/reference.out" 2>"$work/reference.err" &
ref=$!; pids+=("$ref")
xinput test-xi2 --root >/dev/null 2>&1 &
xi=$!; pids+=("$xi")
sleep 3

text=$(head -c "$keys" < /dev/zero | tr '\0' 'a')
: >"$work/runs"
for run in $(seq "$runs"); do
  a0=$(cpu_ns "$app"); r0=$(cpu_ns "$ref"); x0=$(cpu_ns "$xi")
  as0=$(switches "$app"); rs0=$(switches "$ref"); xs0=$(switches "$xi")
  # xdotool waits half the delay after a press and half after its release: 10 keys a second.
  xdotool type --delay 200 "$text"
  sleep 0.5 # the last strike ends
  echo "$(( $(cpu_ns "$app") - a0 )) $(( $(cpu_ns "$ref") - r0 )) $(( $(cpu_ns "$xi") - x0 ))" \
       "$(( $(switches "$app") - as0 )) $(( $(switches "$ref") - rs0 )) $(( $(switches "$xi") - xs0 ))" >>"$work/runs"
  echo "run $run: $(tail -1 "$work/runs")" >&2
  for p in "$app" "$ref" "$xi"; do
    if ! kill -0 "$p" 2>/dev/null; then
      echo "error: process $p ($(cat /proc/$p/comm 2>/dev/null || echo gone)) ended during run $run" >&2
      tail -n 20 "$work/app.err" "$work/reference.err" >&2
      exit 1
    fi
  done
done
kill -TERM "$ref"; wait "$ref" 2>/dev/null || true
frames=$(sed -n 's/^frames=//p' "$work/reference.out")
frames_per_run=$(( ${frames:-0} / runs ))

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
col() { awk -v c="$1" '{print $c}' "$work/runs" | median; }
app_ns=$(col 1); ref_ns=$(col 2); xi_ns=$(col 3)
app_cs=$(col 4); ref_cs=$(col 5); xi_cs=$(col 6)
awk -v a="$app_ns" -v r="$ref_ns" -v x="$xi_ns" -v ac="$app_cs" -v rc="$ref_cs" -v xc="$xi_cs" \
    -v f="$frames_per_run" -v k="$keys" -v n="$runs" 'BEGIN {
  printf "%d keys at 10/s, medians of %d runs, %d frames per run\n", k, n, f
  printf "%-28s %10s %12s %14s\n", "", "CPU ms", "ms/frame", "switches/frame"
  printf "%-28s %10.1f %12.3f %14.2f\n", "zorbel-merit", a / 1e6, a / 1e6 / f, ac / f
  printf "%-28s %10.1f %12.3f %14.2f\n", "reference (bench/)", r / 1e6, r / 1e6 / f, rc / f
  printf "%-28s %10.1f %12.3f %14.2f\n", "xinput test-xi2 --root", x / 1e6, x / 1e6 / f, xc / f
  printf "app / reference: %.2f (at most 1.3); app / xinput: %.2f (at most 5)\n", a / r, a / x
}'
