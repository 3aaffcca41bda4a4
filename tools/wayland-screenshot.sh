#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes docs/images/wayland.png: the app on a headless weston session, its windows shown through
# Xwayland, with the explanation of input access that a manual launch shows there.
# Usage: tools/wayland-screenshot.sh BUILD_DIR (a build with bin/zorbel-merit).
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR}
repo=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
weston_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/runtime" "$work/home"
mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix 2>/dev/null || true
socket="zm-shot-$$"
# --debug lets weston-screenshooter take the picture; pixman draws it without a GPU.
XDG_RUNTIME_DIR="$work/runtime" weston --backend=headless-backend.so --use-pixman --debug --xwayland \
  --width=800 --height=500 --socket="$socket" --log="$work/weston.log" &
weston_pid=$!
for _ in $(seq 100); do
  display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$work/weston.log" 2>/dev/null | head -n1)
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "${display:-}" ] || { echo "weston opened no Xwayland display" >&2; cat "$work/weston.log" >&2; exit 1; }

HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY="$socket" DISPLAY="$display" XDG_SESSION_TYPE=wayland \
  ZORBEL_UI_LANGUAGE=en "$build/bin/zorbel-merit" &
app_pid=$!
for _ in $(seq 100); do
  windows=$(DISPLAY="$display" xdotool search --onlyvisible --name '^Zorbel Merit$' 2>/dev/null | wc -l)
  [ "$windows" -ge 2 ] && break # the window and the explanation
  sleep 0.1
done
sleep "${ZM_SHOT_WAIT:-2}" # the first frames, and weston's panel
(cd "$work" && XDG_RUNTIME_DIR="$work/runtime" WAYLAND_DISPLAY="$socket" weston-screenshooter)
shot=$(ls "$work"/wayland-screenshot-*.png | head -n1)
cp "$shot" "$repo/docs/images/wayland.png"
echo "wrote docs/images/wayland.png"
