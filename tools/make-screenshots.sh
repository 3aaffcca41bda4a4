#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the pictures in docs/images with the app's own widgets in an Xvfb server. Each
# picture is the widget's own rendering (QWidget::grab), not a capture of the screen: a bare
# X server has no compositor, so translucent areas would show black in a capture.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh test
# A CJK font, so that the Chinese pictures show their text.
dpkg-query -W -f='${Status}' fonts-wqy-microhei 2>/dev/null | grep -q 'ok installed' \
  || { [ "$(id -u)" -eq 0 ] && apt-get install -y --no-install-recommends fonts-wqy-microhei >/dev/null; } || true
cmake -S . -B build -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target zorbel-make-screenshots
display=:$(( 250 + $$ % 50 ))
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb build/zorbel-make-screenshots "$PWD" docs/images
ls docs/images
