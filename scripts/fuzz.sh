#!/usr/bin/env bash
# Builds the configuration parser's libFuzzer target with clang and runs it
# for a bounded time.
#
#   scripts/fuzz.sh [SECONDS] [libFuzzer options...]
#
# SECONDS defaults to 60 (or FUZZ_TIME). The target is built into
# build-fuzz/ from the host sources directly (not through CMake), with
# AddressSanitizer and UndefinedBehaviorSanitizer. New inputs go to
# build-fuzz/corpus; the seeds in fuzz/corpus are read, never written.
# Crashing inputs are left in build-fuzz/ as crash-* files.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
SECONDS_TO_RUN="${FUZZ_TIME:-60}"
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  SECONDS_TO_RUN="$1"
  shift
fi
CXX="${FUZZ_CXX:-clang++}"
OUT="$ROOT/build-fuzz"
mkdir -p "$OUT/corpus"

# The whole host: the parser registers the host's own class bindings on
# first use, so inputs reach those callbacks too.
SOURCES=(
  "$ROOT/fuzz/tcConfigParserFuzz.cpp"
  "$ROOT"/host/*/*.cpp
  "$ROOT"/host/*/Implementation/*.cpp
)

echo "fuzz.sh: building $OUT/tcConfigParserFuzz with $CXX"
"$CXX" -std=c++17 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Wall -Wextra -I"$ROOT" "${SOURCES[@]}" \
  -lpugixml -lpng -lEGL -lOpenGL -ldl -pthread -o "$OUT/tcConfigParserFuzz"

echo "fuzz.sh: running for ${SECONDS_TO_RUN}s"
cd "$OUT"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
exec ./tcConfigParserFuzz -max_total_time="$SECONDS_TO_RUN" -max_len=8192 -print_final_stats=1 \
  -dict="$ROOT/fuzz/tcConfigParserFuzz.dict" "$@" corpus "$ROOT/fuzz/corpus"
