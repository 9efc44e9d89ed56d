#!/usr/bin/env bash
# Builds the Debian package and shows that it works, and builds as Debian
# builds, not only that it builds:
#   - scripts/package.sh builds it from debian/ with dpkg-buildpackage
#     (build-package/) and runs lintian on the source and binary packages,
#     which must report no error; dh_auto_test ran the whole test suite, and
#     the compiler had dpkg's flags (-O2, hardening) and no -Werror or -O3;
#   - the package holds the four programs (stripped), their compressed manual
#     pages (titled with the upstream version), the copyright file and the
#     changelog, is Multi-Arch: foreign and depends on the C++ runtime;
#   - unpacked with dpkg-deb -x into a scratch root, its programs pass the
#     package's own test, the shipped example (debian/tests/example ROOT/usr/bin);
#   - every manual page renders without a warning (groff -man -ww -z) and man -l
#     shows it;
#   - a binary-only rebuild (version +b1) with DEB_BUILD_OPTIONS="noopt nocheck"
#     builds at -O0, builds no test, and passes lintian;
#   - the source package leaves out build and work folders left in the tree
#     (build*/, obj-*/, bench/work/, fuzz/work/);
#   - the configure step takes the versions as Debian writes them (an epoch, a
#     revision, ~rc1, +b1), names the upstream part in the manual pages, and
#     refuses a version that does not start with a digit.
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
# The upstream part of a Debian version: without a binary-only +bN, the epoch
# and the revision.
upstream_of() { sed -E -e 's/\+b[0-9]+$//' -e 's/^[0-9]+://' -e 's/-[A-Za-z0-9.+~]+$//' <<<"$1"; }
# Succeeds when the manual page $1 (compressed when it ends in .gz) is titled
# with the date $2 and "dostext $3".
titled() {
  local text
  if [[ $1 == *.gz ]]; then text=$(zcat "$1"); else text=$(cat "$1"); fi
  head -n 1 <<<"$text" | grep -q -F "\"$2\" \"$package $3\""
}
version=$(dpkg-deb -f "$deb" Version)
released=$(LC_ALL=C date -u -d "$(dpkg-parsechangelog -S Date)" '+%B %Y')
for program in "${programs[@]}"; do
  check "$program.1 names version $(upstream_of "$version") of $released in its title line" \
    titled "$root/usr/share/man/man1/$program.1.gz" "$released" "$(upstream_of "$version")"
done
check "the package build compiled the programs and the tests" \
  bash -c 'objects=("$1"/*/obj-*); [[ -x ${objects[0]}/huffman_decoder/tolvex ]] &&
           [[ -x ${objects[0]}/huffman_encoder/tolvpack ]] &&
           find "${objects[0]}" -name "*_test" -type f | grep -q .' - "$build/source"
tests_line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$build/build.log" | tail -n 1)
echo "    dh_auto_test: ${tests_line:-(no ctest summary in $build/build.log)}"
check "dh_auto_test ran the suite and every test passed" \
  bash -c '[[ $1 =~ ^100%\ tests\ passed,\ 0\ tests\ failed\ out\ of\ ([0-9]+) ]] &&
           (( BASH_REMATCH[1] > 100 ))' - "$tests_line"
# The compile lines go through a file: together they are longer than one
# argument may be.
compiles=$work/compiles.txt
{ grep -E '(c\+\+|g\+\+)[^ ]* .* -c .*\.cpp' "$build/build.log" | grep -v -- '-DDOSTEXT_FUZZ' || true; } >"$compiles"
check "the package build compiled with dpkg's flags: -O2 and hardening, no -O3, no -Werror" \
  bash -c '[[ -s $1 ]] && ! grep -v -- " -O2 " "$1" | grep -q . &&
           ! grep -v -- "-fstack-protector-strong" "$1" | grep -q . &&
           ! grep -q -E -- " -O3 | -Werror( |$)" "$1"' - "$compiles"
check "the package is Multi-Arch: foreign" test "$(dpkg-deb -f "$deb" Multi-Arch)" == foreign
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

# A copy of the tracked files of the tree (as scripts/package.sh makes it) in $1.
copy_tree() {
  mkdir -p "$1"
  git ls-files -z | while IFS= read -r -d '' file; do
    [[ -e $file || -L $file ]] && printf '%s\0' "$file"
  done | tar --null -T - -cf - | tar -xf - -C "$1"
}
# Puts a new top entry with version $2 (and the header's extra $3) into the
# changelog of the tree $1.
new_entry() {
  local changelog=$1/debian/changelog
  { printf '%s (%s) unstable; urgency=medium%s\n\n  * Rebuild.\n\n' "$package" "$2" "${3:-}"
    printf ' -- %s  %s\n\n' "$(dpkg-parsechangelog -l "$changelog" -S Maintainer)" \
      "$(LC_ALL=C date -u -R -d @1798761600)"
    cat "$changelog"; } >"$changelog.new"
  mv "$changelog.new" "$changelog"
}

echo
echo "== a binary-only rebuild (+b1) with DEB_BUILD_OPTIONS=\"noopt nocheck\""
binnmu_version=$version+b1
binnmu=$work/binnmu/$package-$binnmu_version
copy_tree "$binnmu"
new_entry "$binnmu" "$binnmu_version" ", binary-only=yes"
status=0
(cd "$binnmu" && DEB_BUILD_OPTIONS="noopt nocheck" dpkg-buildpackage -us -uc -b -j"$(nproc)") \
  >"$work/binnmu.log" 2>&1 || status=$?
[[ $status -eq 0 ]] || tail -n 40 "$work/binnmu.log" | sed 's/^/    /'
check "the rebuild with noopt and nocheck succeeds" test "$status" -eq 0
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
binnmu_deb=$work/binnmu/${package}_${binnmu_version}_$arch.deb
check "its package has version $binnmu_version" \
  bash -c '[[ -f $1 && $(dpkg-deb -f "$1" Version) == "$2" ]]' - "$binnmu_deb" "$binnmu_version"
if [[ -f $binnmu_deb ]]; then
  dpkg-deb -x "$binnmu_deb" "$work/binnmu-root"
  binnmu_date=$(LC_ALL=C date -u -d @1798761600 '+%B %Y')
  check "its manual pages name the upstream version $(upstream_of "$binnmu_version") of $binnmu_date" \
    titled "$work/binnmu-root/usr/share/man/man1/tolvex.1.gz" "$binnmu_date" "$(upstream_of "$binnmu_version")"
fi
binnmu_compiles=$work/binnmu-compiles.txt
{ grep -E '(c\+\+|g\+\+)[^ ]* .* -c .*\.cpp' "$work/binnmu.log" || true; } >"$binnmu_compiles"
check "noopt compiles at -O0 and never at -O2 or -O3" \
  bash -c '[[ -s $1 ]] && ! grep -v -- " -O0 " "$1" | grep -q . && ! grep -q -E -- " -O[23] " "$1"' \
  - "$binnmu_compiles"
check "nocheck builds no test" \
  bash -c 'objects=("$1"/obj-*); [[ -x ${objects[0]}/huffman_decoder/tolvex ]] &&
           ! find "${objects[0]}" -name "*_test" | grep -q .' - "$binnmu"
check "nocheck runs no test" bash -c '! grep -q "tests passed" "$1"' - "$work/binnmu.log"
binnmu_changes=$work/binnmu/${package}_${binnmu_version}_$arch.changes
lintian --fail-on error "$binnmu_changes" >"$work/binnmu-lintian.txt" 2>&1 || true
grep -v '^running with root privileges' "$work/binnmu-lintian.txt" | sed 's/^/    /' || true
check "lintian reports no error on the rebuild" \
  bash -c '[[ -f $1 ]] && ! grep -q "^E: " "$2"' - "$binnmu_changes" "$work/binnmu-lintian.txt"

echo
echo "== the source package leaves out build and work folders"
litter=$work/litter/$package-$version
copy_tree "$litter"
for folder in build build-example build-package/source obj-x86_64-linux-gnu bench/work fuzz/work; do
  mkdir -p "$litter/$folder"
  echo "left by a build" >"$litter/$folder/left-over.txt"
done
status=0
(cd "$work/litter" && dpkg-source -b "$package-$version") >"$work/litter.log" 2>&1 || status=$?
[[ $status -eq 0 ]] || sed 's/^/    /' "$work/litter.log"
tarball=$work/litter/${package}_$version.tar.xz
check "dpkg-source builds the source package of a tree with build folders in it" test "$status" -eq 0
check "the source package holds the tree and none of the build folders" \
  bash -c 'listing=$(tar -tJf "$1") && grep -q "/README.md$" <<<"$listing" &&
           grep -q "/debian/rules$" <<<"$listing" && ! grep -q "left-over.txt" <<<"$listing"' - "$tarball"

echo
echo "== versions as Debian writes them, at the configure step"
configured=$work/configured
copy_tree "$configured"
cp "$configured/debian/changelog" "$work/changelog.orig"
for spelling in "1:1.0.0-1 1.0.0 1.0.0" "1.0.0~rc1 1.0.0~rc1 1.0.0" "1.0.0+b1 1.0.0 1.0.0" \
                "2:1.2.3-4+b2 1.2.3 1.2.3" "1.0.0.1~beta2-0.1 1.0.0.1~beta2 1.0.0.1"; do
  read -r written upstream numeric <<<"$spelling"
  cp "$work/changelog.orig" "$configured/debian/changelog"
  new_entry "$configured" "$written"
  status=0
  (unset SOURCE_DATE_EPOCH; cmake -S "$configured" -B "$configured/build-version" -DDOSTEXT_TESTS=OFF) \
    >"$work/configure.log" 2>&1 || status=$?
  [[ $status -eq 0 ]] || sed 's/^/    /' "$work/configure.log"
  check "version $written: configured as project version $numeric, manual pages naming $upstream" \
    bash -c '[[ $1 -eq 0 ]] &&
             grep -q -x "CMAKE_PROJECT_VERSION:STATIC=$3" "$4/CMakeCache.txt" &&
             head -n 1 "$4/huffman_decoder/tolvex.1" | grep -q -F "\"dostext $2\""' \
    - "$status" "$upstream" "$numeric" "$configured/build-version"
done
for wrong in "v1.0" "1:x1.0" "1.0:2"; do
  cp "$work/changelog.orig" "$configured/debian/changelog"
  new_entry "$configured" "$wrong"
  status=0
  cmake -S "$configured" -B "$configured/build-version" -DDOSTEXT_TESTS=OFF >"$work/configure.log" 2>&1 ||
    status=$?
  check "version $wrong is refused at the configure step, naming it" \
    bash -c '[[ $1 -ne 0 ]] && grep -q -F "$2" "$3"' - "$status" "'$wrong'" "$work/configure.log"
done

finish package-test "$work" "unpacked package"
