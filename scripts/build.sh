#!/usr/bin/env bash
# Configures and builds Korim in build/ (or $KORIM_BUILD_DIR) on all cores.
# KORIM_TARGET names one target to build (default: everything).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KORIM_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/i386.cmake "$@" >/dev/null
cmake --build "$build" -j "$(nproc)" ${KORIM_TARGET:+--target "$KORIM_TARGET"}
