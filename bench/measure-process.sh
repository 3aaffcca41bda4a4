#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole-process measurements of a release build under Xvfb:
#  1. idle: wake-ups (context switches) per second and CPU time of the idle app over 60 s;
#  2. memory: resident set and private memory (Private_Dirty, Anonymous from smaps_rollup)
#     after start, next to an empty Qt window started the same way, and their ratios;
#  3. typing: CPU time of the app while xdotool types about 10 keys per second for a minute,
#     next to `xinput test-xi2 --root` receiving the same events.
# Usage: bench/measure-process.sh [BUILD_DIR]   (default build-release; built if missing)
#   MEASURE_SECONDS (default 60); ONLY=memory (the memory figures alone);
#   DISPLAY_NUMBER or BENCH_DISPLAY (":N"; default :1xx from the process id);
#   BENCH_PREFS: a JSON object the app starts with as its preferences (e.g. '{"fadeOnHover": true}');
#   BENCH_POINTER: x,y where the pointer rests during the idle minute (default: the screen's middle).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
seconds=${MEASURE_SECONDS:-60}
if [ ! -x "$build/bin/zorbel-merit" ] || [ ! -x "$build/bench/bench_empty_window" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target zorbel-merit bench_empty_window zm_resources
fi

work=$(mktemp -d)
display=${BENCH_DISPLAY:-:${DISPLAY_NUMBER:-$(( 150 + $$ % 50 ))}}
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids=($!)
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
export DISPLAY=$display QT_QPA_PLATFORM=xcb HOME=$work XDG_CONFIG_HOME=$work/config \
  XDG_DATA_HOME=$work/data XDG_RUNTIME_DIR=$work
mkdir -p "$work/config/zorbel-merit"
chmod 700 "$work"
[ -n "${BENCH_PREFS:-}" ] && printf '%s\n' "$BENCH_PREFS" >"$work/config/zorbel-merit/preferences.json"

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
switches() { awk '/ctxt_switches/ {s += $2} END {print s}' "/proc/$1/status"; }
rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)

# A program just built has its pages dirty in the page cache until they are written back, and
# they would count as its private dirty memory: written back first.
sync
"$build/bin/zorbel-merit" --autostart 2>/dev/null &
app=$!
pids+=("$app")
"$build/bench/bench_empty_window" 2>/dev/null &
empty=$!
pids+=("$empty")
sleep 5

rollup() { awk -v k="$2:" '$1 == k {print $2}' "/proc/$1/smaps_rollup"; }
echo "== memory after start (KiB; load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%-18s %10s %10s %14s %10s\n' "" RSS Pss Private_Dirty Anonymous
for p in "$app" "$empty"; do
  printf '%-18s %10s %10s %14s %10s\n' "$(cat /proc/$p/comm)" "$(rss_kib "$p")" "$(rollup "$p" Pss)" \
    "$(rollup "$p" Private_Dirty)" "$(rollup "$p" Anonymous)"
done
awk -v ar="$(rss_kib "$app")" -v er="$(rss_kib "$empty")" -v ap="$(rollup "$app" Private_Dirty)" \
    -v ep="$(rollup "$empty" Private_Dirty)" -v aa="$(rollup "$app" Anonymous)" -v ea="$(rollup "$empty" Anonymous)" \
    'BEGIN { printf "app / empty window: RSS %.2f (at most 1.3), Private_Dirty %.2f, Anonymous %.2f\n", ar / er, ap / ep, aa / ea }'
# Where the app's resident memory lies: the largest mappings by file (anonymous ones together).
echo "-- zorbel-merit's largest mappings (KiB): Rss Private_Dirty"
awk '/^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6 ? $6 : "[anonymous]") }
     $1 == "Rss:" { rss[name] += $2 } $1 == "Private_Dirty:" { dirty[name] += $2 }
     END { for (n in rss) printf "%8d %8d %s\n", rss[n], dirty[n], n }' "/proc/$app/smaps" | sort -rn | sed -n "1,${TOP_MAPPINGS:-12}p" # no SIGPIPE
if [ "${ONLY:-}" = memory ]; then
  exit 0
fi
kill "$empty"

pointer=${BENCH_POINTER:-640,400}
xdotool mousemove "${pointer%,*}" "${pointer#*,}"
sleep 1
echo "== idle for ${seconds} s (pointer at $pointer)"
s0=$(switches "$app"); c0=$(cpu_ticks "$app")
sleep "$seconds"
s1=$(switches "$app"); c1=$(cpu_ticks "$app")
awk -v s="$((s1 - s0))" -v t="$seconds" -v c="$((c1 - c0))" -v hz="$hz" \
  'BEGIN { printf "wake-ups: %d in %d s = %.2f per second; CPU: %.2f s\n", s, t, s / t, c / hz }'

echo "== typing about 10 keys per second for ${seconds} s"
xinput test-xi2 --root >/dev/null 2>&1 &
xi=$!
pids+=("$xi")
sleep 1
a0=$(cpu_ticks "$app"); x0=$(cpu_ticks "$xi")
keys=$(( seconds * 10 ))
for _ in $(seq $(( keys / 10 ))); do
  # xdotool waits half the delay after a press and half after its release: 10 keys a second.
  xdotool type --delay 200 "abcdefghij"
done
a1=$(cpu_ticks "$app"); x1=$(cpu_ticks "$xi")
awk -v a="$((a1 - a0))" -v x="$((x1 - x0))" -v hz="$hz" -v k="$keys" 'BEGIN {
  printf "zorbel-merit CPU: %.2f s; xinput test-xi2 --root CPU: %.2f s; ratio %.2f (%d keys)\n",
         a / hz, x / hz, (x > 0 ? a / x : 0), k }'
