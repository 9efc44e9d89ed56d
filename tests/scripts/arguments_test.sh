#!/usr/bin/env bash
# Every script of the project shows its help for --help (status 0) and refuses
# an argument it does not take with its usage line (status 2) before it does
# anything else.
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
scripts=(scripts/test.sh scripts/package.sh scripts/package-test.sh scripts/install-deps.sh
         examples/run.sh fuzz/run.sh fuzz/make_seeds.py .ci/run
         bench/make-corpora.sh bench/run.sh bench/tolvpack.sh bench/tolvex_shapes.sh
         bench/tolvex_threads.sh bench/tolvex_pair.sh)
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
for script in "${scripts[@]}"; do
  help=$("$script" --help 2>&1) || fail "$script --help ends with status $?"
  [[ $help == *"$script"* ]] || fail "$script --help does not show how to call it: $help"
  for wrong in --sanitise --no-such-option; do
    err=$("$script" "$wrong" 2>&1 >/dev/null)
    status=$?
    [[ $status -eq 2 ]] || fail "$script $wrong ends with status $status, not 2"
    [[ $err == *"usage: $script"* ]] || fail "$script $wrong shows no usage line: $err"
  done
done
err=$(scripts/test.sh --sanitize extra 2>&1 >/dev/null)
[[ $? -eq 2 && $err == *usage:* ]] || fail "scripts/test.sh takes a second argument"
err=$(examples/run.sh --bin 2>&1 >/dev/null)
[[ $? -eq 2 && $err == *usage:* ]] || fail "examples/run.sh takes --bin without a directory"
err=$(fuzz/run.sh 10s 2>&1 >/dev/null)
[[ $? -eq 2 && $err == *usage:* ]] || fail "fuzz/run.sh takes 10s as a number of seconds"
# A fuzz run takes every core for a while: it starts only when told how long.
err=$(fuzz/run.sh 2>&1 >/dev/null)
[[ $? -eq 2 && $err == *"usage: fuzz/run.sh"* ]] || fail "fuzz/run.sh without a duration does not end with its usage (status 2)"
# A results file named in the environment is where a benchmark's table goes,
# and the stored one is left alone.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
printf 'x\n' >"$scratch/text"
stored=bench/results/tolvex_pair.md
before=$(cat "$stored" 2>/dev/null)
results_file=$scratch/pair.md bench/tolvex_pair.sh --pairs 1 /bin/true /bin/true "$scratch/text" \
  >/dev/null 2>&1 || fail "bench/tolvex_pair.sh on /bin/true ends with status $?"
grep -q '^# Results of bench/tolvex_pair.sh' "$scratch/pair.md" 2>/dev/null ||
  fail "bench/tolvex_pair.sh does not write its table to \$results_file"
[[ $(cat "$stored" 2>/dev/null) == "$before" ]] || fail "bench/tolvex_pair.sh changed $stored"
[[ $failed -eq 0 ]] && echo "every script shows its help and refuses unknown arguments"
exit "$failed"
