#!/usr/bin/env bash
# Builds the Windows program on this Debian machine and its installer:
# MinGW-w64 against a Qt for MinGW (scripts/trees.sh, find_qt_mingw: the
# prefix or tarball in $ZP4_QT_MINGW, or one of the usual places; without
# one, scripts/build-qt-mingw.sh makes it). Then lays the program out as it
# installs (cmake --install), and packs that folder into
#   ${WIN_BUILD_DIR:-build-win}/zp4update-<version>-win64-setup.exe
# with NSIS.
#
#   scripts/build-windows.sh              the programs, tests, benchmarks and installer
#   scripts/build-windows.sh --no-tests   only what ships, and the installer
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nsis wine wine64
. scripts/trees.sh
build=$win_tree
extra=()
if [[ "${1:-}" == --no-tests ]]; then
  extra=(-DZP4_BUILD_TESTS=OFF -DZP4_BUILD_BENCHMARKS=OFF)
fi

echo "== building the Windows tree in $build"
configure_windows "$build" "${extra[@]}" >/dev/null
cmake --build "$build" --parallel "$(nproc)"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
stage=$build/stage/zp4update
echo "== laying out the program in $stage"
rm -rf "$build/stage" && mkdir -p "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null
cp "$build/generated/zp4update.ico" "$build/stage/zp4update.ico"
x86_64-w64-mingw32-strip --strip-unneeded "$stage"/*.exe

# The file lists: what the installer writes, and the uninstaller removes
# exactly that (deepest folders last), so nothing of the user's is touched.
inst=$build/stage/install-files.nsh
uninst=$build/stage/uninstall-files.nsh
: >"$inst"; : >"$uninst"
winpath() { printf '%s' "${1//\//\\}"; }
(cd "$stage" && find . -type d | sort) | while read -r d; do
  d=${d#./}; [[ "$d" == . ]] && d=
  echo "SetOutPath \"\$INSTDIR$([[ -n "$d" ]] && echo "\\$(winpath "$d")")\"" >>"$inst"
  (cd "$stage/${d:-.}" && find . -maxdepth 1 -type f | sort) | while read -r f; do
    f=${f#./}
    echo "File \"$(realpath "$stage/${d:+$d/}$f")\"" >>"$inst"
    echo "Delete \"\$INSTDIR\\$(winpath "${d:+$d/}$f")\"" >>"$uninst"
  done
done
(cd "$stage" && find . -mindepth 1 -type d | sort -r) | while read -r d; do
  echo "RMDir \"\$INSTDIR\\$(winpath "${d#./}")\"" >>"$uninst"
done
size_kb=$(du -sk "$stage" | cut -f1)

out=$build/zp4update-$version-win64-setup.exe
echo "== packing $(basename "$out")"
makensis -V2 -DVERSION="$version" -DSTAGE="$(realpath "$stage")" \
  -DINSTALL_LIST="$(realpath "$inst")" -DUNINSTALL_LIST="$(realpath "$uninst")" \
  -DSIZE_KB="$size_kb" -DOUTFILE="$(realpath -m "$out")" packaging/windows/installer.nsi
ls -la "$out"
