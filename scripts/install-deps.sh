#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian machine (as root),
# plus any packages named as arguments (the package and GUI check scripts
# bring their own tools this way).
set -euo pipefail
pkgs=(cmake ninja-build g++ ccache pkg-config dpkg-dev qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev
      libgl-dev fonts-noto-cjk fonts-ipafont-mincho qt6-translations-l10n srecord clang libclang-rt-14-dev libasan8 libubsan1 libtsan2 util-linux iproute2
      libqt6sql6-sqlite libqt6sql6-psql postgresql "$@")
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
