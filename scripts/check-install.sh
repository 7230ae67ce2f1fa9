#!/usr/bin/env bash
# Installs talightlobe into a temporary prefix, then builds the example
# application (examples/app) against the installed CMake package and runs
# it, and renders the installed default scene with the installed lobeview.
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
         share/talightlobe/examples/night_drive.xml; do
  [ -e "$PREFIX/$f" ] || { echo "check-install: $f is missing from the install" >&2; exit 1; }
done
LIBDIR="$(dirname "$(find "$PREFIX" -name libtalightlobe.so -print -quit)")"
[ -e "$LIBDIR/libtahost.so" ] || { echo "check-install: the module and libtahost are not side by side" >&2; exit 1; }

step "building examples/app against the installed package"
cmake -S "$ROOT/examples/app" -B "$WORK/app" -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null
cmake --build "$WORK/app" -j "$JOBS" >/dev/null

step "running the example application"
"$WORK/app/lobeapp" "$WORK/lobeapp.png"
[ -s "$WORK/lobeapp.png" ] || { echo "check-install: lobeapp wrote no image" >&2; exit 1; }

step "running the installed lobeview on its default scene"
(cd "$WORK" && "$PREFIX/bin/lobeview" --frames 4 --size 320x180 --quality good --output "$WORK/night.png" --progress none >/dev/null)
[ -s "$WORK/night.png" ] || { echo "check-install: lobeview wrote no image" >&2; exit 1; }

step "ok"
