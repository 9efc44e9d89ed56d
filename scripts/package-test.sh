#!/usr/bin/env bash
# Builds the Debian package and shows that it works, not only that it builds:
#   - scripts/package.sh builds it from debian/ with dpkg-buildpackage
#     (build-package/) and runs lintian on the source and binary packages,
#     which must report no error;
#   - the package holds the four programs (stripped), their compressed manual
#     pages (titled with the package's version), the copyright file and the
#     changelog, and depends on the C++ runtime; the build compiled no test;
#   - unpacked with dpkg-deb -x into a scratch root, its programs pass the
#     package's own test, the shipped example (debian/tests/example ROOT/usr/bin);
#   - every manual page renders without a warning (groff -man -ww -z) and man -l
#     shows it.
#
#   scripts/package-test.sh [BUILD_DIR]   (BUILD_DIR as for scripts/package.sh,
#                                         default build-package/)
#   scripts/package-test.sh --help        shows this text
#
# Ends with "package-test: PASS" and status 0, or "package-test: FAIL" and status 1.
set -euo pipefail
# shellcheck source=lib/usage.sh
source "$(dirname "$0")/lib/usage.sh"
build_directory_argument "$0" "scripts/package-test.sh [BUILD_DIR | --help]" "$@"
cd "$(dirname "$0")/.."
scripts/install-deps.sh dpkg-dev lintian file man-db groff-base gzip
build=${build:-build-package}
programs=(shellwrap KOB tolvex tolvpack)
package=dostext

# shellcheck source=lib/checks.sh
source scripts/lib/checks.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/dostext-package-XXXXXX")
root=$work/root
echo "== building the package"
status=0
scripts/package.sh "$build" || status=$?
check "scripts/package.sh builds the package and lintian reports no error" test "$status" -eq 0
debs=("$build"/"$package"_*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  check "exactly one package file in $build" false
  finish package-test "$work" "unpacked package"
fi
deb=${debs[0]}
check "lintian's report holds no error line" \
  test "$(grep -c '^E: ' "$build/lintian.txt")" -eq 0

echo
echo "== contents of $deb"
dpkg-deb -x "$deb" "$root"
dpkg-deb -c "$deb" | sed 's/^/    /'
documents=usr/share/doc/$package
expected_files=(usr/bin/{KOB,shellwrap,tolvex,tolvpack} "$documents"/{changelog.gz,copyright}
                usr/share/man/man1/{KOB,shellwrap,tolvex,tolvpack}.1.gz)
check "the package holds exactly the programs, manual pages, copyright and changelog" \
  test "$(cd "$root" && find . -type f -printf '%P\n' | LC_ALL=C sort)" == \
  "$(printf '%s\n' "${expected_files[@]}" | LC_ALL=C sort)"
for program in "${programs[@]}"; do
  check "usr/bin/$program is an executable, stripped" \
    bash -c '[[ -x $1 ]] && file -b "$1" | grep -q ", stripped"' - "$root/usr/bin/$program"
  check "usr/share/man/man1/$program.1.gz is its manual page, compressed" \
    bash -c 'gzip -t "$1" && [[ ! -e ${1%.gz} ]]' - "$root/usr/share/man/man1/$program.1.gz"
done
check "$documents/copyright is in the machine-readable format" \
  grep -q -x 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$root/$documents/copyright"
check "$documents/changelog.gz starts with this version's entry" \
  bash -c 'zcat "$1" | head -n 1 | grep -q "^$2 ($3) "' - \
  "$root/$documents/changelog.gz" "$package" "$(dpkg-deb -f "$deb" Version)"
version=$(dpkg-deb -f "$deb" Version)
released=$(LC_ALL=C date -u -d "$(dpkg-parsechangelog -S Date)" '+%B %Y')
for program in "${programs[@]}"; do
  check "$program.1 names version $version of $released in its title line" \
    bash -c 'zcat "$1" | head -n 1 | grep -q -F "\"$2\" \"$3 $4\""' - \
    "$root/usr/share/man/man1/$program.1.gz" "$released" "$package" "$version"
done
check "the package build compiled the programs and no test" \
  bash -c 'objects=("$1"/*/obj-*); [[ -x ${objects[0]}/huffman_decoder/tolvex ]] &&
           [[ -x ${objects[0]}/huffman_encoder/tolvpack ]] &&
           ! find "${objects[0]}" -name "*_test" | grep -q .' - "$build/source"
depends=$(dpkg-deb -f "$deb" Depends)
echo "    Depends: $depends"
check "Depends names the C++ runtime and the C library" \
  bash -c '[[ $1 == *libstdc++6* && $1 == *libc6* ]]' - "$depends"
check "no file is group- or world-writable, all are owned by root" \
  bash -c '! dpkg-deb -c "$1" | grep -v -E "^[-d]rw[-x]r-[-x]r-[-x] root/root "' - "$deb"

echo
echo "== the package's test (the shipped example) with the unpacked programs"
status=0
debian/tests/example "$root/usr/bin" >"$work/example.log" 2>&1 || status=$?
sed 's/^/    /' "$work/example.log"
check "the unpacked programs pass the example" test "$status" -eq 0

echo
echo "== manual pages"
for program in "${programs[@]}"; do
  page=$root/usr/share/man/man1/$program.1.gz
  warnings=$(zcat "$page" | groff -man -ww -z 2>&1) || warnings="groff failed: $warnings"
  [[ -z $warnings ]] || printf '    %s\n' "$warnings"
  check "$program.1 renders without a warning (groff -man -ww -z)" test -z "$warnings"
  shown=$(MANPAGER=cat MANWIDTH=80 man -l "$page" 2>"$work/man.err") || shown=
  check "man -l shows $program.1 with its name" \
    bash -c '[[ $1 == *NAME* && $1 == *"$2"* && ! -s $3 ]]' - "$shown" "$program" "$work/man.err"
done

finish package-test "$work" "unpacked package"
