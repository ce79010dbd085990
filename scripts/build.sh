#!/usr/bin/env bash
# Configures and builds the release tree (${BUILD_DIR:-build}: Debian's
# build flags, the tests and the benchmarks; scripts/trees.sh). Extra
# arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/trees.sh
configure_release "$release_tree" "$@"
cmake --build "$release_tree" --parallel "$(nproc)"
