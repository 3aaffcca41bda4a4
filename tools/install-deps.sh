#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that building, running or testing needs, and only
# those that are missing. Usage: tools/install-deps.sh [run|test]
set -euo pipefail

mode=${1:-test}

build_pkgs=(cmake g++ make pkg-config qt6-base-dev qt6-qpa-plugins libgl-dev
            libinput-dev libudev-dev libsystemd-dev libxcb1-dev libxcb-xinput-dev libxcb-xkb-dev libxcb-render0-dev
            libxcb-shape0-dev libxcb-xfixes0-dev libzip-dev zlib1g-dev libpng-dev fonts-dejavu-core
            libcanberra-dev libcanberra-pulse)
test_pkgs=(dpkg-dev faketime libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev
           xvfb xauth xdotool xinput x11-utils xcompmgr desktop-file-utils appstream
           shared-mime-info xdg-utils libfile-mimeinfo-perl lintian devscripts python3
           pulseaudio pulseaudio-utils qt6-multimedia-dev sox
           weston xwayland x11-xserver-utils fonts-noto-cjk openbox qt6-translations-l10n
           libxml2-utils polkitd pkexec trayer dbus-daemon imagemagick picom)

pkgs=("${build_pkgs[@]}")
[ "$mode" = test ] && pkgs+=("${test_pkgs[@]}")

missing=()
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing Debian packages: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "error: these packages are missing and I cannot install them without root (no sudo):" >&2
    echo "  ${missing[*]}" >&2
    echo "Install them with: apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

export DEBIAN_FRONTEND=noninteractive
if ! "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
  echo "apt-get install failed; refreshing the package lists and trying once more" >&2
  "${sudo_cmd[@]}" apt-get update || true
  if ! "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; then
    echo "error: could not install: ${missing[*]}" >&2
    echo "Check that apt can reach a Debian 12 mirror, then run this command again." >&2
    exit 1
  fi
fi
