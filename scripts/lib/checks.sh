# shellcheck shell=bash
# Sourced, not run, by the scripts that check results one by one
# (examples/run.sh, scripts/package-test.sh): check records one result,
# finish prints the totals and ends the script.

passed=0
failed=0

# Records one check: the name, then a command that succeeds when the check holds.
check() {
  local name=$1
  shift
  if "$@"; then
    echo "  ok    $name"
    passed=$((passed + 1))
  else
    echo "  FAIL  $name"
    failed=$((failed + 1))
  fi
}

# Prints the totals and ends the script: status 0 when every check passed (the
# scratch directory is removed), 1 otherwise (it is kept and named).
# Usage: finish NAME WORK WHAT   (NAME leads the lines; WHAT is what WORK holds)
finish() {
  local name=$1 work_directory=$2 what=$3
  echo
  echo "$name: $passed passed, $failed failed"
  if [[ $failed -eq 0 ]]; then
    rm -rf "$work_directory"
    echo "$name: PASS"
    exit 0
  fi
  echo "$name: FAIL ($what kept in $work_directory)"
  exit 1
}
