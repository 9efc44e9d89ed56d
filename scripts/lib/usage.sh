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
