#!/usr/bin/env bash
# Times tolvex per byte of compressed input on English text and on the
# shapes hardest for its table decoder, and prints a table: median wall time
# (hyperfine), nanoseconds per compressed byte, and the ratio to English.
#
#   bench/tolvex_shapes.sh [--scale F] [--work DIR] [--runs N] [--build DIR] [--old TOLVEX]
#
#   --scale F    multiply the sizes by F (default 1: English text of 256 MiB,
#                64 MiB of text in each shape); 0.1 gives a quick run
#   --work DIR   corpora and build (default bench/work)
#   --runs N     timed runs per command (default 5)
#   --build DIR  Release build tree (default DIR/build under the work directory)
#   --old TOLVEX another tolvex program: English is then also timed against it,
#                in turn (one run of each, N pairs), and the median of the
#                pairs' ratios printed
#
# Shapes: complete8 (every code 8 bits, the coded text at an odd bit
# offset), complete11 and complete12 (every code longer than the table's
# window), literals (every tree the escape alone: 8 literal bits a byte),
# deep_escapes (an escape of 9 bits, then one of 12, then 8 literal bits),
# and from the encoder's library on uniform random bytes: uniform (order-1
# trees), uniform_first (only the first tree: 8 and 9 bit codes at an odd
# offset) and uniform_literals. English is compressed by tolvpack. Output goes to /dev/null. The text is the King James Bible
# of Debian's bible-kjv package, repeated (the licence texts where it is
# missing). The table (Markdown) is written, under the run's conditions, to
# bench/results/tolvex_shapes.md.
set -euo pipefail

command_line="bench/tolvex_shapes.sh${*:+ $*}"
usage="bench/tolvex_shapes.sh [--scale F] [--work DIR] [--runs N] [--build DIR] [--old TOLVEX]"
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
runs=5
old=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || refuse "$usage" "not a count: ${2:-}"; runs=$2; shift 2 ;;
    --old) [[ -x ${2:-} ]] || refuse "$usage" "not a program: ${2:-}"; old=$2; shift 2 ;;
    -h|--help) show_help "$0" ;;
    *) common_option "$1" "${2:-}" || refuse "$usage" "unknown option $1"; shift 2 ;;
  esac
done
settle_paths
if ! command -v hyperfine >/dev/null; then
  quietly "$repo/scripts/install-deps.sh" --programs-only hyperfine
fi
if ! command -v bible >/dev/null && [[ $(id -u) -eq 0 ]]; then
  export DEBIAN_FRONTEND=noninteractive
  (apt-get update -qq && apt-get install -y -qq --no-install-recommends bible-kjv) >/dev/null 2>&1 || true
fi
build_tolvex_and_generator

corpus="$work/shapes-$scale"
mkdir -p "$corpus"
text_mib=$(size_of 256)
shape_mib=$(size_of 64)
english_text "$corpus" $(( text_mib * 1048576 ))
make_file "$corpus/english.tvx" "$tolvpack" "$corpus/english.txt"
for shape in complete8 complete11 complete12 literals deep_escapes uniform uniform_first \
             uniform_literals; do
  make_file "$corpus/$shape.tvx" "$generator" $shape "$shape_mib" 2 /dev/stdout
done

# wall RUNS COMMAND...: the median wall time in seconds of RUNS runs (after
# one warm-up run), from hyperfine's CSV export (command,mean,stddev,median,...).
wall() {
  local csv="$work/wall.csv" runs_wanted=$1
  shift
  hyperfine --warmup 1 --runs "$runs_wanted" --style none --export-csv "$csv" -- "$*" >/dev/null
  awk -F, 'NR == 2 { print $4 }' "$csv"
}
# Median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

record_results tolvex_shapes "$command_line"
echo "tolvex to /dev/null, medians of $runs runs (hyperfine) after one warm-up run; English text"
echo "of $text_mib MiB, $shape_mib MiB of text in each shape."
echo
printf '| %-17s | %14s | %10s | %12s | %11s |\n' corpus "compressed B" "wall (s)" "ns / comp. B" "vs English"
printf '|%s|%s|%s|%s|%s|\n' -------------------  ---------------- ------------ -------------- -------------
english_ns=""
for name in english complete8 complete11 complete12 literals deep_escapes uniform uniform_first \
            uniform_literals; do
  file="$corpus/$name.tvx"
  bytes=$(stat -c %s "$file")
  wall=$(wall "$runs" "$tolvex" "$file" /dev/null)
  ns=$(awk -v w="$wall" -v b="$bytes" 'BEGIN { printf "%.3f", w * 1e9 / b }')
  [[ -n $english_ns ]] || english_ns=$ns
  ratio=$(awk -v n="$ns" -v e="$english_ns" 'BEGIN { printf "%.2f", n / e }')
  printf '| %-17s | %14s | %10s | %12s | %11s |\n' "$name" "$bytes" "$wall" "$ns" "$ratio"
done

if [[ -n $old ]]; then
  echo
  echo "English, this tolvex (A) against $old (B), $runs pairs taken in turn:"
  ratios=()
  for ((k = 0; k < runs; k++)); do
    a=$(wall 1 "$tolvex" "$corpus/english.tvx" /dev/null)
    b=$(wall 1 "$old" "$corpus/english.tvx" /dev/null)
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')")
  done
  echo "A/B wall, median of the pairs: $(printf '%s\n' "${ratios[@]}" | median)"
fi
