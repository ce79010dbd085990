#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. Fails when a test fails.
# Then, unless ZP4_SANITIZERS=0: the whole suite once more built with
# AddressSanitizer + UndefinedBehaviorSanitizer (in ${ASAN_BUILD_DIR:-build-asan}),
# failing on any report, and every fuzz target for ${FUZZ_SECONDS:-20} s.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR=${BUILD_DIR:-build} ./scripts/build.sh
(cd "${BUILD_DIR:-build}" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 900)

if [[ "${ZP4_SANITIZERS:-1}" == 0 ]]; then
  exit 0
fi

echo "== sanitizer build: all tests under ASan + UBSan"
BUILD_DIR=${ASAN_BUILD_DIR:-build-asan} ./scripts/build.sh -DZP4_SANITIZE=ON
# A report ends the test with a failure; leaks are reports too. The
# suppressions cover leaks inside system libraries only (see the file).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0
(cd "${ASAN_BUILD_DIR:-build-asan}" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --parallel "$(nproc)" --timeout 900)

echo "== fuzzing: ${FUZZ_SECONDS:-20} s per target"
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS
./scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
