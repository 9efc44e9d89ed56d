#!/usr/bin/env bash
# Times shellwrap, KOB, tolvex and tolvpack next to the commands that copy,
# count, expand or compress the same bytes (cp, wc -l, cat, unix2dos, zstd,
# gzip), on the corpora
# of bench/make-corpora.sh (made first when missing), and prints a table of
# time ratios and peak resident memory against the targets in bench/targets.txt.
# The table is Markdown; it is written, under the run's conditions (the
# command, the commit, the machine, the date), to bench/results/run.md, which
# replaces the file of the last run only when this one completes.
#
#   bench/run.sh [--scale F] [--work DIR] [--runs N] [--build DIR] [--targets FILE]
#                [--results FILE]
#   bench/run.sh --help
#
#   --scale F      multiply every corpus size by F (default 1: a 256 MiB text, a
#                  1 GiB archive, 256 member files of 1 MiB); 0.05 gives a quick run
#   --work DIR     where corpora and outputs go (default bench/work); all of it on
#                  one file system, which the timed commands also write to
#   --runs N       timed pairs per comparison after one warm-up pair (default 5)
#   --build DIR    Release build tree (default DIR/build under the work directory)
#   --targets FILE the comparisons to time (default bench/targets.txt)
#   --results FILE where the results go (default bench/results/run.md)
#
# Each comparison runs the program (A) and its reference (B) in turn, A B A B
# ..., each run timed by hyperfine on its own (hyperfine --runs 1, which takes
# off the time of starting the shell); the ratio is the median of the pair
# ratios A/B, the times shown are the medians of each side's runs. Before every
# run the outputs of earlier runs are removed and written data is synced, so
# every command writes new files onto an idle disk, with its inputs in the page
# cache. Peak memory comes from /usr/bin/time -v. Run as root it installs what
# it needs (hyperfine, zstd, gzip, dos2unix, time), with the installs' and the
# build's output kept in WORK/setup.log.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="bench/run.sh [--scale F] [--work DIR] [--runs N] [--build DIR] [--targets FILE] [--results FILE]"
command_line="bench/run.sh${*:+ $*}"
runs=5
targets=$repo/bench/targets.txt
corpus_options=()
[[ ${1:-} == --help || ${1:-} == -h ]] && show_help "$0"
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || refuse "$usage" "not a number of runs: ${2:-}"; runs=$2 ;;
    --targets) [[ -f ${2:-} ]] || refuse "$usage" "no targets file ${2:-}"; targets=$(realpath "$2") ;;
    --results) [[ -n ${2:-} ]] || refuse "$usage" "--results needs a file"; results_file=$(realpath -m "$2") ;;
    *) common_option "$1" "${2-}" || refuse "$usage" "unknown option $1"; corpus_options+=("$1" "$2") ;;
  esac
  shift 2
done
settle_paths

quietly "$repo/scripts/install-deps.sh" --programs-only hyperfine zstd gzip dos2unix time
"$repo/bench/make-corpora.sh" "${corpus_options[@]}"
# shellcheck source=/dev/null
source "$corpus/sizes.env"

# --- The folders the commands run in ---------------------------------------
# KOB cuts its archive argument at the first '.', so the archive names are
# plain words and every KOB command runs inside the archive's folder.
out=$work/out
rm -rf "$out"
mkdir -p "$out"/{shar,kob,xbig,xlong,xsmall,unpack,tolvex,tolvpack}
for archive in big long small; do
  upper=${archive^^}
  ln -f "$corpus/$archive.kob" "$out/kob/$upper.KOB"
  ln -f "$corpus/$archive.kob" "$out/x$archive/$upper.KOB"
done
ln -s "$corpus/members" "$out/kob/m"
ln -s "$corpus/long" "$out/kob/l"

# The variables the commands of the targets file use.
member_args=$(cd "$out/kob" && echo m/*)
long_args=$(cd "$out/kob" && echo l/*)
pairs() { local file; for file in "$@"; do printf '%s %s ' "$file" "$out/unpack/${file##*/}"; done; }
# shellcheck disable=SC2086
member_pairs=$(pairs $member_args)
# shellcheck disable=SC2086
long_pairs=$(pairs $long_args)
big_middle=$(printf 'M%05d.TXT' $(( (archive_members + 1) / 2 )))
small_middle=$(printf 'S%05d.TXT' $(( (small_members + 1) / 2 )))
export shellwrap kob tolvex tolvpack corpus out member_args long_args member_pairs long_pairs big_middle small_middle

# --- Timing ------------------------------------------------------------------
# Every run starts after this, in its folder: the earlier outputs gone, and all
# that was written so far on stable storage, so no run waits for another's.
cleanup="rm -f *.out *.cp *.shar *.u2d copy.kob; sync"
log=$out/hyperfine.log
results=$out/results.tsv
: >"$results"
record_results run "$command_line"
echo "Corpora: text of ${text_mib} MiB with LF ends; archive of $(( $(stat -c %s "$corpus/big.kob") / 1048576 )) MiB" \
  "in $archive_members members; $member_files member files of 1 MiB; long-line archive of" \
  "$(( $(stat -c %s "$corpus/long.kob") / 1048576 )) MiB (lines of 200 to 2,000 characters);" \
  "small-member archive of $small_members members of 2 to 9 lines. Inputs in the page cache."
echo
echo "Each ratio is the median of $runs ratios of runs taken in turn (program, reference, ...),"
echo "after one warm-up pair; the times are each side's median. A row's target is the ratio it"
echo "must not exceed. cp+sync and cat+sync put the copy on stable storage, as KOB does with its"
echo "temporary file before the rename."
echo

# The fields of a line of the targets file, spaces around them trimmed.
split_fields() {
  local line="$1 " field
  fields=()
  while [[ $line == *" | "* ]]; do
    field=${line%%" | "*}
    line=${line#*" | "}
    field=${field#"${field%%[! ]*}"}
    fields+=("${field%"${field##*[! ]}"}")
  done
  line=${line#"${line%%[! ]*}"}
  fields+=("${line%"${line##*[! ]}"}")
}

# time_pair FOLDER BEFORE A B: one run of A, then one of B, each after BEFORE
# and the cleanup; prints the two times in seconds.
time_pair() {
  local csv=$out/pair.csv
  (cd "$out/$1" && hyperfine --runs 1 --style basic --export-csv "$csv" \
     --prepare "${2:+$2; }$cleanup" "$3" "$4" >>"$log" 2>&1) ||
    { echo "run.sh: a run in $1 failed; see $log" >&2; exit 1; }
  # The mean is the sixth field from the end, whatever commas the command holds.
  awk -F, 'NR > 1 { printf "%s ", $(NF - 6) } END { print "" }' "$csv"
}

# Median of the numbers on standard input, one a line.
median() {
  sort -g | awk '{ value[NR] = $1 } END { print NR % 2 ? value[(NR + 1) / 2] : (value[NR / 2] + value[NR / 2 + 1]) / 2 }'
}

while IFS= read -r line; do
  [[ $line == time" | "* ]] || continue
  split_fields "$line"
  [[ ${#fields[@]} -eq 8 ]] || { echo "run.sh: not 8 fields: $line" >&2; exit 1; }
  work_name=${fields[1]} folder=${fields[2]} before=${fields[3]} program=${fields[4]}
  reference=${fields[5]} reference_command=${fields[6]} target=${fields[7]}
  echo "run.sh: timing $work_name / $reference" >&2
  time_pair "$folder" "$before" "$program" "$reference_command" >/dev/null  # warm-up
  a_times=() b_times=() ratios=()
  for ((k = 0; k < runs; k++)); do
    read -r a b < <(time_pair "$folder" "$before" "$program" "$reference_command")
    a_times+=("$a") b_times+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print (b > 0 ? a / b : 0) }')")
  done
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$work_name" "$reference" \
    "$(printf '%s\n' "${a_times[@]}" | median)" "$(printf '%s\n' "${b_times[@]}" | median)" \
    "$(printf '%s\n' "${ratios[@]}" | median)" "$target" >>"$results"
done <"$targets"

# --- Peak memory ---------------------------------------------------------------
# One run of every distinct program command; each program's largest peak, in KiB.
declare -A peak=() measured=()
while IFS= read -r line; do
  [[ $line == time" | "* ]] || continue
  split_fields "$line"
  key="${fields[2]} ${fields[4]}"
  [[ -n ${measured[$key]:-} ]] && continue
  measured[$key]=1
  (cd "$out/${fields[2]}" && sh -c "${fields[3]:+${fields[3]}; }$cleanup")
  kib=$(cd "$out/${fields[2]}" &&
        /usr/bin/time -v sh -c "exec ${fields[4]}" 2>&1 >/dev/null | awk '/Maximum resident set size/ { print $NF }')
  name=$(sh -c "set -- ${fields[4]}; basename \"\$1\"")
  (( kib > ${peak[$name]:-0} )) && peak[$name]=$kib
done <"$targets"

# --- Report ------------------------------------------------------------------
awk -F'\t' '
  BEGIN {
    printf "| %-36s | %9s | %-9s | %9s | %7s | %-7s | %-3s |\n", "work", "ours (ms)", "reference", "ref (ms)", "ratio", "target", "met"
    printf "|%s|%s|%s|%s|%s|%s|%s|\n", "--------------------------------------", "----------:", "-----------", "----------:", "--------:", "---------", "-----"
  }
  {
    met = $6 == "" ? "-" : ($5 <= $6 + 0 ? "yes" : "NO")
    printf "| %-36s | %9.1f | %-9s | %9.1f | %7.2f | %-7s | %-3s |\n", ($1 == previous ? "" : $1), 1000 * $3, $2, 1000 * $4, $5, ($6 == "" ? "" : "<= " $6), met
    previous = $1
  }' "$results"
echo
echo "| program   | peak resident (MiB) | limit (MiB) | met |"
echo "|-----------|--------------------:|------------:|-----|"
while IFS= read -r line; do
  [[ $line == memory" | "* ]] || continue
  split_fields "$line"
  kib=${peak[${fields[1]}]:-0}
  awk -v name="${fields[1]}" -v kib="$kib" -v limit="${fields[2]}" 'BEGIN {
    printf "| %-9s | %19.1f | %11s | %-3s |\n", name, kib / 1024, limit, (kib > 0 && kib <= limit * 1024 ? "yes" : "NO") }'
done <"$targets"
echo
echo "Peak resident memory: the largest of one run of each of the program's commands above."
