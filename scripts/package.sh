#!/usr/bin/env bash
# Builds the Debian source and binary packages from debian/ and checks them
# with lintian.
#
#   scripts/package.sh [BUILD_DIR]   (default build-package/)
#   scripts/package.sh --help        shows this text
#
# The tracked files of the tree (every file when it is not a git checkout,
# less build and work directories) are copied into
# BUILD_DIR/source/dostext-<version>/, where dpkg-buildpackage -us -uc builds
# the source package (.dsc, .tar.xz) and the binary package, as a Debian
# builder would from a fresh clone, with as many jobs as processors (which
# the test suite, run by dh_auto_test, uses too); nothing is written into the
# tree itself. The build's output is also kept in BUILD_DIR/build.log.
# lintian checks the .changes (source and binary packages together); its
# report is printed and kept in BUILD_DIR/lintian.txt. The binary package is
# copied to BUILD_DIR/dostext_<version>_<arch>.deb, the name the last line
# gives. Ends with a non-zero status when the build fails or lintian reports
# an error. Run as root, it installs what it needs.
set -euo pipefail
# shellcheck source=lib/usage.sh
source "$(dirname "$0")/lib/usage.sh"
build_directory_argument "$0" "scripts/package.sh [BUILD_DIR | --help]" "$@"
cd "$(dirname "$0")/.."
# The build dependencies of debian/control, and the tools of this script.
scripts/install-deps.sh dpkg-dev debhelper cmake libgtest-dev python3 lintian
build=${build:-build-package}
build=$(realpath -m "$build")
package=dostext
version=$(dpkg-parsechangelog -S Version)

source=$build/source
tree=$source/$package-$version
rm -rf "$source"
mkdir -p "$tree"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # Tracked files as they are in the working tree; one deleted there is left out.
  git ls-files -z | while IFS= read -r -d '' file; do
    [[ -e $file || -L $file ]] && printf '%s\0' "$file"
  done | tar --null -T - -cf - | tar -xf - -C "$tree"
else
  tar --exclude='./build*' --exclude=./bench/work --exclude=./fuzz/work -cf - . | tar -xf - -C "$tree"
fi

echo "package: dpkg-buildpackage -us -uc -j$(nproc) in $tree (log in $build/build.log)"
status=0
(cd "$tree" && dpkg-buildpackage -us -uc -j"$(nproc)") 2>&1 | tee "$build/build.log" || status=$?
[[ $status -eq 0 ]] || { echo "package: dpkg-buildpackage failed (status $status)" >&2; exit 1; }
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
changes=$source/${package}_${version}_$arch.changes
deb=$source/${package}_${version}_$arch.deb
for file in "$changes" "$deb" "$source/${package}_$version.dsc"; do
  [[ -f $file ]] || { echo "package: dpkg-buildpackage made no $file" >&2; exit 1; }
done
rm -f "$build"/*.deb
cp "$deb" "$build/"
deb=$build/$(basename "$deb")

echo "package: lintian $changes"
status=0
lintian --fail-on error --display-info "$changes" >"$build/lintian.txt" 2>&1 || status=$?
# Lintian warns that it runs as root; that line says nothing about the package.
grep -v '^running with root privileges' "$build/lintian.txt" || echo "(lintian reports nothing)"
if [[ $status -ne 0 ]]; then
  echo "package: lintian found errors in $changes (status $status)" >&2
  exit 1
fi
echo "package: $deb"
