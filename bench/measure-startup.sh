#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# App start-up with no pack and with twenty worst-case packs installed (each seven images of
# 2048 x 2048 pixels), measured on the whole process under Xvfb: the time from starting
# zorbel-merit to its main window being mapped, the median of RUNS runs per case.
# Cases: none (no pack), twenty (the woodfish selected), twenty-one-shown (one of the twenty
# selected, so its images are decoded at start-up). For the last, a build that shows a pack
# after its window (it logs "appearance pack ... shown") is also timed until the pack shows.
# Usage: bench/measure-startup.sh [BUILD_DIR]   (default build-release; built if missing)
# Env: RUNS (default 7), DISPLAY_NUMBER (default 150 + PID % 50), PACK_WRITER (the bench_merit
# that writes the worst-case packs; default BUILD_DIR's, so that an older build can be timed).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
runs=${RUNS:-7}
if [ ! -x "$build/bin/zorbel-merit" ] || [ ! -x "$build/bench/bench_merit" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target zorbel-merit bench_merit zm_resources
fi

work=$(mktemp -d)
display=:${DISPLAY_NUMBER:-$(( 150 + $$ % 50 ))}
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display QT_QPA_PLATFORM=xcb
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

mkdir -p "$work/none" "$work/twenty"
"${PACK_WRITER:-$build/bench/bench_merit}" --write-worst-packs "$work/twenty" 20

now_ms() { date +%s%3N; }

# One start: a fresh home and runtime directory, the given packs directory and selection.
# Prints the milliseconds until the main window is mapped.
start_once() {
  local packs=$1 selected=$2 home
  home=$(mktemp -d "$work/home.XXXX")
  chmod 700 "$home"
  mkdir -p "$home/config/zorbel-merit"
  printf '{"selectedAppearanceId": "%s"}\n' "$selected" >"$home/config/zorbel-merit/preferences.json"
  local t0 t1
  t0=$(now_ms)
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home \
    ZORBEL_PACK_ROOT=$packs "$build/bin/zorbel-merit" --autostart 2>"$home/stderr" &
  app=$!
  until xdotool search --onlyvisible --name '^Zorbel Merit$' >/dev/null 2>&1; do
    if ! kill -0 "$app" 2>/dev/null; then
      echo "zorbel-merit ended before its window appeared:" >&2
      cat "$home/stderr" >&2
      exit 1
    fi
    sleep 0.005
  done
  t1=$(now_ms)
  local shown=
  if [ "$selected" != builtin.woodfish ] && [ "${wait_shown:-0}" -gt 0 ]; then
    for _ in $(seq $(( wait_shown * 200 ))); do
      if grep -q "appearance pack $selected shown" "$home/stderr"; then shown=$(( $(now_ms) - t0 )); break; fi
      sleep 0.005
    done
  fi
  kill "$app"
  wait "$app" 2>/dev/null || true
  app=
  echo "$(( t1 - t0 )) ${shown:--}"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

measure() {
  local name=$1 packs=$2 selected=$3 times=() shown=() one
  # The first start warms the file cache and finds out whether the build says when a pack shows.
  wait_shown=15
  one=$(start_once "$packs" "$selected")
  [ "${one#* }" = - ] && wait_shown=0 || wait_shown=30
  for _ in $(seq "$runs"); do
    one=$(start_once "$packs" "$selected")
    times+=("${one% *}")
    shown+=("${one#* }")
  done
  printf '%-18s median %5s ms   runs: %s\n' "$name" "$(printf '%s\n' "${times[@]}" | median)" "${times[*]}"
  if [ "$wait_shown" -gt 0 ]; then
    printf '%-18s median %5s ms   runs: %s\n' "  pack shown" "$(printf '%s\n' "${shown[@]}" | median)" "${shown[*]}"
  fi
}

echo "== start-up to the main window mapped ($runs runs each, Xvfb $display, load $(cut -d' ' -f1-3 /proc/loadavg))"
measure none "$work/none" builtin.woodfish
measure twenty "$work/twenty" builtin.woodfish
measure twenty-one-shown "$work/twenty" worst7
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
