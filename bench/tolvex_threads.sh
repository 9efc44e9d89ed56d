#!/usr/bin/env bash
# Times tolvex's threads on the English text of bench/make-corpora.sh:
# expanding it to a file and to /dev/null next to zstd -dc of the same text
# (on every usable processor, and on 4), to /dev/null on one thread against
# 2, 4 and 8 (TOLVEX_THREADS: the speedups), to a file with threads and
# without, and on one processor (taskset -c 0) next to a baseline build.
#
#   bench/tolvex_threads.sh [--scale F] [--work DIR] [--build DIR] [--runs N] [--baseline TOLVEX]
#
#   --scale F, --work DIR, --build DIR   as for bench/make-corpora.sh, which
#                                        makes the corpus when it is missing
#   --runs N            timed pairs per row (default 7)
#   --baseline TOLVEX   another tolvex program, timed next to this one on
#                       processor 0
#
# The two commands of a row run in turn (A B A B ...), after one run of each
# that is not counted, each run timed from outside by the shell's clock, and
# the ratio is the median of the pairs' ratios, so that a machine whose speed
# drifts does not bias it. Outputs of earlier runs are removed and written
# data is synced before each run. The table (Markdown) is written, under the
# run's conditions, to bench/results/tolvex_threads.md.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="bench/tolvex_threads.sh [--scale F] [--work DIR] [--build DIR] [--runs N] [--baseline TOLVEX]"
command_line="bench/tolvex_threads.sh${*:+ $*}"
runs=7
baseline=
forwarded=()
while [[ $# -gt 0 ]]; do
  case $1 in
    -h | --help) show_help bench/tolvex_threads.sh ;;
    --runs) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || refuse "$usage" "not a count: ${2:-}"; runs=$2; shift 2 ;;
    --baseline) [[ -x ${2:-} ]] || refuse "$usage" "not a program: ${2:-}"; baseline=$2; shift 2 ;;
    *) common_option "$1" "${2:-}" || refuse "$usage" "unknown argument $1"
       forwarded+=("$1" "$2"); shift 2 ;;
  esac
done
settle_paths
"$repo/bench/make-corpora.sh" "${forwarded[@]}" >/dev/null
for tool in zstd taskset; do
  command -v "$tool" >/dev/null || { echo "tolvex_threads.sh: $tool is required" >&2; exit 1; }
done
huf=$corpus/text.huf
zst=$corpus/text.zst
out=$work/threads-out

# Wall seconds of one run of the shell command $1.
seconds() {
  local start=$EPOCHREALTIME
  sh -c "$1" >/dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'
}
# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# row NAME A B: A and B in turn; a table row with both medians and the ratio.
row() {
  local name=$1 a=$2 b=$3 k ta tb times_a=() times_b=() ratios=()
  sh -c "$a" >/dev/null
  sh -c "$b" >/dev/null
  for ((k = 0; k < runs; k++)); do
    rm -f "$out".*; sync
    ta=$(seconds "$a")
    rm -f "$out".*; sync
    tb=$(seconds "$b")
    times_a+=("$ta"); times_b+=("$tb")
    ratios+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN { printf "%.4f", x / y }')")
  done
  printf '| %-46s | %8.1f | %8.1f | %6.3f |\n' "$name" \
    "$(printf '%s\n' "${times_a[@]}" | median | awk '{ print $1 * 1000 }')" \
    "$(printf '%s\n' "${times_b[@]}" | median | awk '{ print $1 * 1000 }')" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
}

record_results tolvex_threads "$command_line"
echo "The text of bench/make-corpora.sh at scale $scale, compressed by tolvpack; medians of $runs"
echo "pairs taken in turn, after one pair not counted."
echo
echo "| A / B                                          |   A (ms) |   B (ms) |  A / B |"
echo "|------------------------------------------------|---------:|---------:|-------:|"
row "tolvex to a file / zstd -dc to a file" \
  "exec '$tolvex' '$huf' '$out.a'" "exec zstd -q -dc '$zst' >'$out.b'"
row "tolvex to /dev/null / zstd -dc to /dev/null" \
  "exec '$tolvex' '$huf' /dev/null" "exec zstd -q -dc '$zst' >/dev/null"
row "4 threads to /dev/null / zstd -dc to /dev/null" \
  "TOLVEX_THREADS=4 exec '$tolvex' '$huf' /dev/null" "exec zstd -q -dc '$zst' >/dev/null"
# Speedups: one thread over N, so that the ratio is how many times faster.
for threads in 2 4 8; do
  row "to /dev/null: 1 thread / $threads threads" \
    "TOLVEX_THREADS=1 exec '$tolvex' '$huf' /dev/null" \
    "TOLVEX_THREADS=$threads exec '$tolvex' '$huf' /dev/null"
done
row "to a file: threads / one thread" \
  "exec '$tolvex' '$huf' '$out.a'" "TOLVEX_THREADS=1 exec '$tolvex' '$huf' '$out.b'"
if [[ -n $baseline ]]; then
  row "on processor 0: tolvex / baseline" \
    "exec taskset -c 0 '$tolvex' '$huf' '$out.a'" "exec taskset -c 0 '$baseline' '$huf' '$out.b'"
fi
rm -f "$out".*
