#!/usr/bin/env bash
# Installs talightlobe into a temporary prefix, then builds the example
# application (examples/app) against it twice, once through the installed
# CMake package and once with pkg-config and nothing else (with
# AddressSanitizer when the compiler has it), runs both (each checks its beam
# in its own image and shuts down in the host's order), and renders the
# installed default scene with the installed lobeview.
#
#   scripts/check-install.sh [BUILD_DIR]
#
# BUILD_DIR (default: build) is used when it holds a configured build; if not,
# a build without tests and benchmarks is made there first. Exit status 0 when
# everything worked. The temporary folder is removed at the end.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
JOBS="$(nproc 2>/dev/null || echo 2)"
if ((JOBS > 8)); then JOBS=8; fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/talightlobe-install.XXXXXX")"
trap 'rm -rf "$WORK"' EXIT
PREFIX="$WORK/prefix"

step() { echo "check-install: $*"; }

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  step "configuring $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DTALIGHTLOBE_BUILD_TESTS=OFF -DTALIGHTLOBE_BUILD_BENCH=OFF >/dev/null
fi
step "building $BUILD"
cmake --build "$BUILD" -j "$JOBS" --target tahost talightlobe lobeview >/dev/null

step "installing into $PREFIX"
cmake --install "$BUILD" --prefix "$PREFIX" >/dev/null
for f in bin/lobeview lib/cmake/talightlobe/talightlobeConfig.cmake include/talightlobe/host/app/taModule.h \
         share/talightlobe/examples/night_drive.xml share/doc/talightlobe/LICENSE; do
  [ -e "$PREFIX/$f" ] || { echo "check-install: $f is missing from the install" >&2; exit 1; }
done
LIBDIR="$(dirname "$(find "$PREFIX" -name libtalightlobe.so -print -quit)")"
[ -e "$LIBDIR/libtahost.so" ] || { echo "check-install: the module and libtahost are not side by side" >&2; exit 1; }
# Both libraries carry the project's SONAME.
for lib in tahost talightlobe; do
  soname="$(objdump -p "$LIBDIR/lib$lib.so" | awk '$1 == "SONAME" { print $2 }')"
  [[ "$soname" =~ ^lib$lib\.so\.[0-9]+$ ]] || { echo "check-install: lib$lib.so has the SONAME '$soname'" >&2; exit 1; }
done

step "building examples/app against the installed package"
cmake -S "$ROOT/examples/app" -B "$WORK/app" -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null
cmake --build "$WORK/app" -j "$JOBS" >/dev/null

step "running the example application"
"$WORK/app/lobeapp" "$WORK/lobeapp.png"
[ -s "$WORK/lobeapp.png" ] || { echo "check-install: lobeapp wrote no image" >&2; exit 1; }

# pkg-config finds the packages beside the CMake package, with nothing but
# its search path set; the run finds the libraries through an RPATH to the
# folder pkg-config names.
export PKG_CONFIG_PATH="$LIBDIR/pkgconfig"
PC_VERSION="$(pkg-config --modversion talightlobe)"
[ "$PC_VERSION" = "$(pkg-config --modversion tahost)" ] ||
  { echo "check-install: talightlobe.pc and tahost.pc give different versions" >&2; exit 1; }
[ "$("$PREFIX/bin/lobeview" --version)" = "lobeview (talightlobe) $PC_VERSION" ] ||
  { echo "check-install: lobeview --version does not say $PC_VERSION" >&2; exit 1; }
CXX="${CXX:-c++}"
SANITIZE=()
if echo 'int main() { return 0; }' | "$CXX" -x c++ -fsanitize=address - -o "$WORK/asan-probe" 2>/dev/null; then
  SANITIZE=(-fsanitize=address -fno-omit-frame-pointer)
fi
step "building examples/app with pkg-config ${SANITIZE[*]}"
# shellcheck disable=SC2046  # pkg-config's words are meant to split
"$CXX" -std=c++17 -Wall -Wextra "${SANITIZE[@]}" "$ROOT/examples/app/main.cpp" -o "$WORK/lobeapp-pc" \
  $(pkg-config --cflags --libs talightlobe) -Wl,-rpath,"$(pkg-config --variable=libdir talightlobe)"

step "running it"
# Mesa's driver keeps caches it never frees; the suppressions name them.
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:detect_odr_violation=0" \
  LSAN_OPTIONS="suppressions=$ROOT/.ci/lsan.supp:print_suppressions=0" \
  "$WORK/lobeapp-pc" "$WORK/lobeapp-pc.png"
[ -s "$WORK/lobeapp-pc.png" ] || { echo "check-install: lobeapp built with pkg-config wrote no image" >&2; exit 1; }

step "running the installed lobeview on its default scene"
(cd "$WORK" && "$PREFIX/bin/lobeview" --frames 4 --size 320x180 --quality good --output "$WORK/night.png" --progress none >/dev/null)
[ -s "$WORK/night.png" ] || { echo "check-install: lobeview wrote no image" >&2; exit 1; }

step "ok"
