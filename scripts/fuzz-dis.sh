#!/usr/bin/env bash
# Builds the DIS receiver's libFuzzer target with clang and runs it for a
# bounded time.
#
#   scripts/fuzz-dis.sh [SECONDS] [libFuzzer options...]
#
# SECONDS defaults to 60 (or FUZZ_TIME). The target is built into
# build-fuzz/ from the host sources directly (not through CMake), with
# AddressSanitizer and UndefinedBehaviorSanitizer. New inputs go to
# build-fuzz/corpus-dis; the seeds in fuzz/corpus-dis are read, never
# written. Crashing inputs are left in build-fuzz/ as crash-* files.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_TO_RUN="${FUZZ_TIME:-60}"
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  SECONDS_TO_RUN="$1"
  shift
fi
CXX="${FUZZ_CXX:-clang++}"
OUT="$ROOT/build-fuzz"
mkdir -p "$OUT/corpus-dis"

# The whole host, as the library links it (the receiver is a host class and
# the target also runs the coordinate converter).
SOURCES=(
  "$ROOT/fuzz/tnDisDecoderFuzz.cpp"
  "$ROOT"/host/*/*.cpp
  "$ROOT"/host/*/Implementation/*.cpp
)

echo "fuzz-dis.sh: building $OUT/tnDisDecoderFuzz with $CXX"
"$CXX" -std=c++17 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Wall -Wextra -I"$ROOT" "${SOURCES[@]}" \
  -lpugixml -lpng -lEGL -lOpenGL -ldl -pthread -o "$OUT/tnDisDecoderFuzz"

echo "fuzz-dis.sh: running for ${SECONDS_TO_RUN}s"
cd "$OUT"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
exec ./tnDisDecoderFuzz -max_total_time="$SECONDS_TO_RUN" -max_len=9000 -print_final_stats=1 \
  "$@" corpus-dis "$ROOT/fuzz/corpus-dis"
