#!/usr/bin/env bash
# Installs what is missing, builds Korim and starts it with the given arguments.
# The program runs in the build folder, where its catalogues (Langs/) are
# built and where it keeps its folders (logs/, memcards/, sstates/); its
# configuration file lies beside it in inis/korim.ini.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
KORIM_TARGET=korim scripts/build.sh
cd "${KORIM_BUILD_DIR:-build}"
exec ./korim "$@"
