#!/usr/bin/env bash
# Sets up, builds and runs talightlobe on a Debian machine.
#
#   ./setup.sh          install what is missing, build, and run the main job
#   ./setup.sh --test   install what is missing, then build, build the API
#                       reference (Doxygen; a warning fails), and run the tests
#                       three times: a normal build (each test on its own,
#                       then each test program whole), one with
#                       AddressSanitizer and UndefinedBehaviorSanitizer, and
#                       one with ThreadSanitizer of the tests that run code
#                       on several threads (the ctest label "threaded"); then
#                       install into a temporary prefix and build and run
#                       the example application against it; then run each
#                       fuzzer for FUZZ_TIME seconds (default 45)
#   ./setup.sh --build  install what is missing and build, nothing else
#
# Safe to run again: packages already present are not installed twice and
# builds are incremental. JOBS=N sets the parallelism of the builds and
# test runs (default: the number of processors).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
MODE=run
for arg in "$@"; do
  case "$arg" in
    --test) MODE=test ;;
    --build) MODE=build ;;
    --help|-h) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "setup.sh: unknown option '$arg' (try --help)" >&2; exit 2 ;;
  esac
done

# Checked before anything is installed or built.
if [ -n "${JOBS:-}" ] && ! [[ "$JOBS" =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "setup.sh: JOBS must be a whole number from 1 to 9999, not '$JOBS'" >&2
  exit 2
fi
JOBS="${JOBS:-$(nproc 2>/dev/null || echo 2)}"

# libx11-dev: Xlib's headers, for lobeview --window (the host loads libX11
# only when it opens an X11 window); xvfb and xdotool: the X server and the
# key presses of the tests of live windows.
PACKAGES=(
  build-essential cmake pkg-config git
  libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libglx-mesa0
  libpng-dev libpugixml-dev libembree-dev libtbb-dev libwebp-dev
  libx11-dev xvfb xdotool
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  python3
  gnuplot-nox
  doxygen libxml2-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The DIS peer tests run a third-party encoder under Node.js. A machine whose
# Node.js already brings npm keeps it; elsewhere Debian's packages provide both.
if [ "$MODE" = test ] && ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi
if ((${#missing[@]})); then
  echo "setup.sh: installing ${missing[*]}"
  SUDO=()
  if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build() {  # build DIR [cmake options...]
  local dir="$1"; shift
  cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# Every test program also passes with all its tests in one process: state a
# test leaves behind must not change the next one. ctest runs each test in a
# process of its own, so this runs each program of BIN_DIR once, whole.
run_whole() {  # run_whole BIN_DIR
  local program log failed=0
  for program in "$1"/*Test; do
    [ -x "$program" ] || continue
    log="$(mktemp)"
    if ! "$program" >"$log" 2>&1; then
      echo "setup.sh: $(basename "$program") fails when all its tests run in one process:" >&2
      grep -E '^\[  FAILED  \]' "$log" | sort -u >&2 || tail -n 20 "$log" >&2
      failed=1
    fi
    rm -f "$log"
  done
  return "$failed"
}

# Runs every fuzzer (scripts/fuzz.sh) for FUZZ_TIME seconds each, with
# clang and libFuzzer; a crash, leak, hang or oversized allocation fails.
fuzz_all() {
  local seconds="${FUZZ_TIME:-45}" target
  for target in config png dis ies; do
    "$ROOT/scripts/fuzz.sh" "$target" "$seconds"
  done
}

case "$MODE" in
  build)
    build "$ROOT/build"
    ;;
  run)
    build "$ROOT/build"
    # The default night scene, written to out/ beside the sources.
    cd "$ROOT"
    exec "$ROOT/build/bin/lobeview"
    ;;
  test)
    # Mesa's llvmpipe starts one rasteriser thread per core in every GL test
    # process; with many tests at once two are plenty. With one per core,
    # LeakSanitizer's exit-time check has crashed walking the dynamic TLS of
    # a process with some thirty driver threads. No shader cache on disk.
    export LP_NUM_THREADS=2 MESA_SHADER_CACHE_DISABLE=true
    # The DIS peer: the open-dis package at the version and checksum that
    # tests/dis/package-lock.json pins; its install scripts are not run.
    if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
      echo "setup.sh: node and npm are needed for the DIS peer tests and were not found (Debian packages nodejs, npm)" >&2
      exit 1
    fi
    (cd "$ROOT/tests/dis" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
    # Every C++ file is as clang-format writes it (scripts/format.sh fixes it).
    "$ROOT/scripts/format.sh" --check
    build "$ROOT/build" -DTALIGHTLOBE_WERROR=ON
    # The API reference: any Doxygen warning on the public headers fails.
    cmake --build "$ROOT/build" --target docs
    (cd "$ROOT/build" && ctest --output-on-failure -j "$JOBS")
    run_whole "$ROOT/build/bin"
    build "$ROOT/build-sanitize" -DTALIGHTLOBE_SANITIZE=ON -DTALIGHTLOBE_BUILD_BENCH=OFF -DTALIGHTLOBE_WERROR=ON
    # Any sanitizer report fails the run. Reports from inside third-party
    # libraries are listed, each with its reason, in the suppression files.
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1:detect_odr_violation=0"
    export LSAN_OPTIONS="suppressions=$ROOT/.ci/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:suppressions=$ROOT/.ci/ubsan.supp"
    # Under the sanitizers llvmpipe rasterises on the calling thread
    # (LP_NUM_THREADS=0): LeakSanitizer's exit-time check crashes ("Tracer
    # caught signal 11") walking the dynamic TLS of llvmpipe's rasteriser
    # threads, reproducibly for a viewer run that reads frames back mid-run.
    export LP_NUM_THREADS=0
    # LeakSanitizer's exit-time check stops every thread with ptrace; under
    # load its tracer has crashed ("Tracer caught signal 11") on Mesa's
    # exiting driver threads after a test had passed, twice in a row for one test. A test that fails is
    # run up to twice more: a real report (a leak, an overflow) repeats and still
    # fails the run.
    # What still fails is run again one test at a time, on a quieter machine:
    # the tracer's crash comes with load, a report of ours does not go away.
    (cd "$ROOT/build-sanitize" && { ctest --output-on-failure -j "$JOBS" --repeat until-pass:3 ||
      { echo "setup.sh: running the failed sanitizer tests again, one at a time"
        ctest --rerun-failed --output-on-failure -j 1 --repeat until-pass:3; }; })
    unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
    # ThreadSanitizer over the threaded tests (the pipelined frame loop, the
    # light map with frames in flight and its stress test, the viewer's
    # threading models, the allocation tests): any report in our code fails
    # the run. .ci/tsan.supp lists the third-party code (Mesa's driver and
    # its LLVM, Embree and TBB), each entry with its reason.
    build "$ROOT/build-tsan" -DTALIGHTLOBE_TSAN=ON -DTALIGHTLOBE_BUILD_BENCH=OFF -DTALIGHTLOBE_WERROR=ON
    export TSAN_OPTIONS="suppressions=$ROOT/.ci/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
    (cd "$ROOT/build-tsan" && ctest --output-on-failure -j "$JOBS" -L threaded)
    unset TSAN_OPTIONS
    "$ROOT/scripts/check-install.sh" "$ROOT/build"
    fuzz_all
    ;;
esac
