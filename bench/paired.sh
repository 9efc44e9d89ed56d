# shellcheck shell=bash
# shellcheck disable=SC2154  # $cores, $pairs and $out are the caller's
# Sourced by bench/tolvex_threads.sh and bench/tolvex_pair.sh: two commands
# timed in turn (A B A B ...), held to the processors $cores, $pairs pairs
# after one run of each that is not counted; files "$out".* are removed and
# written data is synced before each run.

# "wall cpu" seconds of one run of the shell command $1, held to $cores.
seconds() {
  local TIMEFORMAT='%R %U %S' line
  line=$( { time taskset -c "$cores" sh -c "$1" >/dev/null 2>&1; } 2>&1 )
  awk '{ printf "%.4f %.4f\n", $1, $2 + $3 }' <<<"$line"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v x="$1" -v y="$2" 'BEGIN { printf "%.4f", (y > 0 ? x / y : 0) }'; }
# row NAME A B: A and B in turn; a table row with both medians, the median
# of the pairs' wall ratios with their range, and the CPU ratio.
row() {
  local name=$1 a=$2 b=$3 k ta tb wa=() wb=() ca=() cb=() walls=() cpus=()
  seconds "$a" >/dev/null
  seconds "$b" >/dev/null
  for ((k = 0; k < pairs; k++)); do
    rm -f "$out".*; sync
    ta=$(seconds "$a")
    rm -f "$out".*; sync
    tb=$(seconds "$b")
    wa+=("${ta% *}"); ca+=("${ta#* }"); wb+=("${tb% *}"); cb+=("${tb#* }")
    walls+=("$(ratio "${ta% *}" "${tb% *}")")
    cpus+=("$(ratio "${ta#* }" "${tb#* }")")
  done
  local sorted
  sorted=$(printf '%s\n' "${walls[@]}" | sort -g)
  printf '| %-44s | %8.1f | %8.1f | %6.3f | %5.3f-%5.3f | %7.1f | %7.1f | %6.3f |\n' "$name" \
    "$(printf '%s\n' "${wa[@]}" | median | awk '{ print $1 * 1000 }')" \
    "$(printf '%s\n' "${wb[@]}" | median | awk '{ print $1 * 1000 }')" \
    "$(printf '%s\n' "${walls[@]}" | median)" "$(head -1 <<<"$sorted")" "$(tail -1 <<<"$sorted")" \
    "$(printf '%s\n' "${ca[@]}" | median | awk '{ print $1 * 1000 }')" \
    "$(printf '%s\n' "${cb[@]}" | median | awk '{ print $1 * 1000 }')" \
    "$(printf '%s\n' "${cpus[@]}" | median)"
}
header() {
  echo; echo "$1"; echo
  echo "| A / B                                        |  A (ms) |  B (ms) |  A / B | range       | A CPU ms | B CPU ms | CPU A/B |"
  echo "|----------------------------------------------|--------:|--------:|-------:|-------------|--------:|--------:|-------:|"
}

