#!/usr/bin/env bash
# Builds the fuzz targets and runs each for a while; fails on any finding.
#
#   fuzz/run.sh SECONDS       run every target SECONDS seconds (60 for a short check)
#   fuzz/run.sh --help        shows this text
#
# Without an argument it shows its usage line and ends with status 2, so that
# nothing starts a run on every core unasked.
#
# Environment:
#   FUZZ_TARGETS  targets to run (default: every target built)
#   FUZZ_WORKERS  processes per target, sharing one corpus (default 1)
#   FUZZ_JOBS     processes run at once (default: the number of cores)
#   FUZZ_RUNS     stop each process after this many inputs instead of by time
#   FUZZ_BUILD    build directory (default build-fuzz)
#   FUZZ_RESULTS  the results file (default fuzz/results.md)
#
# Each input must finish within a second (-timeout=1) and within the memory
# limits below; a crash, a sanitizer report, a model disagreement, a timeout or
# an out-of-memory is a finding. Findings are saved under fuzz/work/findings/
# TARGET/ and printed in hex; the script then exits 1. New corpus entries
# accumulate in fuzz/work/corpus/TARGET/ (not committed); the seeds in
# fuzz/corpus/TARGET/ and the saved regressions in fuzz/regressions/TARGET/
# are replayed first. The table of the run (per target: processes, inputs
# run, seconds, findings, peak memory), under the run's conditions (the
# command, the commit built, the machine, the date), is added in Markdown to
# FUZZ_RESULTS: first in the section of its set of targets, so that each
# section lists its runs newest first, the earlier ones kept.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=../scripts/lib/usage.sh
source scripts/lib/usage.sh
usage="fuzz/run.sh SECONDS | --help"
case ${1:-} in
  --help | -h) show_help fuzz/run.sh ;;
esac
[[ $# -ge 1 ]] || refuse "$usage" "how many seconds per target? (60 for a short check)"
[[ $# -le 1 ]] || refuse "$usage" "one duration at most"
[[ $1 =~ ^[1-9][0-9]*$ ]] || refuse "$usage" "not a number of seconds: $1"
seconds=$1
results=${FUZZ_RESULTS:-fuzz/results.md}
workers=${FUZZ_WORKERS:-1}
jobs=${FUZZ_JOBS:-$(nproc)}
build=${FUZZ_BUILD:-build-fuzz}
work=fuzz/work

# The commit of the code built and fuzzed, taken before the build: HEAD may
# move while the run lasts.
commit=$(git rev-parse --short=12 HEAD 2>/dev/null || echo "(not a git checkout)")
[[ -n $(git status --porcelain --untracked-files=no 2>/dev/null) ]] && commit+=" (with uncommitted changes)"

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

# The run's conditions, for the results file.
command_line="fuzz/run.sh $seconds"
for variable in FUZZ_TARGETS FUZZ_WORKERS FUZZ_JOBS FUZZ_RUNS; do
  [[ -n ${!variable:-} ]] && command_line="$variable=${!variable} $command_line"
done
started=$(date -u '+%Y-%m-%d %H:%M UTC')
load=$(cut -d' ' -f1-3 /proc/loadavg)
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
rows=()
for target in "${targets[@]}"; do
  executions=0
  elapsed=0
  peak=0
  for log in "$work/logs/$target".*.log; do
    count=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    executions=$((executions + ${count:-0}))
    time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
    ((${time:-0} > elapsed)) && elapsed=${time:-0}
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log" | tail -1)
    ((${rss:-0} > peak)) && peak=${rss:-0}
  done
  findings=("$work/findings/$target"/*)
  [[ -e ${findings[0]} ]] || findings=()
  for finding in "${findings[@]}"; do
    failed_target[$target]=1
    status=1
    echo "finding: $finding"
    od -A d -t x1 "$finding" | head -20
  done
  rows+=("$(printf '| %-24s | %9d | %12d | %7d | %8d | %13d | %-6s |' "\`$target\`" "$workers" \
            "$executions" "$elapsed" "${#findings[@]}" "$peak" \
            "$([[ -n ${failed_target[$target]:-} ]] && echo FAILED || echo passed)")")
done
# add_run FILE HEADING BLOCK: FILE with BLOCK's lines first in the section
# HEADING, a section made at the top when there is none yet.
add_run() {
  awk -v heading="$2" -v block="$3" '
    BEGIN { while ((getline line < block) > 0) text = text line "\n" }
    { lines[NR] = $0 }
    END {
      if (NR == 0) {
        lines[++NR] = "# Results of fuzz/run.sh"
        lines[++NR] = ""
        lines[++NR] = "Each run adds its table first in the section of its set of targets: newest first."
      }
      found = 0; first = NR + 1
      for (i = NR; i >= 1; i--) {
        if (lines[i] == heading) found = i
        if (lines[i] ~ /^## /) first = i
      }
      if (!found) {
        last = first - 1
        while (last > 0 && lines[last] == "") last--
        for (i = 1; i <= last; i++) print lines[i]
        print ""; print heading; print ""; printf "%s", text
        if (first <= NR) print ""
        for (i = first; i <= NR; i++) print lines[i]
      } else {
        for (i = 1; i <= found; i++) print lines[i]
        print ""; printf "%s", text; print ""
        start = found + 1
        while (start <= NR && lines[start] == "") start++
        for (i = start; i <= NR; i++) print lines[i]
      }
    }' "$1"
}

run_block=$build/results-run.md
{
  echo "### Run started $started"
  echo
  echo "| condition | |"
  echo "|---|---|"
  echo "| command | \`$command_line\` |"
  echo "| commit | $commit |"
  echo "| started | $started |"
  echo "| processor | $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//') ($(uname -m)) |"
  echo "| cores | $(nproc) usable of $(nproc --all), $jobs processes at once |"
  echo "| kernel | Linux $(uname -r) |"
  echo "| compiler | $(clang++ --version | head -n 1) |"
  echo "| load average before fuzzing | $load |"
  echo
  echo "Inputs: the inputs run by all processes of the target; seconds: the longest process;"
  echo "findings: the files in fuzz/work/findings/TARGET/ after the run; peak: the largest"
  echo "resident memory of one process. Each process started from the grown corpus in"
  echo "fuzz/work/corpus/TARGET/ and the seeds."
  echo
  echo "| target                   | processes |       inputs | seconds | findings | peak RSS (MB) | result |"
  echo "|--------------------------|----------:|-------------:|--------:|---------:|--------------:|--------|"
  printf '%s\n' "${rows[@]}"
} >"$run_block"
touch "$results"  # a first run starts it
heading="## Targets: $(printf '%s\n' "${targets[@]}" | sort | paste -sd' ' | sed 's/ /, /g')"
add_run "$results" "$heading" "$run_block" >"$results.new"
mv "$results.new" "$results"
cat "$run_block"
echo "fuzz: results added to $results under \"${heading#\#\# }\""
if ((status != 0)); then
  echo "fuzz: FAILED (logs in $work/logs/)"
  grep -h -A12 -E 'ERROR: |FINDING:|runtime error' "$work"/logs/*.log | head -80 || true
fi
# One line a CI log reader counts: a target passes with no finding and no failed process.
echo "fuzz: $((${#targets[@]} - ${#failed_target[@]})) passed, ${#failed_target[@]} failed"
exit "$status"
