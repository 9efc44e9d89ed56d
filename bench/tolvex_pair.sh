#!/usr/bin/env bash
# Times two tolvex programs against each other, in turn, on the files given:
# the evidence for keeping a piece of the decoder or not. Each file is
# expanded to /dev/null and to a file by A and by B, and once by A against
# itself, whose range is the spread of the machine at that time.
#
#   bench/tolvex_pair.sh [--pairs N] [--cores LIST] [--threads N] [--name NAME] A B FILE...
#
#   --pairs N     timed pairs per row (default 11)
#   --cores LIST  the processors every run is held to (taskset -c; default:
#                 all this process may use)
#   --threads N   TOLVEX_THREADS for both (default: unset)
#   --name NAME   the results file is bench/results/tolvex_pair_NAME.md
#                 (default: tolvex_pair.md); a results_file set in the
#                 environment is taken instead, as by the other scripts
#
# Rows as in bench/tolvex_threads.sh: the median of each, the median of the
# pairs' wall ratios and their range, and CPU seconds (user + system).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="bench/tolvex_pair.sh [--pairs N] [--cores LIST] [--threads N] [--name NAME] A B FILE..."
command_line="bench/tolvex_pair.sh${*:+ $*}"
threads=
name=
while [[ $# -gt 0 ]]; do
  case $1 in
    -h | --help) show_help bench/tolvex_pair.sh ;;
    --pairs | --cores) paired_option "$1" "${2:-}"; shift 2 ;;
    --threads) [[ ${2:-} =~ ^[1-9][0-9]*$ ]] || refuse "$usage" "not a count: ${2:-}"; threads=$2; shift 2 ;;
    --name) [[ ${2:-} =~ ^[A-Za-z0-9_-]+$ ]] || refuse "$usage" "not a name: ${2:-}"; name=_$2; shift 2 ;;
    -*) refuse "$usage" "unknown option $1" ;;
    *) break ;;
  esac
done
[[ $# -ge 3 ]] || refuse "$usage" "two programs and a file at least"
a=$(realpath "$1") b=$(realpath "$2")
shift 2
for program in "$a" "$b"; do [[ -x $program ]] || refuse "$usage" "not a program: $program"; done
settle_paths
settle_cores
out=$work/pair-out
env=${threads:+TOLVEX_THREADS=$threads }
source "$repo/bench/paired.sh"
record_results "tolvex_pair$name" "$command_line"
trap 'status=$?; rm -f "$out".*; settle_results $status' EXIT
echo "A: $a"
echo "B: $b"
echo "Held to processors $cores, TOLVEX_THREADS ${threads:-unset}; medians of $pairs pairs taken in"
echo "turn, after one pair not counted."
for file in "$@"; do
  file=$(realpath "$file")
  header "$(basename "$file")"
  row "to /dev/null: A / B" "${env}exec '$a' '$file' /dev/null" "${env}exec '$b' '$file' /dev/null"
  row "to a file: A / B" "${env}exec '$a' '$file' '$out.a'" "${env}exec '$b' '$file' '$out.b'"
  row "to /dev/null: A / A (the spread)" "${env}exec '$a' '$file' /dev/null" "${env}exec '$a' '$file' /dev/null"
done
