#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a while; fails on any finding.
#
#   fuzz/run.sh [SECONDS]     run every target SECONDS seconds (default 60)
#   fuzz/run.sh --help        shows this text
#
# Environment:
#   FUZZ_TARGETS  targets to run (default: every target built)
#   FUZZ_WORKERS  processes per target, sharing one corpus (default 1)
#   FUZZ_JOBS     processes run at once (default: the number of cores)
#   FUZZ_RUNS     stop each process after this many inputs instead of by time
#   FUZZ_BUILD    build directory (default build-fuzz)
#
# Each input must finish within a second (-timeout=1) and within the memory
# limits below; a crash, a sanitizer report, a model disagreement, a timeout or
# an out-of-memory is a finding. Findings are saved under fuzz/work/findings/
# TARGET/ and printed in hex; the script then exits 1. New corpus entries
# accumulate in fuzz/work/corpus/TARGET/ (not committed); the seeds in
# fuzz/corpus/TARGET/ and the saved regressions in fuzz/regressions/TARGET/
# are replayed first.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../scripts/lib/usage.sh
source scripts/lib/usage.sh
usage="fuzz/run.sh [SECONDS | --help]"
case ${1:-} in
  --help | -h) show_help fuzz/run.sh ;;
esac
[[ $# -le 1 ]] || refuse "$usage" "one duration at most"
[[ ${1:-60} =~ ^[1-9][0-9]*$ ]] || refuse "$usage" "not a number of seconds: $1"
seconds=${1:-60}
workers=${FUZZ_WORKERS:-1}
jobs=${FUZZ_JOBS:-$(nproc)}
build=${FUZZ_BUILD:-build-fuzz}
work=fuzz/work

scripts/install-deps.sh clang libclang-rt-14-dev
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
read -r -a targets <<<"${FUZZ_TARGETS:-$(cat "$build/fuzz_targets.txt")}"
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# Largest input per target: enough for every structure of its format, small
# enough that each input runs in well under a second.
declare -A max_len=(
  [text_streams_fuzz]=8192
  [shell_quoting_fuzz]=512
  [kob_archive_fuzz]=4096
  [tolvex_decode_fuzz]=4096
  [tolvpack_round_trip_fuzz]=4096
)
limits=(-timeout=1 -rss_limit_mb=2048 -malloc_limit_mb=512)

status=0
declare -A failed_target=()
echo "== replaying seeds and saved findings"
for target in "${targets[@]}"; do
  inputs=()
  for dir in "fuzz/corpus/$target" "fuzz/regressions/$target"; do
    [[ -d $dir ]] && inputs+=("$dir"/*)
  done
  [[ ${#inputs[@]} -eq 0 ]] && continue
  if ! "$build/$target" "${limits[@]}" "${inputs[@]}" >"$build/$target.replay.log" 2>&1; then
    echo "$target: a seed or saved finding fails (see $build/$target.replay.log)"
    tail -30 "$build/$target.replay.log"
    failed_target[$target]=1
    status=1
  fi
done

echo "== fuzzing ${targets[*]}: ${FUZZ_RUNS:+$FUZZ_RUNS inputs or }${seconds}s per process, $workers per target"
pids=()
pid_targets=()
for target in "${targets[@]}"; do rm -f "$work/logs/$target".*.log; done
for target in "${targets[@]}"; do
  mkdir -p "$work/corpus/$target" "$work/findings/$target" "$work/logs"
  for ((worker = 0; worker < workers; ++worker)); do
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    options=("${limits[@]}" -max_len="${max_len[$target]:-4096}" -seed=$((worker + 1))
             -max_total_time="$seconds" -print_final_stats=1
             -artifact_prefix="$work/findings/$target/")
    [[ -n ${FUZZ_RUNS:-} ]] && options+=(-runs="$FUZZ_RUNS")
    seeds=()
    [[ -d fuzz/corpus/$target ]] && seeds+=("fuzz/corpus/$target")
    # The engine stops itself; the outer limit only catches an engine that hangs.
    timeout --kill-after=10 $((seconds + 300)) \
      "$build/$target" "${options[@]}" "$work/corpus/$target" "${seeds[@]}" \
      >"$work/logs/$target.$worker.log" 2>&1 &
    pids+=($!)
    pid_targets+=("$target")
  done
done
for k in "${!pids[@]}"; do
  if ! wait "${pids[$k]}"; then
    failed_target[${pid_targets[$k]}]=1
    status=1
  fi
done

echo "== results"
printf '%-22s %14s %8s %9s\n' target executions seconds findings
for target in "${targets[@]}"; do
  executions=0
  elapsed=0
  for log in "$work/logs/$target".*.log; do
    count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    executions=$((executions + ${count:-0}))
    time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    ((${time:-0} > elapsed)) && elapsed=${time:-0}
  done
  findings=("$work/findings/$target"/*)
  [[ -e ${findings[0]} ]] || findings=()
  printf '%-22s %14d %8d %9d\n' "$target" "$executions" "$elapsed" "${#findings[@]}"
  for finding in "${findings[@]}"; do
    failed_target[$target]=1
    status=1
    echo "finding: $finding"
    od -A d -t x1 "$finding" | head -20
  done
done
if ((status != 0)); then
  echo "fuzz: FAILED (logs in $work/logs/)"
  grep -h -A12 -E 'ERROR: |FINDING:|runtime error' "$work"/logs/*.log | head -80 || true
fi
# One line a CI log reader counts: a target passes with no finding and no failed process.
echo "fuzz: $((${#targets[@]} - ${#failed_target[@]})) passed, ${#failed_target[@]} failed"
exit "$status"
