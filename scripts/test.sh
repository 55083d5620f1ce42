#!/usr/bin/env bash
# Installs what is missing, builds Korim and its tests, and runs them.
# Extra arguments go to CMake (for example -DKORIM_SANITIZE=ON with KORIM_BUILD_DIR=build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh "$@"
cd "${KORIM_BUILD_DIR:-build}"
exec ctest --output-on-failure -j "$(nproc)"
