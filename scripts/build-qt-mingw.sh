#!/usr/bin/env bash
# Makes the Qt for MinGW that the Windows build needs, from Debian's own
# source packages, so that it is the same Qt version as the host's moc, rcc
# and uic, which the cross build runs:
#   qtbase (Core, Gui, Widgets, Network, Sql, Test, Concurrent, Xml; the
#   windows, offscreen and minimal platform plugins), SQLite linked into
#   Qt's SQLite driver, and libpq (without SSL) for its PostgreSQL driver;
#   plus the MinGW runtime DLLs and a CMake toolchain file.
#
#   scripts/build-qt-mingw.sh [OUT.tar.xz]     as root on Debian 12
#
# OUT defaults to build-qt-mingw/qt6-mingw.tar.xz, where scripts/trees.sh
# looks first. It unpacks to qt6-mingw/. About 25 minutes on 11 cores;
# JOBS=n limits the compile jobs, WORK=dir moves the scratch folder.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build-qt-mingw/qt6-mingw.tar.xz}")
work=$(realpath -m "${WORK:-build-qt-mingw/work}")
jobs=${JOBS:-$(nproc)}
./scripts/install-deps.sh g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 \
  qt6-base-dev qt6-base-dev-tools cmake ninja-build tcl xz-utils dpkg-dev debian-archive-keyring
mkdir -p "$work" "$(dirname "$out")"
cd "$work"

step() { echo "== $*"; }
logged() { # logged NAME COMMAND...: output in NAME.log, shown on failure
  local name=$1; shift
  if ! "$@" >"$work/$name.log" 2>&1; then
    tail -n 40 "$work/$name.log"; echo "$name FAILED (log: $work/$name.log)" >&2; exit 1
  fi
}

# ---- Debian's sources, through this machine's mirror, without changing
# its apt configuration (a private source list and package lists).
step "fetching the source packages"
mirror=$(awk '/^URIs:/ && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
[[ -n "$mirror" ]] || mirror=$(awk '/^deb / && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
[[ -n "$mirror" ]] || mirror=http://deb.debian.org/debian
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mkdir -p apt/lists/partial
printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
  "$mirror" "$suite" >apt/debian.sources
apt_private=(-o Dir::Etc::SourceList="$work/apt/debian.sources" -o Dir::Etc::SourceParts=/dev/null
             -o Dir::State::Lists="$work/apt/lists")
logged apt-update apt-get "${apt_private[@]}" update
qt_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
mkdir -p sources
(cd sources && logged apt-source apt-get "${apt_private[@]}" source --download-only \
  "qt6-base=$qt_version" sqlite3 postgresql-15)

prefix=$work/qt6-mingw
rm -rf "$prefix" && mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
cat >"$prefix/toolchain-mingw64.cmake" <<'TOOLCHAIN'
# 64-bit Windows with Debian's MinGW-w64 (the POSIX thread model), against
# the Qt in this folder; moc, rcc and uic are the host's, of the same version.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
get_filename_component(_qt_prefix "${CMAKE_CURRENT_LIST_DIR}" ABSOLUTE)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 "${_qt_prefix}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
list(APPEND CMAKE_PREFIX_PATH "${_qt_prefix}")
TOOLCHAIN

# ---- SQLite: the amalgamation is generated on the host, then compiled for
# Windows into a static library that Qt's driver links.
step "SQLite"
rm -rf sqlite && mkdir -p sqlite/host
tar -xf sources/sqlite3_*.orig.tar.* -C sqlite --strip-components=1
(cd sqlite/host && logged sqlite-configure ../configure --disable-tcl && logged sqlite-amalgamation make sqlite3.c)
x86_64-w64-mingw32-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA \
  -c sqlite/host/sqlite3.c -o sqlite/sqlite3.o
x86_64-w64-mingw32-ar rcs "$prefix/lib/libsqlite3.a" sqlite/sqlite3.o
cp sqlite/host/sqlite3.h sqlite/host/sqlite3ext.h "$prefix/include/"

# ---- libpq for the PostgreSQL driver (no OpenSSL here, so no SSL).
step "libpq"
rm -rf pg pg-prefix && mkdir pg
tar -xf sources/postgresql-15_*.orig.tar.* -C pg --strip-components=1
(cd pg && logged pg-configure ./configure --host=x86_64-w64-mingw32 CC=x86_64-w64-mingw32-gcc-posix \
   --without-readline --without-zlib --without-icu --without-openssl --prefix="$work/pg-prefix" &&
 logged pg-build make -C src/interfaces/libpq -j"$jobs" &&
 logged pg-install make -C src/interfaces/libpq install &&
 logged pg-headers make -C src/include install)
mkdir -p "$prefix/include/postgresql"
cp pg-prefix/bin/libpq.dll "$prefix/bin/"
cp pg-prefix/lib/libpq.a "$prefix/lib/libpq.dll.a"
cp -r pg-prefix/include/. "$prefix/include/postgresql/"

# ---- qtbase. What the program does not use stays out (OpenGL, D-Bus,
# Vulkan, printing, OpenSSL); Debian's source lacks the tablet header.
step "qtbase (the long part)"
rm -rf qtbase qtbase-build && mkdir qtbase
tar -xf sources/qt6-base_*.orig.tar.* -C qtbase --strip-components=1
logged qtbase-configure cmake -S qtbase -B qtbase-build -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain-mingw64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
  -DFEATURE_opengl=OFF -DFEATURE_dynamicgl=OFF -DFEATURE_dbus=OFF -DFEATURE_vulkan=OFF \
  -DFEATURE_printsupport=OFF -DFEATURE_tabletevent=OFF -DFEATURE_openssl=OFF \
  -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON \
  -DSQLite3_INCLUDE_DIR="$prefix/include" -DSQLite3_LIBRARY="$prefix/lib/libsqlite3.a" \
  -DFEATURE_sql_psql=ON -DPostgreSQL_INCLUDE_DIR="$prefix/include/postgresql" \
  -DPostgreSQL_LIBRARY="$prefix/lib/libpq.dll.a" -DFEATURE_sql_odbc=OFF -DFEATURE_sql_mysql=OFF \
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_freetype=OFF \
  -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_xml=ON -DFEATURE_concurrent=ON
logged qtbase-build cmake --build qtbase-build --parallel "$jobs"
logged qtbase-install cmake --install qtbase-build

# ---- The MinGW runtime DLLs every program built so needs (the POSIX
# thread model's).
step "MinGW runtime"
for dll in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
  f=$(find /usr/lib/gcc/x86_64-w64-mingw32 /usr/x86_64-w64-mingw32 -name "$dll" -path '*posix*' 2>/dev/null | head -n 1)
  [[ -n "$f" ]] || f=$(find /usr/lib/gcc/x86_64-w64-mingw32 /usr/x86_64-w64-mingw32 -name "$dll" | head -n 1)
  [[ -n "$f" ]] || { echo "no $dll from the MinGW compiler" >&2; exit 1; }
  cp "$f" "$prefix/bin/"
done
x86_64-w64-mingw32-strip --strip-unneeded "$prefix"/bin/*.dll "$prefix"/plugins/*/*.dll

pg_version=$(ls sources/postgresql-15_*.orig.tar.* | sed 's/.*postgresql-15_\(.*\)\.orig.*/\1/')
echo "Qt $qt_version for MinGW-w64 from Debian's source packages (scripts/build-qt-mingw.sh); libpq $pg_version without SSL" \
  >"$prefix/BUILD-INFO"
step "packing $out"
tar -C "$work" -cJf "$out" qt6-mingw
(cd "$(dirname "$out")" && sha256sum "$(basename "$out")" >"$(basename "$out").sha256")
ls -la "$out"
