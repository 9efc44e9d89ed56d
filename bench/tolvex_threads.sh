#!/usr/bin/env bash
# Times tolvex's threads and writes the table (Markdown), under the run's
# conditions (the commit, the machine, the date, the load), to
# bench/results/tolvex_threads.md.
#
#   bench/tolvex_threads.sh [--scale F] [--work DIR] [--build DIR] [--pairs N]
#                           [--cores LIST] [--baseline TOLVEX]
#
#   --scale F         sizes times F (default 1: 256 MiB of English text, and
#                     64 MiB of text in each shape of codes of one length)
#   --work DIR        corpora and build (default bench/work)
#   --build DIR       Release build tree (default DIR/build under the work directory)
#   --pairs N         timed pairs per row (default 11)
#   --cores LIST      the processors every timed run is held to (taskset -c;
#                     default: all this process may use); "default threads"
#                     are as many as LIST holds
#   --baseline TOLVEX another tolvex, timed against this one on the first
#                     processor of LIST, pinned there ("pinned to one core"),
#                     and with the default threads
#
# Rows: each shape of codes of k bits (3, 9, 10, 11, 12, 13) and English,
# default threads against one thread, wall and CPU seconds (user + system);
# the same with a busy loop on every processor of LIST beside the run
# ("busy"); English to /dev/null and to a file against zstd -dc; the
# speedups of 2, 4 and 8 threads over one; and the baseline rows. The two
# commands of a row run in turn (A B A B ...), after one run of each that is
# not counted, so that a machine whose speed drifts does not bias the ratio:
# the table gives the median of each, the median of the pairs' ratios and
# their range (the spread). Output files of earlier runs are removed and
# written data is synced before each run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="bench/tolvex_threads.sh [--scale F] [--work DIR] [--build DIR] [--pairs N] [--cores LIST] [--baseline TOLVEX]"
command_line="bench/tolvex_threads.sh${*:+ $*}"
baseline=
while [[ $# -gt 0 ]]; do
  case $1 in
    -h | --help) show_help bench/tolvex_threads.sh ;;
    --baseline) [[ -x ${2:-} ]] || refuse "$usage" "not a program: ${2:-}"; baseline=$(realpath "$2"); shift 2 ;;
    *) paired_option "$1" "${2:-}" || common_option "$1" "${2:-}" || refuse "$usage" "unknown argument $1"
       shift 2 ;;
  esac
done
settle_paths
for tool in zstd taskset; do
  command -v "$tool" >/dev/null || { echo "tolvex_threads.sh: $tool is required" >&2; exit 1; }
done
settle_cores
core_count=$(taskset -c "$cores" nproc)
first_core=$(taskset -c "$cores" sh -c 'taskset -pc $$' | sed 's/.*: //; s/[-,].*//')

build_tolvex_and_generator

# The corpora: English text with its tolvpack and zstd -3 forms, and the
# shapes, each a first tree of 2^k leaves (every code k bits, the escape one
# of them) and context trees that are the escape alone.
data=$work/tolvex-threads-$scale
mkdir -p "$data"
english_text "$data" $(( $(size_of 256) * 1048576 ))
[[ -s $data/english.tvx ]] || quietly "$tolvpack" "$data/english.txt" "$data/english.tvx"
make_file "$data/english.zst" zstd -q -3 -c "$data/english.txt"
shapes=(3 9 10 11 12 13)
for k in "${shapes[@]}"; do
  make_file "$data/complete$k.tvx" "$generator" "complete$k" "$(size_of 64)" 2 /dev/stdout
done
english=$data/english.tvx
out=$work/threads-out

source "$repo/bench/paired.sh"

busy_pids=()
stop_busy() { local pid; for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done; busy_pids=(); }
record_results tolvex_threads "$command_line"
trap 'status=$?; stop_busy; rm -f "$out".*; settle_results $status' EXIT
echo "Runs held to processors $cores ($core_count: the default threads); medians of $pairs pairs"
echo "taken in turn, after one pair not counted; A / B is the median of the pairs' wall ratios,"
echo "range their lowest and highest; CPU is user + system seconds. Scale $scale: English"
echo "$(size_of 256) MiB, each shape $(size_of 64) MiB of text."

header "Default threads against one thread, to /dev/null"
for k in "${shapes[@]}"; do
  row "codes of $k bits: default / 1 thread" \
    "exec '$tolvex' '$data/complete$k.tvx' /dev/null" \
    "TOLVEX_THREADS=1 exec '$tolvex' '$data/complete$k.tvx' /dev/null"
done
row "English: default / 1 thread" \
  "exec '$tolvex' '$english' /dev/null" "TOLVEX_THREADS=1 exec '$tolvex' '$english' /dev/null"

header "Busy: a busy loop on each of processors $cores beside the run"
for core in $(taskset -c "$cores" sh -c 'taskset -pc $$' | sed 's/.*: //' | tr ',' ' '); do
  if [[ $core == *-* ]]; then
    for ((c = ${core%-*}; c <= ${core#*-}; c++)); do taskset -c "$c" sh -c 'while :; do :; done' & busy_pids+=($!); done
  else
    taskset -c "$core" sh -c 'while :; do :; done' & busy_pids+=($!)
  fi
done
row "busy, English: default / 1 thread" \
  "exec '$tolvex' '$english' /dev/null" "TOLVEX_THREADS=1 exec '$tolvex' '$english' /dev/null"
for k in 3 11 13; do
  row "busy, codes of $k bits: default / 1 thread" \
    "exec '$tolvex' '$data/complete$k.tvx' /dev/null" \
    "TOLVEX_THREADS=1 exec '$tolvex' '$data/complete$k.tvx' /dev/null"
done
stop_busy

header "English against zstd -dc, and the speedups"
row "4 threads to /dev/null / zstd -dc to /dev/null" \
  "TOLVEX_THREADS=4 exec '$tolvex' '$english' /dev/null" "exec zstd -q -dc '$data/english.zst' >/dev/null"
row "4 threads to a file / zstd -dc to a file" \
  "TOLVEX_THREADS=4 exec '$tolvex' '$english' '$out.a'" "exec zstd -q -dc '$data/english.zst' >'$out.b'"
row "default to a file / zstd -dc to a file" \
  "exec '$tolvex' '$english' '$out.a'" "exec zstd -q -dc '$data/english.zst' >'$out.b'"
for threads in 2 4 8; do
  row "to /dev/null: 1 thread / $threads threads" \
    "TOLVEX_THREADS=1 exec '$tolvex' '$english' /dev/null" \
    "TOLVEX_THREADS=$threads exec '$tolvex' '$english' /dev/null"
done
if [[ -n $baseline ]]; then
  header "Against the baseline $baseline"
  row "pinned to processor $first_core: English, this / baseline" \
    "exec taskset -c $first_core '$tolvex' '$english' '$out.a'" \
    "exec taskset -c $first_core '$baseline' '$english' '$out.b'"
  row "English to /dev/null, default: this / baseline" \
    "exec '$tolvex' '$english' /dev/null" "exec '$baseline' '$english' /dev/null"
fi
