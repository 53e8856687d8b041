#!/usr/bin/env bash
# Installs whatever the build and the tests need and is not installed yet.
#   scripts/setup.sh [PACKAGE...]   the named Debian packages as well (for a
#                                   benchmark's own needs)
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libqt6svg6
  libssl-dev
  libsqlite3-dev sqlite3 curl
  libdbd-xbase-perl
  xdg-utils
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  if ! $sudo apt-get install -y --no-install-recommends --no-upgrade "${missing[@]}"; then
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends --no-upgrade "${missing[@]}"
  fi
fi
