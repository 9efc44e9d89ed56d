#!/usr/bin/env bash
# Builds the Debian package of the three programs and checks it with lintian.
#
#   scripts/package.sh [BUILD_DIR]   Release build in BUILD_DIR (default
#                                    build-package/), then
#                                    BUILD_DIR/dostext_<version>_<arch>.deb
#   scripts/package.sh --help        shows this text
#
# The programs are compiled with Debian's hardening flags (dpkg-buildflags,
# hardening=+all). The lintian report is printed and kept in
# BUILD_DIR/lintian.txt. Ends with a non-zero status when the build fails
# or lintian reports an error; the last line names the package file.
set -euo pipefail
# shellcheck source=lib/usage.sh
source "$(dirname "$0")/lib/usage.sh"
build_directory_argument "$0" "scripts/package.sh [BUILD_DIR | --help]" "$@"
cd "$(dirname "$0")/.."
scripts/install-deps.sh dpkg-dev lintian file man-db
build=${build:-build-package}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# Every time stamp in the package is that of the latest changelog entry, so the
# same sources give the same package bytes.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(dpkg-parsechangelog -l packaging/changelog -S Timestamp)}
export SOURCE_DATE_EPOCH
# The build directory's path is mapped too: the linker's build ID covers the
# debugging data, which names the directory, and stays in the stripped programs.
cxx_flags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cxx_flags+=" -ffile-prefix-map=$(realpath -m "$build")=build"
linker_flags=$(dpkg-buildflags --get LDFLAGS)

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DDOSTEXT_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags"
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
debs=("$build"/*.deb)
if [[ ${#debs[@]} -ne 1 || ! -f ${debs[0]} ]]; then
  echo "package: cpack made no single .deb in $build" >&2
  exit 1
fi
deb=$(realpath "${debs[0]}")

echo "package: lintian $deb"
status=0
lintian --fail-on error --display-info "$deb" >"$build/lintian.txt" 2>&1 || status=$?
# Lintian warns that it runs as root; that line says nothing about the package.
grep -v '^running with root privileges' "$build/lintian.txt" || echo "(lintian reports nothing)"
if [[ $status -ne 0 ]]; then
  echo "package: lintian found errors in $deb (status $status)" >&2
  exit 1
fi
echo "package: $deb"
