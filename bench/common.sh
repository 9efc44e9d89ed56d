# shellcheck shell=bash
# shellcheck disable=SC2034,SC2154  # sets what its callers use; $usage is theirs
# Sourced, not run, by bench/make-corpora.sh and bench/run.sh: the options they
# share, and where the programs and the corpora lie.

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=../scripts/lib/usage.sh
source "$repo/scripts/lib/usage.sh"
scale=1
work=$repo/bench/work
build=

# Takes one of the shared options (--scale F, --work DIR, --build DIR) with its
# value: common_option OPTION VALUE; fails for any other option. The caller's
# $usage is the usage line.
common_option() {
  case $1 in
    --scale | --work | --build) [[ -n $2 ]] || refuse "$usage" "$1 needs a value" ;;
    *) return 1 ;;
  esac
  case $1 in
    --scale) [[ $2 =~ ^[0-9]*\.?[0-9]+$ ]] || refuse "$usage" "not a scale: $2"; scale=$2 ;;
    --work) work=$2 ;;
    --build) build=$2 ;;
  esac
}

# Sets the work, build and corpus directories and the programs' paths, once
# the options are read.
settle_paths() {
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
  build=${build:-$work/build}
  corpus=$work/corpus-$scale
  shellwrap=$build/shell_archive_writer/shellwrap
  kob=$build/archive_manager/KOB
  tolvex=$build/huffman_decoder/tolvex
  tolvpack=$build/huffman_encoder/tolvpack
}
