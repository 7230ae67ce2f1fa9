#!/usr/bin/env bash
# Runs the light map's yardsticks side by side in one run: the project's own
# frame (the module in the host's frame loop, reading the scene's
# configuration as lobeview does) in the frame loop's single-threaded and
# pipelined models, the bare-GL floor of the light-map technique, and the
# naive and tiled forward-lighting peers (the floor and the peers are
# single-threaded programs), on the three benchmark scenes (street lamps,
# traffic at night standing, traffic driving) at 16 to 10,000 lobes, with
# LP_NUM_THREADS=2 and with llvmpipe's default thread count. Prints the frame
# times and the ratios, writes the table as Markdown and plots frame time
# against lobe count (gnuplot, which setup.sh installs).
#
#   scripts/bench-peers.sh [--build DIR] [--out DIR] [--plot FILE.png]
#   scripts/bench-peers.sh --scenes-only DIR   write the scenes' configurations
#
# Environment: LOBES (default "16 64 256 1024 2048 10000"), SCENES (default
# "lamps traffic moving"), THREADS (default "2 default"), MODES (default
# "project pipelined floor tiled naive"; pipelined is the project's frame in
# the pipelined model, timed as the spacing of its frames), ROUNDS (default
# 3: the whole grid is measured this many times, one round after the other,
# and each cell keeps its best, so a burst of other work on the machine
# spoils one round only), HEAP (default "kept": every program runs with the
# C library's heap trim threshold at 1 GB, so that memory the renderer frees
# at the end of a frame is not handed back to the system and faulted in
# again by the next; "system" leaves the C library's default).
#
# The build must exist (./setup.sh --build, or cmake as the README says);
# this script installs and builds nothing. The machine should be otherwise
# idle: the figures are wall-clock frame times.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$ROOT/build"
OUT=""
PLOT="$ROOT/docs/bench-peers.png"
SCENES_ONLY=""
while (($#)); do
  case "$1" in
    --build) BUILD="$2"; shift 2 ;;
    --out) OUT="$2"; shift 2 ;;
    --plot) PLOT="$2"; shift 2 ;;
    --scenes-only) SCENES_ONLY="$2"; shift 2 ;;
    --help|-h) sed -n '2,29p' "$0"; exit 0 ;;
    *) echo "bench-peers.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
  esac
done
OUT="${OUT:-$BUILD/bench-peers}"
LOBES="${LOBES:-16 64 256 1024 2048 10000}"
SCENES="${SCENES:-lamps traffic moving}"
THREADS="${THREADS:-2 default}"
MODES="${MODES:-project pipelined floor tiled naive}"
ROUNDS="${ROUNDS:-3}"
HEAP="${HEAP:-kept}"
case "$HEAP" in
  # llvmpipe allocates a frame's binned triangles and frees them when the
  # frame is done; past the C library's trim threshold (128 KB, adjusted
  # upwards only for blocks it maps on their own) the freed top of the heap
  # goes back to the system, and the next frame's first touch of every page
  # is a page fault. With thousands of lobes that is tens of megabytes a
  # frame, for every program alike.
  kept) export GLIBC_TUNABLES="glibc.malloc.trim_threshold=1073741824${GLIBC_TUNABLES:+:$GLIBC_TUNABLES}" ;;
  system) ;;
  *) echo "bench-peers.sh: HEAP must be kept or system, not '$HEAP'" >&2; exit 2 ;;
esac

PEERS="$BUILD/bin/lobepeers"
if [ ! -x "$PEERS" ]; then
  echo "bench-peers.sh: $PEERS is missing; build first (./setup.sh --build)" >&2
  exit 1
fi

write_scenes() {  # DIR
  mkdir -p "$1"
  for scene in $SCENES; do
    for n in $LOBES; do
      "$PEERS" --scene "$scene" --lobes "$n" --write-config "$1/${scene}_$n.xml"
    done
  done
}

if [ -n "$SCENES_ONLY" ]; then
  write_scenes "$SCENES_ONLY"
  echo "bench-peers.sh: scenes written to $SCENES_ONLY (lobeview $SCENES_ONLY/lamps_256.xml)"
  exit 0
fi

mkdir -p "$OUT"
write_scenes "$OUT/scenes"
RESULTS="$OUT/results.txt"
: >"$RESULTS"
export MESA_SHADER_CACHE_DISABLE=true

for round in $(seq "$ROUNDS"); do
for threads in $THREADS; do
  for scene in $SCENES; do
    for n in $LOBES; do
      for mode in $MODES; do
        args=(--mode "$mode" --scene "$scene" --lobes "$n")
        case "$mode" in
          project) args+=(--config "$OUT/scenes/${scene}_$n.xml") ;;
          pipelined) args=(--mode project --threading pipelined --scene "$scene" --lobes "$n"
                           --config "$OUT/scenes/${scene}_$n.xml") ;;
          # A frame of the naive peer takes seconds at thousands of lights.
          naive) args+=(--warmup 1 --min-frames 2 --min-seconds 1 --max-seconds 8) ;;
        esac
        if [ "$threads" = default ]; then
          line="$(env -u LP_NUM_THREADS "$PEERS" "${args[@]}" | grep '^RESULT' || true)"
        else
          line="$(LP_NUM_THREADS="$threads" "$PEERS" "${args[@]}" | grep '^RESULT' || true)"
        fi
        if [ -z "$line" ]; then
          echo "bench-peers.sh: $mode $scene $n (threads $threads) failed" >&2
          continue
        fi
        echo "$threads ${line#RESULT }" | tee -a "$RESULTS" >&2
      done
    done
  done
done
done

# The table: one row per thread setting, scene and lobe count. A cell is the
# best of its rounds: the median frame time, and for the pipelined model the
# mean spacing of its frames over the run (1000 / its frames per second).
TABLE="$OUT/table.md"
awk -v heap="$HEAP" '
  { key = $1 " " $2 " " $3
    v = $4 == "pipelined" ? $6 : $5
    if (t[key, $4] == "" || v < t[key, $4]) t[key, $4] = v
    if (($4 == "project" || $4 == "pipelined") && $9 > rss[key]) rss[key] = $9
    if (!(key in seen)) { seen[key] = 1; order[++rows] = key } }
  function ms(v) { return v == "" ? "-" : sprintf("%.1f", v) }
  function fps(v) { return v == "" || v == 0 ? "-" : sprintf("%.1f", 1000 / v) }
  function ratio(a, b) { return (a == "" || b == "" || b == 0) ? "-" : sprintf("%.2f", a / b) }
  END {
    print "| LP_NUM_THREADS | scene | lobes | single ms | pipelined ms | pipelined fps | floor ms | tiled ms | naive ms | single/floor | pipelined/floor | single/tiled | pipelined/tiled | floor/tiled | project MB |"
    print "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    for (i = 1; i <= rows; ++i) {
      k = order[i]; split(k, f, " ")
      p = t[k, "project"]; pp = t[k, "pipelined"]; fl = t[k, "floor"]; ti = t[k, "tiled"]; na = t[k, "naive"]
      printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", f[1], f[2], f[3],
        ms(p), ms(pp), fps(pp), ms(fl), ms(ti), ms(na), ratio(p, fl), ratio(pp, fl), ratio(p, ti), ratio(pp, ti),
        ratio(fl, ti), (rss[k] == "" ? "-" : sprintf("%.0f", rss[k]))
    }
    printf "\nHeap: %s. single: the project'"'"'s frame, the frame loop'"'"'s single-threaded model (median); pipelined: the same frame with the application, cull and draw stages on threads of their own (the mean spacing of its frames); floor, tiled, naive: single-threaded bare-GL programs (medians). Each cell the best of its rounds.\n", heap
  }' "$RESULTS" >"$TABLE"
echo
cat "$TABLE"

if ! command -v gnuplot >/dev/null 2>&1; then
  echo "bench-peers.sh: gnuplot is missing (setup.sh installs gnuplot-nox); no plot" >&2
  exit 0
fi
mkdir -p "$(dirname "$PLOT")"
DATA="$OUT/plot"
mkdir -p "$DATA"
for threads in $THREADS; do
  for scene in $SCENES; do
    for mode in $MODES; do
      awk -v th="$threads" -v sc="$scene" -v mo="$mode" '$1 == th && $2 == sc && $4 == mo {
          v = mo == "pipelined" ? $6 : $5; if (!($3 in m) || v < m[$3]) m[$3] = v }
        END { for (n in m) print n, m[n] }' "$RESULTS" | sort -n >"$DATA/${threads}_${scene}_${mode}.dat"
    done
  done
done
{
  panels=0
  for scene in $SCENES; do panels=$((panels + 1)); done
  echo "set terminal pngcairo size $((700 * panels + 100)),700 font 'Sans,11'"
  echo "set output '$PLOT'"
  echo "set multiplot layout 1,$panels title 'Frame time against lobe count, 1280x720, Mesa llvmpipe, heap $HEAP (solid: LP\\_NUM\\_THREADS=2, dashed: default threads; pipelined: time per frame at its throughput)'"
  echo "set logscale xy"
  echo "set grid"
  echo "set xlabel 'lobes'"
  echo "set ylabel 'frame time (ms)'"
  echo "set key top left"
  for scene in $SCENES; do
    case "$scene" in
      lamps) echo "set title 'street lamps'" ;;
      traffic) echo "set title 'traffic at night, standing'" ;;
      moving) echo "set title 'traffic at night, driving'" ;;
      *) echo "set title '$scene'" ;;
    esac
    plots=()
    colour=1
    for mode in $MODES; do
      dash=1
      for threads in $THREADS; do
        file="$DATA/${threads}_${scene}_${mode}.dat"
        label="$mode"
        [ "$mode" = project ] && label="project (single)"
        [ "$mode" = pipelined ] && label="project (pipelined)"
        [ "$threads" = default ] && label="$label (default threads)"
        [ -s "$file" ] && plots+=("'$file' using 1:2 with linespoints lc $colour dt $dash pt 7 title '$label'")
        dash=$((dash + 1))
      done
      colour=$((colour + 1))
    done
    (IFS=,; echo "plot ${plots[*]}")
  done
  echo "unset multiplot"
} >"$DATA/plot.gp"
gnuplot "$DATA/plot.gp"
echo "bench-peers.sh: plot written to $PLOT" >&2
