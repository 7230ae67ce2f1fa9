#!/usr/bin/env bash
# Runs the light map's yardsticks side by side in one run: the project's own
# frame (the module in the host's frame loop, reading the scene's
# configuration as lobeview does), the bare-GL floor of the light-map
# technique, and the naive and tiled forward-lighting peers, on the two
# benchmark scenes (street lamps, traffic at night) at 16 to 10,000 lobes,
# with LP_NUM_THREADS=2 and with llvmpipe's default thread count. Prints the
# median frame times and the ratios, writes the table as Markdown and plots
# frame time against lobe count (gnuplot, which setup.sh installs).
#
#   scripts/bench-peers.sh [--build DIR] [--out DIR] [--plot FILE.png]
#   scripts/bench-peers.sh --scenes-only DIR   write the scenes' configurations
#
# Environment: LOBES (default "16 64 256 1024 2048 10000"), SCENES (default
# "lamps traffic"), THREADS (default "2 default"), MODES (default "project
# floor tiled naive"), ROUNDS (default 2: the whole grid is measured this
# many times, one round after the other, and each cell keeps its lowest
# median, so a burst of other work on the machine spoils one round only).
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
    --help|-h) sed -n '2,22p' "$0"; exit 0 ;;
    *) echo "bench-peers.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
  esac
done
OUT="${OUT:-$BUILD/bench-peers}"
LOBES="${LOBES:-16 64 256 1024 2048 10000}"
SCENES="${SCENES:-lamps traffic}"
THREADS="${THREADS:-2 default}"
MODES="${MODES:-project floor tiled naive}"
ROUNDS="${ROUNDS:-2}"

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

# The table: one row per thread setting, scene and lobe count.
TABLE="$OUT/table.md"
awk '
  { key = $1 " " $2 " " $3
    if (t[key, $4] == "" || $5 < t[key, $4]) t[key, $4] = $5
    if ($9 > rss[key, $4]) rss[key, $4] = $9
    if (!(key in seen)) { seen[key] = 1; order[++rows] = key } }
  function ms(v) { return v == "" ? "-" : sprintf("%.1f", v) }
  function ratio(a, b) { return (a == "" || b == "" || b == 0) ? "-" : sprintf("%.2f", a / b) }
  END {
    print "| LP_NUM_THREADS | scene | lobes | project ms | floor ms | tiled ms | naive ms | project/tiled | floor/tiled | project/floor | project MB |"
    print "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
    for (i = 1; i <= rows; ++i) {
      k = order[i]; split(k, f, " ")
      p = t[k, "project"]; fl = t[k, "floor"]; ti = t[k, "tiled"]; na = t[k, "naive"]
      printf "| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", f[1], f[2], f[3], ms(p), ms(fl), ms(ti), ms(na),
        ratio(p, ti), ratio(fl, ti), ratio(p, fl), (rss[k, "project"] == "" ? "-" : sprintf("%.0f", rss[k, "project"]))
    }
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
      awk -v th="$threads" -v sc="$scene" -v mo="$mode" '$1 == th && $2 == sc && $4 == mo { if (!($3 in m) || $5 < m[$3]) m[$3] = $5 }
        END { for (n in m) print n, m[n] }' "$RESULTS" | sort -n >"$DATA/${threads}_${scene}_${mode}.dat"
    done
  done
done
{
  echo "set terminal pngcairo size 1600,700 font 'Sans,11'"
  echo "set output '$PLOT'"
  echo "set multiplot layout 1,2 title 'Frame time against lobe count, 1280x720, Mesa llvmpipe (solid: LP\\_NUM\\_THREADS=2, dashed: default threads)'"
  echo "set logscale xy"
  echo "set grid"
  echo "set xlabel 'lobes'"
  echo "set ylabel 'median frame time (ms)'"
  echo "set key top left"
  for scene in $SCENES; do
    echo "set title '$scene'"
    plots=()
    colour=1
    for mode in $MODES; do
      dash=1
      for threads in $THREADS; do
        file="$DATA/${threads}_${scene}_${mode}.dat"
        label="$mode"
        [ "$threads" = default ] && label="$mode (default threads)"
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
