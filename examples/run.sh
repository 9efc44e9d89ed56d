#!/usr/bin/env bash
# Runs each program on the example files and checks every result byte for byte.
#
#   examples/run.sh            builds the programs alone (Release, tests off, in
#                              build-example/: a C++ compiler, CMake and make are
#                              all it needs) and uses them
#   examples/run.sh --bin DIR  uses the programs shellwrap, KOB, tolvex and tolvpack found in DIR
#                              (an installed or unpacked package: DIR=/usr/bin)
#   examples/run.sh --help     shows this text
#
# The example: three DOS text files (CR LF line ends) in examples/text, and two
# compressed files made from two of them by tolvpack (todo.huf needs the
# password "spring"):
#   tolvpack text/letter.txt letter.huf
#   tolvpack text/todo.txt todo.huf spring
# Each program's part of the run:
#   shellwrap  packs the three files; the archive, turned into Unix text as a
#              text-mode transfer would, is unpacked by sh in an empty directory.
#   KOB        u stores the three files in EXAMPLE.KOB, l lists it, and a unpacks
#              a copy of it in an empty directory.
#   tolvex     expands letter.huf (standard input to standard output) and todo.huf
#              (file to file, with its password; without it, it refuses).
#   tolvpack   makes letter.huf again (file to file) and todo.huf (standard input
#              to standard output, then with its password), byte for byte.
# Work happens in a scratch directory, removed on success and kept on failure.
# Ends with status 0 when every check passed, 1 otherwise.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
text=$here/text
files=(letter.txt todo.txt backup.bat)
# Line chunks of each file (every line is shorter than 255 characters), as KOB counts them.
declare -A line_counts=([letter.txt]=14 [todo.txt]=5 [backup.bat]=9)

# shellcheck source=../scripts/lib/usage.sh
source "$repo/scripts/lib/usage.sh"
usage="examples/run.sh [--bin DIR | --help]"
bin=
if [[ $# -eq 1 && ($1 == --help || $1 == -h) ]]; then
  show_help "$0"
elif [[ $# -eq 2 && $1 == --bin ]]; then
  [[ -d $2 ]] || refuse "$usage" "no directory $2"
  bin=$(cd "$2" && pwd)
elif [[ $# -ne 0 ]]; then
  refuse "$usage" "unknown arguments: $*"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/dostext-example-XXXXXX")
# shellcheck source=../scripts/lib/checks.sh
source "$repo/scripts/lib/checks.sh"

# Runs a command with its standard output and error in files, echoing the command
# first; the exit status is left in $status. Usage: run OUT ERR COMMAND...
run() {
  local out=$1 err=$2
  shift 2
  echo "\$ ${*#"$work/"}"
  status=0
  "$@" >"$out" 2>"$err" || status=$?
}

# Shows a console capture readably: escape sequences become line breaks, CRs go.
show() {
  sed -e 's/\x1b\[[0-9;]*[A-Za-z]/\n/g' "$1" | tr -d '\r' | sed -e '/^$/d' -e 's/^/    | /'
}

# Succeeds when directory $1 holds exactly the names that follow.
holds_exactly() {
  local directory=$1
  shift
  [[ "$(cd "$directory" && ls -A | LC_ALL=C sort)" == "$(printf '%s\n' "$@" | LC_ALL=C sort)" ]]
}

# Succeeds when file $1 holds exactly the bytes of the printf format $2 (with arguments).
holds_bytes() {
  local file=$1
  shift
  # shellcheck disable=SC2059
  cmp -s "$file" <(printf "$@")
}

# Writes to standard output what follows the last cursor move in a KOB console capture:
# the command's own output, after the banner screen.
after_banner() {
  local console
  console=$(cat "$1"; echo .)
  console=${console%.}
  printf '%s' "${console##*$'\e[7;1H'}"
}

if [[ -z $bin ]]; then
  echo "== building the programs (Release, tests off, in build-example/)"
  "$repo/scripts/install-deps.sh" --programs-only
  cmake -S "$repo" -B "$repo/build-example" -DCMAKE_BUILD_TYPE=Release -DDOSTEXT_TESTS=OFF \
    >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
  cmake --build "$repo/build-example" -j "$(nproc)" --target shellwrap KOB tolvex tolvpack
  cmake --install "$repo/build-example" --prefix "$work/installed" >"$work/install.log" ||
    { cat "$work/install.log"; exit 1; }
  bin=$work/installed/bin
fi
for program in shellwrap KOB tolvex tolvpack; do
  [[ -x $bin/$program ]] || { echo "examples/run.sh: no program $bin/$program" >&2; exit 1; }
done
echo "== programs from $bin"
echo "== example files in $text: ${files[*]}"

echo
echo "== shellwrap: pack the three files into a shell archive, unpack it with sh"
cd "$text"
run "$work/shellwrap.out" "$work/shellwrap.err" "$bin/shellwrap" "$work/example.shar" "${files[@]}"
show "$work/shellwrap.err"
check "shellwrap ends with status 0" test "$status" -eq 0
check "progress lines on standard error, CR LF ends" \
  holds_bytes "$work/shellwrap.err" 'a - letter.txt\r\na - todo.txt\r\na - backup.bat\r\n'
check "nothing on standard output" test ! -s "$work/shellwrap.out"
check "every line of the archive ends in CR LF" \
  test "$(grep -c $'\r$' "$work/example.shar")" -eq "$(wc -l <"$work/example.shar")"
for file in "${files[@]}"; do
  check "the archive's header lists $file" grep -q -x "# $file"$'\r' "$work/example.shar"
done
sed -e 's/\r$//' "$work/example.shar" >"$work/example.sh"
mkdir "$work/unpacked-by-sh"
cd "$work/unpacked-by-sh"
run "$work/sh.out" "$work/sh.err" sh "$work/example.sh"
show "$work/sh.out"
check "sh unpacks the archive with status 0 and no message" \
  test "$status" -eq 0 -a ! -s "$work/sh.err"
check "sh recreates exactly the three files" holds_exactly . "${files[@]}"
for file in "${files[@]}"; do
  check "$file comes back with its text (LF line ends)" \
    cmp -s "$file" <(sed -e 's/\r$//' "$text/$file")
done

echo
echo "== KOB: store the three files in an archive, list it, unpack a copy of it"
mkdir "$work/kob"
cp "${files[@]/#/$text/}" "$work/kob/"
cd "$work/kob"
run "$work/kob-u.out" "$work/kob-u.err" "$bin/KOB" u example "${files[@]}"
show "$work/kob-u.out"
check "KOB u ends with status 0" test "$status" -eq 0
check "KOB u creates EXAMPLE.KOB" holds_exactly . EXAMPLE.KOB "${files[@]}"
check "KOB u reports each file with its line count" \
  holds_bytes <(after_banner "$work/kob-u.out") '%s' \
  $'Appending to archive\r\n\r\n\r\n\r\nCreating new archive file.\r\n  Adding letter.txt\t14 lines\r\n  Adding todo.txt\t5 lines\r\n  Adding backup.bat\t9 lines\r\n'
for file in "${files[@]}"; do
  printf '<KOB>%s:\t%d lines\r\n' "$file" "${line_counts[$file]}"
  cat "$text/$file"
done >"$work/expected.KOB"
check "EXAMPLE.KOB holds each member header line and the file's lines" \
  cmp -s EXAMPLE.KOB "$work/expected.KOB"

run "$work/kob-l.out" "$work/kob-l.err" "$bin/KOB" l example
show "$work/kob-l.out"
check "KOB l ends with status 0" test "$status" -eq 0
check "KOB l shows the banner with the archive name" grep -q -a 'Processing archive EXAMPLE.KOB' "$work/kob-l.out"
check "KOB l lists the three members with their line counts" \
  holds_bytes <(after_banner "$work/kob-l.out") '%s' \
  $'List contents\r\n\r\nletter.txt:\t14 lines\r\ntodo.txt:\t5 lines\r\nbackup.bat:\t9 lines\r\n'

mkdir "$work/unpacked-by-kob"
cp EXAMPLE.KOB "$work/unpacked-by-kob/"
cd "$work/unpacked-by-kob"
run "$work/kob-a.out" "$work/kob-a.err" "$bin/KOB" a example
show "$work/kob-a.out"
check "KOB a ends with status 0" test "$status" -eq 0
check "KOB a reports each member it writes" \
  holds_bytes <(after_banner "$work/kob-a.out") '%s' \
  $'eXplode archive\r\n\r\nExtracting letter.txt:\t14 lines\r\nExtracting todo.txt:\t5 lines\r\nExtracting backup.bat:\t9 lines\r\n'
check "KOB a writes exactly the three files" holds_exactly . EXAMPLE.KOB "${files[@]}"
for file in "${files[@]}"; do
  check "$file comes back byte for byte (CR LF line ends)" cmp -s "$file" "$text/$file"
done

echo
echo "== tolvex: expand the two compressed files"
mkdir "$work/expanded"
cd "$work/expanded"
echo "\$ tolvex < letter.huf > letter.txt"
status=0
"$bin/tolvex" <"$here/letter.huf" >letter.txt 2>"$work/tolvex-1.err" || status=$?
check "tolvex ends with status 0 and no message" test "$status" -eq 0 -a ! -s "$work/tolvex-1.err"
check "letter.txt comes back byte for byte" cmp -s letter.txt "$text/letter.txt"

run "$work/tolvex-2.out" "$work/tolvex-2.err" "$bin/tolvex" "$here/todo.huf"
show "$work/tolvex-2.err"
check "without its password todo.huf is refused (status 255)" test "$status" -eq 255
check "the refusal says a password is required" \
  holds_bytes "$work/tolvex-2.err" 'This file requires a password (Error 1)\r\n'
check "nothing is expanded without the password" test ! -s "$work/tolvex-2.out"

run "$work/tolvex-3.out" "$work/tolvex-3.err" "$bin/tolvex" "$here/todo.huf" todo.txt spring
check "with its password tolvex ends with status 0 and no message" \
  test "$status" -eq 0 -a ! -s "$work/tolvex-3.err"
check "todo.txt comes back byte for byte" cmp -s todo.txt "$text/todo.txt"

echo
echo "== tolvpack: make the two compressed files again"
mkdir "$work/packed"
cd "$work/packed"
run "$work/tolvpack-1.out" "$work/tolvpack-1.err" "$bin/tolvpack" "$text/letter.txt" letter.huf
check "tolvpack ends with status 0 and no message" \
  test "$status" -eq 0 -a ! -s "$work/tolvpack-1.err" -a ! -s "$work/tolvpack-1.out"
check "letter.huf is made byte for byte" cmp -s letter.huf "$here/letter.huf"
echo "\$ tolvpack < todo.txt > plain.huf"
status=0
"$bin/tolvpack" <"$text/todo.txt" >plain.huf 2>"$work/tolvpack-2.err" || status=$?
check "from standard input tolvpack ends with status 0 and no message" \
  test "$status" -eq 0 -a ! -s "$work/tolvpack-2.err"
run "$work/tolvpack-3.out" "$work/tolvpack-3.err" "$bin/tolvex" plain.huf
check "tolvex expands it to todo.txt without a password" cmp -s "$work/tolvpack-3.out" "$text/todo.txt"
run "$work/tolvpack-4.out" "$work/tolvpack-4.err" "$bin/tolvpack" "$text/todo.txt" todo.huf spring
check "with the password tolvpack ends with status 0 and no message" \
  test "$status" -eq 0 -a ! -s "$work/tolvpack-4.err" -a -f todo.huf
check "todo.huf is made byte for byte" cmp -s todo.huf "$here/todo.huf"

finish example "$work" "work files"
