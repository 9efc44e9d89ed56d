#!/usr/bin/env bash
# Times tolvex's threads: expanding 256 MiB of English text to a file and to
# /dev/null next to zstd -dc of the same text, the speedup for 1, 2, 4 and 8
# decoding threads, and one pinned processor next to a baseline build.
#
#   bench/tolvex_threads.sh [--mib N] [--runs N] [--work DIR] [--build DIR] [--baseline TOLVEX]
#
#   --mib N            size of the text in MiB (default 256)
#   --runs N           timed runs of each command after one warm-up (default 7)
#   --work DIR         corpus and outputs (default bench/work/threads)
#   --build DIR        Release build tree (default DIR/build under the work directory)
#   --baseline TOLVEX  another tolvex binary, timed next to this one on processor 0
#
# Two commands are run in turn (A B A B ...), each run timed from outside by
# the shell's clock, and the ratio A/B is the median of the ratios of the
# pairs, so that a machine whose speed drifts does not bias it. The text is
# the King James Bible as Debian's bible-kjv package prints it (or the licence
# texts every Debian system ships), repeated.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mib=256
runs=7
work="$repo/bench/work/threads"
build=""
baseline=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --mib) mib=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "tolvex_threads.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
for tool in zstd taskset; do
  command -v "$tool" >/dev/null || { echo "tolvex_threads.sh: $tool is required" >&2; exit 1; }
done
mkdir -p "$work"
work=$(cd "$work" && pwd)
[[ -n $build ]] || build="$work/build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DDOSTEXT_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tolvex huffman_encoder >/dev/null
tolvex="$build/huffman_decoder/tolvex"

# --- Corpus: the text, its tolvex file and its zstd file -----------------------
text="$work/text-$mib.txt"
if [[ ! -s $text ]]; then
  source_text="$work/source.txt"
  if command -v bible >/dev/null; then
    bible -f -l79 gen1:1-rev22:21 </dev/null >"$source_text"
  else
    cat /usr/share/common-licenses/* >"$source_text"
  fi
  # Copies of the source until the size is reached; head ends the pipe early.
  (set +o pipefail; while :; do cat "$source_text"; done | head -c $((mib * 1048576)) >"$text.new")
  mv "$text.new" "$text"
fi
[[ -s $text.huf ]] || "$build/tools/huffman_encoder" "$text" "$text.huf"
[[ -s $text.zst ]] || zstd -q -3 -f -o "$text.zst" "$text"
out="$work/out"

# --- Timing ------------------------------------------------------------------
# seconds COMMAND...: wall seconds of one run (output to the named places).
seconds() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null
  awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'
}
# median: the median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# pair NAME "A" "B": A and B in turn; prints NAME, both medians and the median ratio.
pair() {
  local name=$1 a=$2 b=$3 k ta tb
  local times_a=() times_b=() ratios=()
  sh -c "$a" >/dev/null; sh -c "$b" >/dev/null
  for ((k = 0; k < runs; k++)); do
    rm -f "$out".*; sync
    ta=$(seconds sh -c "$a")
    rm -f "$out".*; sync
    tb=$(seconds sh -c "$b")
    times_a+=("$ta"); times_b+=("$tb")
    ratios+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN { printf "%.4f", x / y }')")
  done
  printf '| %-44s | %8.1f | %8.1f | %6.3f |\n' "$name" \
    "$(printf '%s\n' "${times_a[@]}" | median | awk '{ print $1 * 1000 }')" \
    "$(printf '%s\n' "${times_b[@]}" | median | awk '{ print $1 * 1000 }')" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
}

echo "tolvex threads: $(nproc) processors, text of $mib MiB, medians of $runs runs in turn"
echo
echo "| A / B                                        |   A (ms) |   B (ms) |  A / B |"
echo "|----------------------------------------------|---------:|---------:|-------:|"
pair "tolvex to a file / zstd -dc to a file" \
  "exec '$tolvex' '$text.huf' '$out.a'" "exec zstd -q -dc '$text.zst' >'$out.b'"
pair "tolvex, 4 threads, to /dev/null / zstd -dc" \
  "TOLVEX_THREADS=4 exec '$tolvex' '$text.huf' /dev/null" "exec zstd -q -dc '$text.zst' >/dev/null"
for threads in 2 4 8; do
  pair "tolvex to /dev/null: $threads threads / 1 thread" \
    "TOLVEX_THREADS=$threads exec '$tolvex' '$text.huf' /dev/null" \
    "TOLVEX_THREADS=1 exec '$tolvex' '$text.huf' /dev/null"
done
if [[ -n $baseline ]]; then
  pair "on processor 0: tolvex / baseline" \
    "exec taskset -c 0 '$tolvex' '$text.huf' '$out.a'" "exec taskset -c 0 '$baseline' '$text.huf' '$out.b'"
fi
