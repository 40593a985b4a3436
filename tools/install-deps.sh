#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Zelk4 need, when missing.
set -euo pipefail
packages=(cmake ninja-build g++ clang pkg-config libsdl2-dev libpng-dev zlib1g-dev libzip-dev
          libtinyxml2-dev libgtest-dev libgmock-dev libbenchmark-dev python3 xvfb xdotool x11-apps
          x11-utils xfonts-base imagemagick ffmpeg openbox)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
log="$(mktemp)"
if ! { $sudo apt-get update -qq && $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log"
  echo "Installing packages failed" >&2
  exit 1
fi
rm -f "$log"
