# Sourced by scripts/test.sh, scripts/package.sh and scripts/fuzz.sh: how
# each of the project's three build trees is configured, in one place, so
# that every script that builds a tree builds the same one.
#
#   release  ${BUILD_DIR:-build}            g++ with Debian's build flags
#            (dpkg-buildflags, hardening=+all), the tests and the
#            benchmarks. Its tests test the very binaries that
#            scripts/package.sh then packages.
#   asan     ${ASAN_BUILD_DIR:-build-asan}  clang at -O1 with
#            AddressSanitizer + UndefinedBehaviorSanitizer, the tests, and
#            the libFuzzer targets (the core carries the fuzzer's coverage
#            instrumentation; the tests link it all the same).
#   tsan     ${TSAN_BUILD_DIR:-build-tsan}  g++ at -O1 with ThreadSanitizer,
#            only the tests that run threads (tests/CMakeLists.txt).
#
# Our own code builds with -Wall -Wextra -Werror in all three. The tests'
# own code, which ships nowhere and mostly waits, is compiled at -O0 (and
# without debug information in the release tree): it compiles in half the
# time, and the code under test keeps its tree's flags.
#
# ccache: one cache for every checkout on this machine. Paths under the
# checkout are hashed relative to it (CCACHE_BASEDIR), the working directory
# is not hashed, and the checkout's own path in Debian's -ffile-prefix-map
# is left out of the hash (the option maps it away from the output anyway),
# so a fresh clone finds what another one compiled.

zp4_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
release_tree=${BUILD_DIR:-build}
asan_tree=${ASAN_BUILD_DIR:-build-asan}
tsan_tree=${TSAN_BUILD_DIR:-build-tsan}

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$zp4_root}
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zp4-ccache}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_IGNOREOPTIONS=${CCACHE_IGNOREOPTIONS:-"-ffile-prefix-map=*"}
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}

# configure_release DIR [cmake args...]
configure_release() {
  local dir=$1; shift
  local cxxflags ldflags
  cxxflags="$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CPPFLAGS) $(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get CXXFLAGS)"
  ldflags=$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get LDFLAGS)
  # CMake's Release flags would add -O3 after Debian's -O2: only NDEBUG.
  cmake -S "$zp4_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
    -DZP4_BUILD_TESTS=ON -DZP4_BUILD_BENCHMARKS=ON -DZP4_TEST_COMPILE_OPTIONS="-O0;-g0;-U_FORTIFY_SOURCE" -DZP4_WERROR=ON "$@"
}

# configure_asan DIR [cmake args...]
configure_asan() {
  local dir=$1; shift
  CC=clang CXX=clang++ cmake -S "$zp4_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O1 -gline-tables-only -DNDEBUG" \
    -DZP4_SANITIZE=address -DZP4_BUILD_FUZZERS=ON -DZP4_BUILD_TESTS=ON -DZP4_BUILD_BENCHMARKS=OFF \
    -DZP4_TEST_COMPILE_OPTIONS=-O0 \
    -DZP4_TEST_TIMEOUT_SCALE=2 -DZP4_WERROR=ON "$@"
}

# configure_tsan DIR [cmake args...]
configure_tsan() {
  local dir=$1; shift
  cmake -S "$zp4_root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" \
    -DZP4_SANITIZE=thread -DZP4_BUILD_TESTS=ON -DZP4_BUILD_BENCHMARKS=OFF \
    -DZP4_TEST_COMPILE_OPTIONS=-O0 \
    -DZP4_TEST_TIMEOUT_SCALE=3 -DZP4_WERROR=ON "$@"
}

# build_tree KIND DIR: configures (when it has not been, or its settings
# changed) and builds the tree.
build_tree() {
  local kind=$1 dir=$2
  "configure_$kind" "$dir" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}

# ---- The Windows tree ------------------------------------------------------
#   windows  ${WIN_BUILD_DIR:-build-win}  MinGW-w64 against a Qt for MinGW
#            (find_qt_mingw), the tests (run under Wine) and the benchmarks;
#            scripts/build-windows.sh makes the installer from it.
win_tree=${WIN_BUILD_DIR:-build-win}

# find_qt_mingw: prints the prefix of the Qt for MinGW to build against (a
# folder holding toolchain-mingw64.cmake), unpacking a tarball first. Looks
# at $ZP4_QT_MINGW (a prefix or a .tar.xz made by scripts/build-qt-mingw.sh),
# then at the usual places. Fails with advice when there is none.
find_qt_mingw() {
  local candidates=() c
  if [[ -n "${ZP4_QT_MINGW:-}" ]]; then
    candidates=("$ZP4_QT_MINGW")
  else
    candidates=("$zp4_root/build-qt-mingw/qt6-mingw.tar.xz" "$zp4_root/../shared/windows/qt6-mingw.tar.xz"
                /opt/qt6-mingw)
  fi
  for c in "${candidates[@]}"; do
    if [[ -f "$c/toolchain-mingw64.cmake" ]]; then
      (cd "$c" && pwd)
      return 0
    fi
    if [[ -f "$c" && "$c" == *.tar.xz ]]; then
      local full sum dest
      full=$(sha256sum "$c" | cut -d' ' -f1)
      if [[ -f "$c.sha256" && "$(cut -d' ' -f1 "$c.sha256")" != "$full" ]]; then
        echo "find_qt_mingw: $c does not match its checksum ($c.sha256)" >&2
        return 1
      fi
      # Unpacked once per tarball content, beside the build trees' cache.
      sum=${full:0:16}
      dest=${XDG_CACHE_HOME:-$HOME/.cache}/zp4-qt-mingw/$sum
      if [[ ! -f "$dest/qt6-mingw/toolchain-mingw64.cmake" ]]; then
        rm -rf "$dest.part" && mkdir -p "$dest.part"
        tar -xJf "$c" -C "$dest.part" && rm -rf "$dest" && mv "$dest.part" "$dest" || return 1
      fi
      echo "$dest/qt6-mingw"
      return 0
    fi
  done
  echo "No Qt for MinGW found (looked at: ${candidates[*]}). Set ZP4_QT_MINGW to a Qt prefix or" \
       "tarball, or make one with scripts/build-qt-mingw.sh (about 25 min on 11 cores)." >&2
  return 1
}

# configure_windows DIR [cmake args...]
configure_windows() {
  local dir=$1; shift
  local qt; qt=$(find_qt_mingw) || return 1
  cmake -S "$zp4_root" -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$qt/toolchain-mingw64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DZP4_QT_MINGW_PREFIX="$qt" \
    -DZP4_BUILD_TESTS=ON -DZP4_BUILD_BENCHMARKS=ON -DZP4_TEST_COMPILE_OPTIONS="-O0;-g0" \
    -DZP4_TEST_TIMEOUT_SCALE=3 -DZP4_WERROR=ON "$@"
}
