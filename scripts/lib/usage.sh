# shellcheck shell=bash
# Sourced, not run, by every script for its command line: the help text is the
# comment block at the head of the script, and a call it does not take ends it
# with its usage line and status 2.

# Prints the comment block after the #! line of the script at path $1, without
# the comment marks, and ends with status 0.
show_help() {
  sed -n '2,${/^#/!q;s/^# \{0,1\}//;p}' "$1"
  exit 0
}

# Prints "NAME: MESSAGE" (when a message is given) and the usage line to
# standard error and ends with status 2. Usage: refuse USAGE [MESSAGE]
refuse() {
  [[ -n ${2:-} ]] && echo "${1%% *}: $2" >&2
  echo "usage: $1" >&2
  exit 2
}

# The command line of a script whose one argument, if any, is a build
# directory: --help shows the help, an option or a second argument ends the
# script with the usage line; sets build to the directory's absolute path
# (empty when none is given). Usage: build_directory_argument SCRIPT USAGE "$@"
build_directory_argument() {
  local script=$1 usage_line=$2
  shift 2
  case ${1:-} in
    --help | -h) show_help "$script" ;;
    -*) refuse "$usage_line" "unknown option $1" ;;
  esac
  [[ $# -le 1 ]] || refuse "$usage_line" "one build directory at most"
  # shellcheck disable=SC2034  # the caller reads build
  build=${1:+$(realpath -m "$1")}
}
