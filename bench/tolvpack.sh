#!/usr/bin/env bash
# tolvpack's times on its threads and the sizes of its files, on the English
# text of bench/make-corpora.sh (made first when missing). Prints the tables
# (Markdown), also written with the run's conditions to
# bench/results/tolvpack.md.
#
# Times, file to file, on the text with CR LF line ends (WORK/text-dos-F.txt,
# made from the corpus), every command on the processors of --cpus:
#   - tolvpack against zstd -3 -T0;
#   - one thread (TOLVEX_THREADS=1) against every thread: the speedup;
#   - with every processor busy with another process (a busy loop pinned to
#     each), every thread against one thread;
#   - with --baseline, on the first of the processors alone, this tolvpack
#     against the other program.
# Sizes: tolvpack's files against the order-1 bound (the sum over contexts of
# the empirical entropy of the next byte given the previous one), on the text
# and on its first 64 KiB, where the trees' bits and the escape choice matter
# most; next to the two simple choices of the bytes each tree holds (every
# byte seen in a context gets a leaf there; every byte goes through the
# escape to the first tree), made with the encoder's library, and to zstd -3.
#
#   bench/tolvpack.sh [--scale F] [--work DIR] [--build DIR] [--runs N] [--cpus LIST]
#                     [--baseline TOLVPACK] [--times-only]
#   bench/tolvpack.sh --help
#
#   --scale F            as for bench/make-corpora.sh (default 1: a 256 MiB text)
#   --work DIR           where the corpora lie (default bench/work)
#   --build DIR          Release build tree (default DIR/build under the work directory)
#   --runs N             timed pairs per row (default 7)
#   --cpus LIST          the processors of every timed command, as taskset -c
#                        takes them (default: every processor this script may
#                        run on)
#   --baseline TOLVPACK  another tolvpack program, timed next to this one
#   --times-only         no sizes
#
# The two commands of a row run in turn (A B A B ...), after one run of each
# that is not counted, each run timed from outside by the shell's clock, and
# the ratio is the median of the pairs' ratios, so that a machine whose speed
# drifts does not bias it. Outputs of earlier runs are removed and written
# data is synced before each run.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="bench/tolvpack.sh [--scale F] [--work DIR] [--build DIR] [--runs N] [--cpus LIST] [--baseline TOLVPACK] [--times-only]"
command_line="bench/tolvpack.sh${*:+ $*}"
runs=7
cpus=
baseline=
sizes_too=1
forwarded=()
while [[ $# -gt 0 ]]; do
  case $1 in
    -h | --help) show_help "$0" ;;
    --runs) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || refuse "$usage" "not a count: ${2:-}"; runs=$2; shift 2 ;;
    --cpus) [[ ${2:-} =~ ^[0-9][0-9,-]*$ ]] || refuse "$usage" "not a processor list: ${2:-}"; cpus=$2; shift 2 ;;
    --baseline) [[ -x ${2:-} ]] || refuse "$usage" "not a program: ${2:-}"; baseline=$(realpath "$2"); shift 2 ;;
    --times-only) sizes_too=0; shift ;;
    *) common_option "$1" "${2-}" || refuse "$usage" "unknown option $1"
       forwarded+=("$1" "$2"); shift 2 ;;
  esac
done
settle_paths
"$repo/bench/make-corpora.sh" "${forwarded[@]}" >&2
for tool in zstd taskset; do
  command -v "$tool" >/dev/null || { echo "tolvpack.sh: $tool is required" >&2; exit 1; }
done
cpus=${cpus:-$(taskset -pc $$ | sed 's/.*: //')}
# The processors of the list, one a line.
cpu_numbers=$(taskset -c "$cpus" grep Cpus_allowed_list /proc/self/status | sed 's/.*:\s*//' |
              awk -F, '{ for (i = 1; i <= NF; i++) { n = split($i, r, "-"); for (c = r[1]; c <= r[n]; c++) print c } }')
processors=$(echo "$cpu_numbers" | wc -l)
first_cpu=$(echo "$cpu_numbers" | head -1)
dos=$work/text-dos-$scale.txt
[[ -s $dos && $dos -nt $corpus/text.txt ]] || sed 's/$/\r/' "$corpus/text.txt" >"$dos"
out=$work/tolvpack-out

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
  rm -f "$out".*; sh -c "$a" >/dev/null
  rm -f "$out".*; sh -c "$b" >/dev/null
  for ((k = 0; k < runs; k++)); do
    rm -f "$out".*; sync
    ta=$(seconds "$a")
    rm -f "$out".*; sync
    tb=$(seconds "$b")
    times_a+=("$ta"); times_b+=("$tb")
    ratios+=("$(awk -v x="$ta" -v y="$tb" 'BEGIN { printf "%.4f", x / y }')")
  done
  rm -f "$out".*
  printf '| %-62s | %8.1f | %8.1f | %6.3f |\n' "$name" \
    "$(printf '%s\n' "${times_a[@]}" | median | awk '{ print $1 * 1000 }')" \
    "$(printf '%s\n' "${times_b[@]}" | median | awk '{ print $1 * 1000 }')" \
    "$(printf '%s\n' "${ratios[@]}" | median)"
}
# Runs a row with a busy loop pinned to each processor of the list, which
# end with it however it ends.
busy_row() {
  (
    busy=()
    trap 'status=$?; kill "${busy[@]}" 2>/dev/null || true; wait "${busy[@]}" 2>/dev/null || true; exit $status' EXIT
    for cpu in $cpu_numbers; do
      taskset -c "$cpu" sh -c 'while :; do :; done' &
      busy+=($!)
    done
    row "$@"
  )
}

# The library's sizes for each choice; compiled here against the libraries of
# the Release build, since the package build and the test build have no use
# for the program.
sizes=$work/tolvpack_sizes
libraries=("$build"/huffman_encoder/libhuffman_encoder_core.a "$build"/huffman_decoder/error_codes/libhuffman_error_messages.a
           "$build"/text_streams/libtext_streams.a)
if [[ ! -x $sizes || $repo/bench/tolvpack_sizes.cpp -nt $sizes ]] ||
   [[ -n $(find "${libraries[@]}" -newer "$sizes") ]]; then
  c++ -std=c++20 -O2 -I"$repo/huffman_encoder" -I"$repo/text_streams" "$repo/bench/tolvpack_sizes.cpp" \
    "${libraries[@]}" -pthread -o "$sizes"
fi

record_results tolvpack "$command_line"
pin="taskset -c $cpus"
echo "Times on processors $cpus ($processors), file to file, on $(basename "$dos")" \
     "($(( $(stat -c %s "$dos") / 1048576 )) MiB of DOS text, $(( $(stat -c %s "$corpus/text.txt") / 1048576 )) MiB as read);" \
     "medians of $runs pairs run in turn."
echo
echo "| A / B                                                          |   A (ms) |   B (ms) |  A / B |"
echo "|----------------------------------------------------------------|---------:|---------:|-------:|"
row "tolvpack / zstd -3 -T0, on $processors processors" \
  "exec $pin '$tolvpack' '$dos' '$out.a'" "exec $pin zstd -3 -T0 -q '$dos' -o '$out.b'"
row "1 thread / $processors threads (the speedup)" \
  "TOLVEX_THREADS=1 exec $pin '$tolvpack' '$dos' '$out.a'" "exec $pin '$tolvpack' '$dos' '$out.b'"
busy_row "every processor busy: $processors threads / 1 thread" \
  "exec $pin '$tolvpack' '$dos' '$out.a'" "TOLVEX_THREADS=1 exec $pin '$tolvpack' '$dos' '$out.b'"
if [[ -n $baseline ]]; then
  row "on processor $first_cpu alone: tolvpack / $(basename "$baseline")" \
    "exec taskset -c $first_cpu '$tolvpack' '$dos' '$out.a'" "exec taskset -c $first_cpu '$baseline' '$dos' '$out.b'"
fi
[[ $sizes_too -eq 1 ]] || exit 0
echo

small=$work/text-64k.txt
head -c 65536 "$corpus/text.txt" >"$small"
echo "Sizes in bytes of the whole file (header, trees and the CR before each byte 10 included)."
echo
printf '| %-22s | %-34s | %12s | %9s |\n' text file bytes "vs bound"
printf '|%s|%s|%s|%s|\n' ------------------------ ------------------------------------ --------------: ----------:
for text in "$corpus/text.txt" "$small"; do
  packed=$work/tolvpack-size.huf
  "$tolvpack" "$text" "$packed"
  declare -A size=()
  while read -r name bytes; do size[$name]=$bytes; done < <("$sizes" "$text")
  size[tolvpack]=$(stat -c %s "$packed")
  size[zstd_3]=$(zstd -3 -q -c "$text" | wc -c)
  rm -f "$packed"
  [[ ${size[tolvpack]} -eq ${size[smallest_file]} ]] ||
    { echo "tolvpack.sh: tolvpack wrote ${size[tolvpack]} bytes, its library ${size[smallest_file]}" >&2; exit 1; }
  label="$(basename "$text") ($(( ${size[text]} / 1024 )) KiB)"
  for name in order1_bound tolvpack every_seen every_byte_escaped zstd_3; do
    awk -v label="$label" -v name="$name" -v bytes="${size[$name]}" -v bound="${size[order1_bound]}" \
      'BEGIN { printf "| %-22s | %-34s | %12d | %+8.2f%% |\n", label, name, bytes, (bytes / bound - 1) * 100 }'
  done
  unset size
done
