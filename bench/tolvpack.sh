#!/usr/bin/env bash
# The sizes of tolvpack's files against the order-1 bound (the sum over
# contexts of the empirical entropy of the next byte given the previous one),
# on the English text of bench/make-corpora.sh (made first when missing) and on
# its first 64 KiB, where the trees' bits and the escape choice matter most;
# next to the two simple choices of the bytes each tree holds (every byte seen
# in a context gets a leaf there; every byte goes through the escape to the
# first tree), made with the encoder's library, and to zstd -3. Prints a table
# (Markdown) in bytes and in percent above the bound, also written with the
# run's conditions to bench/results/tolvpack.md. bench/run.sh times tolvpack.
#
#   bench/tolvpack.sh [--scale F] [--work DIR] [--build DIR]
#   bench/tolvpack.sh --help
#
#   --scale F      as for bench/make-corpora.sh (default 1: a 256 MiB text)
#   --work DIR     where the corpora lie (default bench/work)
#   --build DIR    Release build tree (default DIR/build under the work directory)
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="bench/tolvpack.sh [--scale F] [--work DIR] [--build DIR]"
command_line="bench/tolvpack.sh${*:+ $*}"
[[ ${1:-} == --help || ${1:-} == -h ]] && show_help "$0"
arguments=("$@")
while [[ $# -gt 0 ]]; do
  common_option "$1" "${2-}" || refuse "$usage" "unknown option $1"
  shift 2
done
settle_paths
"$repo/bench/make-corpora.sh" "${arguments[@]}" >&2

# The library's sizes for each choice; compiled here, since the package build
# and the test build have no use for it.
sizes=$work/tolvpack_sizes
library=("$repo"/huffman_encoder/{bit_writer,code_construction,symbol_counts,text_coding,tree_serialisation}.cpp)
if [[ ! -x $sizes || $repo/bench/tolvpack_sizes.cpp -nt $sizes ]] ||
   [[ -n $(find "${library[@]}" "$repo"/huffman_encoder/*.h -newer "$sizes") ]]; then
  c++ -std=c++20 -O2 -I"$repo/huffman_encoder" "$repo/bench/tolvpack_sizes.cpp" "${library[@]}" -o "$sizes"
fi

small=$work/text-64k.txt
head -c 65536 "$corpus/text.txt" >"$small"
record_results tolvpack "$command_line"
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
