#!/usr/bin/env bash
# Builds a libFuzzer target with clang and runs it for a bounded time.
#
#   scripts/fuzz.sh [TARGET] [SECONDS] [libFuzzer options...]
#
# TARGET is one of
#   config  the configuration parser (fuzz/tcConfigParserFuzz.cpp), the default
#   png     the PNG reader and the texture factory (fuzz/tdImageFuzz.cpp)
#   dis     the DIS decoder, entity table and coordinate conversion
#           (fuzz/tnDisDecoderFuzz.cpp)
#   ies     the photometric-file reader and its candela look-ups
#           (fuzz/tdPhotometricFuzz.cpp)
# SECONDS defaults to 60 (or FUZZ_TIME). Targets are built into build-fuzz/
# from the host sources directly (not through CMake, whose build uses g++),
# with AddressSanitizer and UndefinedBehaviorSanitizer; the host's objects
# are compiled once (JOBS at a time) and shared by the targets. New inputs go
# to build-fuzz/corpus/TARGET; the seeds in the target's folder of fuzz/ are
# read, never written. A crash, a leak, an input that takes more than 10 s or
# a run that needs more than 1.5 GB fails the run (status not 0) and leaves
# the input in build-fuzz/ as crash-*, leak-*, timeout-* or oom-*.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TARGET=config
case "${1:-}" in
  config|png|dis|ies) TARGET="$1"; shift ;;
esac
SECONDS_TO_RUN="${FUZZ_TIME:-60}"
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  SECONDS_TO_RUN="$1"
  shift
fi
case "$TARGET" in
  config)
    NAME=tcConfigParserFuzz
    SEEDS="$ROOT/fuzz/corpus"
    OPTIONS=(-max_len=8192 -dict="$ROOT/fuzz/tcConfigParserFuzz.dict")
    ;;
  png)
    NAME=tdImageFuzz
    SEEDS="$ROOT/fuzz/corpus-png"
    OPTIONS=(-max_len=16384 -dict="$ROOT/fuzz/tdImageFuzz.dict")
    ;;
  dis)
    NAME=tnDisDecoderFuzz
    SEEDS="$ROOT/fuzz/corpus-dis"
    OPTIONS=(-max_len=9000)
    ;;
  ies)
    NAME=tdPhotometricFuzz
    SEEDS="$ROOT/fuzz/corpus-ies"
    OPTIONS=(-max_len=16384 -dict="$ROOT/fuzz/tdPhotometricFuzz.dict")
    ;;
esac
CXX="${FUZZ_CXX:-clang++}"
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
OUT="$ROOT/build-fuzz"
OBJ="$OUT/obj"
mkdir -p "$OUT/corpus/$TARGET" "$OBJ"

# Host objects carry the fuzzer's coverage instrumentation (fuzzer-no-link)
# so that inputs are steered by what they reach in the host.
FLAGS=(-std=c++17 -g -O1 -fno-omit-frame-pointer -fsanitize=fuzzer-no-link,address,undefined
       -fno-sanitize-recover=undefined -Wall -Wextra -I"$ROOT")

# The whole host: the parser registers the host's own class bindings on
# first use, so inputs reach those callbacks too. An object is compiled
# again when its source, any header of the host or this script is newer.
newestHeader="$(find "$ROOT/host" "${BASH_SOURCE[0]}" \( -name '*.h' -o -name fuzz.sh \) -printf '%T@\n' |
  sort -n | tail -1)"
stale=()
for source in "$ROOT"/host/*/*.cpp "$ROOT"/host/*/Implementation/*.cpp; do
  relative="${source#"$ROOT"/host/}"
  object="$OBJ/${relative//\//_}.o"
  if [ ! -f "$object" ] || [ "$source" -nt "$object" ] ||
     awk -v h="$newestHeader" -v o="$(stat -c %Y "$object")" 'BEGIN { exit !(h > o) }'; then
    stale+=("$source")
  fi
done
if ((${#stale[@]})); then
  echo "fuzz.sh: compiling ${#stale[@]} host sources with $CXX ($JOBS at a time)"
  printf '%s\n' "${stale[@]}" | xargs -P "$JOBS" -I{} bash -c '
    source="$1"; shift; root="$1"; shift; obj="$1"; shift
    relative="${source#"$root"/host/}"
    exec "$@" -c "$source" -o "$obj/${relative//\//_}.o"' _ {} "$ROOT" "$OBJ" "$CXX" "${FLAGS[@]}"
fi

echo "fuzz.sh: linking $OUT/$NAME"
"$CXX" "${FLAGS[@]}" -fsanitize=fuzzer "$ROOT/fuzz/$NAME.cpp" "$OBJ"/*.o \
  -lpugixml -lpng -lembree3 -ltbb -lEGL -lOpenGL -ldl -pthread -o "$OUT/$NAME"

echo "fuzz.sh: running $NAME for ${SECONDS_TO_RUN}s"
cd "$OUT"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}"
exec "./$NAME" -max_total_time="$SECONDS_TO_RUN" -timeout=10 -rss_limit_mb=1536 -print_final_stats=1 \
  "${OPTIONS[@]}" "$@" "corpus/$TARGET" "$SEEDS"
