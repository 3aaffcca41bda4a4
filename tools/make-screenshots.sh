#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the pictures in docs/images with the app's own widgets on Qt's offscreen platform
# (a bare X server has no compositor, so translucent areas would show black there).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh run
# A CJK font, so that the Chinese pictures show their text.
dpkg-query -W -f='${Status}' fonts-wqy-microhei 2>/dev/null | grep -q 'ok installed' \
  || { [ "$(id -u)" -eq 0 ] && apt-get install -y --no-install-recommends fonts-wqy-microhei >/dev/null; } || true
cmake -S . -B build -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target zorbel-make-screenshots
build/zorbel-make-screenshots "$PWD" docs/images
ls docs/images
