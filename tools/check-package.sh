#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package and checks it: lintian, the hardening of every program, the
# input helper's polkit action, the desktop entry, the AppStream metadata, the .zbxpack file
# type. In CI (CI=true) or when
# asked (ZM_PACKAGE_INSTALL=1), as root, it also installs the package, starts the installed
# app under Xvfb and removes the package again; a copy that was installed before the run
# is never replaced or removed.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=${PACKAGE_BUILD:-build-package}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=OFF \
  -DZM_SOURCE_TREE_RESOURCES=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j"$jobs"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/zorbel-merit_*.deb)
echo "package: $deb"
dpkg-deb -f "$deb" Depends

# lintian in its strictest reading: any error or warning fails (overrides, if ever needed,
# carry a reason each).
if ! lintian_out=$(lintian --fail-on error,warning -EvIL +pedantic "$deb" 2>&1); then
  printf '%s\n' "$lintian_out" >&2
  echo "lintian found errors or warnings" >&2
  exit 1
fi
printf '%s\n' "$lintian_out" | grep -v 'running with root privileges' || true

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dpkg-deb -x "$deb" "$stage"
desktop-file-validate "$stage/usr/share/applications/org.zorbel.Merit.desktop"
appstreamcli validate --no-net "$stage/usr/share/metainfo/org.zorbel.Merit.metainfo.xml"
update-mime-database "$stage/usr/share/mime"
type=$(XDG_DATA_DIRS="$stage/usr/share:/usr/share" XDG_DATA_HOME="$stage/none" \
  xdg-mime query filetype resources/sample-packs/sample.bell.zbxpack)
echo "sample.bell.zbxpack: $type"
[ "$type" = "application/x-zorbel-merit-pack" ]
for size in 16 32 48 64 128 256; do
  [ -f "$stage/usr/share/icons/hicolor/${size}x${size}/apps/org.zorbel.Merit.png" ]
done
# The tray icon's own pictures beside the app's other files.
for size in 16 32 48 64; do
  [ -f "$stage/usr/share/zorbel-merit/desktop/icon-${size}.png" ]
done
# The input helper and its polkit action: the action is valid and runs exactly the helper
# that the package installs.
helper=/usr/libexec/zorbel-merit/zorbel-input-helper
[ -x "$stage$helper" ]
tests/check-polkit-policy.sh "$stage/usr/share/polkit-1/actions/org.zorbel.Merit.input-helper.policy" "$helper"
# The app starts that very path (a Qt string literal: UTF-16).
strings -el "$stage/usr/bin/zorbel-merit" | grep -x "$helper" >/dev/null
# Stack protector, fortified functions, full RELRO and bind-now in every program (the helper
# runs as root). Fortified functions are reported as unknown when a program has nothing to
# fortify, so only a missing protection fails.
for program in "$stage/usr/bin/zorbel-merit" "$stage/usr/bin/zorbel-pack" "$stage$helper"; do
  hardening-check --nocfprotection "$program"
done
# Nothing of the build machine's source tree is baked into the programs.
if grep -q "$(pwd)/resources" "$stage/usr/bin/zorbel-merit" "$stage/usr/bin/zorbel-pack" "$stage$helper"; then
  echo "a program refers to the source tree $(pwd)" >&2
  exit 1
fi

if [ "${CI:-}" != true ] && [ "${ZM_PACKAGE_INSTALL:-}" != 1 ]; then
  echo "package install check skipped (it runs in CI, or with ZM_PACKAGE_INSTALL=1)"
  exit 0
fi
if [ "$(id -u)" -ne 0 ] || [ -n "${ZM_SKIP_PACKAGE_INSTALL:-}" ]; then
  echo "package install check skipped (needs root)"
  exit 0
fi
if dpkg-query -W -f='${Status}' zorbel-merit 2>/dev/null | grep -q 'ok installed'; then
  echo "package install check skipped: zorbel-merit is already installed here and is left as it is"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive
apt-get install -y --no-install-recommends "./$deb" >/dev/null
home=$(mktemp -d)
display=:$(( 200 + $$ % 50 ))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
cleanup() {
  kill "$app" "$xvfb" 2>/dev/null || true
  rm -rf "$home" "$stage"
  apt-get remove -y zorbel-merit >/dev/null 2>&1 || true
}
app=
trap cleanup EXIT
sleep 1
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home \
  DISPLAY=$display QT_QPA_PLATFORM=xcb /usr/bin/zorbel-merit --autostart --diagnostics 2>"$home/err" &
app=$!
for _ in $(seq 50); do
  grep -q "tap_create=success" "$home/err" 2>/dev/null && break
  sleep 0.2
done
grep -q "tap_create=success" "$home/err"
DISPLAY=$display xdotool search --sync --onlyvisible --name '^Zorbel Merit$' >/dev/null
[ -f "$home/.config/autostart/org.zorbel.Merit.autostart.desktop" ]
grep -q '^Exec="/usr/bin/zorbel-merit" --autostart$' "$home/.config/autostart/org.zorbel.Merit.autostart.desktop"
[ "$(xdg-mime query filetype resources/sample-packs/sample.lantern.zbxpack)" = "application/x-zorbel-merit-pack" ]
[ "$(/usr/bin/zorbel-merit --version)" = "zorbel-merit 0.7.0" ]
kill -TERM "$app"
wait "$app"
echo "installed package: started under Xvfb, counting source up, window shown, autostart entry written"
