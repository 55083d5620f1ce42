#!/usr/bin/env bash
# Installs exactly the Debian packages Korim's build and tests need that are missing.
set -euo pipefail

packages=(
  g++-multilib cmake
  zlib1g-dev:i386 libmpeg2-4-dev:i386 libgtk-3-dev:i386
  libgtest-dev:i386 libgmock-dev:i386 libbenchmark-dev:i386
  librsvg2-common:i386  # the SVG loader GTK draws its check marks and radio dots with
  binutils-mipsel-linux-gnu gettext xvfb xauth
  genisoimage python3
)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Korim needs these packages; as root run:" >&2
  echo "  dpkg --add-architecture i386 && apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
