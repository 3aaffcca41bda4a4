#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the knock costs, measured on a release build: two copies of the app run side by side on
# one Xvfb server, one with sound on and one with it off (each with its own home), both playing
# into a PulseAudio server of this script's own with a null sink. xdotool types about 10 keys a
# second for a while; both copies see the same keys.
#  - CPU time of each copy while typing, and of the sound server;
#  - resident memory of each copy after start and after typing.
# Usage: bench/measure-sound.sh [BUILD_DIR]   (default build-release; built if missing)
#        MEASURE_SECONDS=60 by default.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
seconds=${MEASURE_SECONDS:-60}
if [ ! -x "$build/bin/zorbel-merit" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" -j"$(nproc)" --target zorbel-merit zm_resources
fi

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
display=:$(( 150 + $$ % 50 ))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)

mkdir -p "$work/pulse"
chmod 700 "$work/pulse"
cat >"$work/server.pa" <<PA
load-module module-null-sink sink_name=bench_null rate=48000 channels=2
load-module module-native-protocol-unix socket=$work/pulse/native auth-anonymous=1
set-default-sink bench_null
PA
HOME=$work/pulse XDG_RUNTIME_DIR=$work/pulse XDG_CONFIG_HOME=$work/pulse \
  pulseaudio -n --daemonize=no --system=no --exit-idle-time=-1 --use-pid-file=no \
  -F "$work/server.pa" >/dev/null 2>&1 &
pa=$!
pids+=("$pa")
export PULSE_SERVER=unix:$work/pulse/native
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
# The sink runs as with a sound card: a silent stream keeps it clocked.
pacat --playback --raw --format=s16le --rate=48000 --channels=2 --latency-msec=10 /dev/zero &
pids+=($!)
sleep 1

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss_kib() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
hz=$(getconf CLK_TCK)

start_app() { # $1: name, $2: true/false for sound
  local home=$work/$1
  mkdir -p "$home/config/zorbel-merit" "$home/run"
  chmod 700 "$home/run"
  printf '{"soundEnabled": %s, "launchAtLoginConfigured": true, "launchAtLoginEnabled": false}\n' "$2" \
    >"$home/config/zorbel-merit/preferences.json"
  DISPLAY=$display QT_QPA_PLATFORM=xcb HOME=$home XDG_CONFIG_HOME=$home/config \
    XDG_DATA_HOME=$home/data XDG_RUNTIME_DIR=$home/run \
    "$build/bin/zorbel-merit" --autostart >/dev/null 2>&1 &
}
start_app on true
on=$!
pids+=("$on")
start_app off false
off=$!
pids+=("$off")
sleep 5

echo "== memory after start"
echo "sound on:  $(rss_kib "$on") KiB"
echo "sound off: $(rss_kib "$off") KiB"

echo "== typing about 10 keys per second for ${seconds} s"
o0=$(cpu_ticks "$on"); f0=$(cpu_ticks "$off"); p0=$(cpu_ticks "$pa")
for _ in $(seq "$seconds"); do
  # xdotool waits half the delay after a press and half after its release: 10 keys a second.
  DISPLAY=$display xdotool type --delay 200 "abcdefghij"
done
o1=$(cpu_ticks "$on"); f1=$(cpu_ticks "$off"); p1=$(cpu_ticks "$pa")
awk -v o="$((o1 - o0))" -v f="$((f1 - f0))" -v p="$((p1 - p0))" -v hz="$hz" -v k="$((seconds * 10))" 'BEGIN {
  printf "CPU, sound on: %.2f s; sound off: %.2f s; sound server: %.2f s (%d keys)\n", o / hz, f / hz, p / hz, k }'
echo "== memory after typing"
echo "sound on:  $(rss_kib "$on") KiB"
echo "sound off: $(rss_kib "$off") KiB"
