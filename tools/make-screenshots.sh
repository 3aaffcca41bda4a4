#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the pictures in docs/images from the running app in an Xvfb server of its own, with a
# window manager (openbox), a tray (trayer) and a compositor (xcompmgr), the way a desktop shows them; then
# once more the main window without a compositor, where its shaped window lets the desktop
# show through. Rerunnable; it changes nothing but docs/images.
# Usage: tools/make-screenshots.sh [BUILD_DIR]   (default: build-screenshots)
# ZM_TEST_FIRST_DISPLAY picks the first X display number to try.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-screenshots}
for tool in Xvfb openbox xcompmgr xsetroot; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run tools/install-deps.sh test" >&2; exit 1; }
done
fonts=$(fc-list : family)
grep -q -i -e 'Noto Sans CJK' -e 'WenQuanYi' <<<"$fonts" \
  || { echo "missing a CJK font (fonts-noto-cjk): run tools/install-deps.sh test" >&2; exit 1; }
# An existing build directory is used as it is configured.
[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target zorbel-make-screenshots

# The first free display from ZM_TEST_FIRST_DISPLAY (default 250) on.
n=${ZM_TEST_FIRST_DISPLAY:-250}
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
display=:$n
pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
Xvfb "$display" -screen 0 1024x700x24 -nolisten tcp -noreset >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$display openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
# A plain desktop colour, set after the window manager started.
xsetroot -display "$display" -solid '#5f87a6'
# A tray in a panel at the bottom right, for the tray icon's picture.
if command -v trayer >/dev/null; then
  DISPLAY=$display trayer --edge bottom --align right --widthtype request --height 24 >/dev/null 2>&1 &
  pids+=($!)
fi
DISPLAY=$display xcompmgr >/dev/null 2>&1 &
compositor=$!
pids+=($compositor)
sleep 1

export DISPLAY=$display QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=${QT_STYLE_OVERRIDE:-Fusion}
for language in en zh; do
  "$build/zorbel-make-screenshots" "$PWD" docs/images "$language"
done
# The smallest size, from the app itself as it starts with that size stored.
if command -v import >/dev/null; then
  cmake --build "$build" -j2 --target zorbel-merit
  home=$(mktemp -d)
  mkdir -p "$home/config/zorbel-merit"
  echo '{"windowScale": 0.75}' >"$home/config/zorbel-merit/preferences.json"
  HOME=$home XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data ZORBEL_UI_LANGUAGE=en \
    "$build/bin/zorbel-merit" --autostart >/dev/null 2>&1 &
  app=$!
  sleep 3
  # 90 x 94 at the top-right corner, 20 from the right and 10 from the top, with a margin.
  import -display "$display" -window root -crop 122x116+898+0 +repage docs/images/main-window-small.png
  kill "$app"
  wait "$app" || true
  rm -rf "$home"
else
  echo "missing import (imagemagick): main-window-small.png not made" >&2
fi
kill "$compositor"
sleep 1
"$build/zorbel-make-screenshots" "$PWD" docs/images --main-window-only main-window-no-compositor.png
ls -l docs/images
