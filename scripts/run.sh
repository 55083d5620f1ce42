#!/usr/bin/env bash
# Installs what is missing, builds Korim and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
KORIM_TARGET=korim scripts/build.sh
exec "${KORIM_BUILD_DIR:-build}/korim" "$@"
