#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
#
#   scripts/install-deps.sh [--programs-only] [PACKAGE...]
#
# By default: a C++ compiler, CMake, make, GoogleTest and the shells the tests
# run. --programs-only: what building the programs alone needs (a C++
# compiler, CMake and make). Further package names may follow (the fuzz and
# package scripts name theirs). Installing needs root; as another user the
# missing packages are named and the status is 1.
set -euo pipefail
# shellcheck source=lib/usage.sh
source "$(dirname "$0")/lib/usage.sh"
usage="scripts/install-deps.sh [--programs-only] [PACKAGE...]"
packages=(g++ cmake make libgtest-dev dash bash)
case ${1:-} in
  --help | -h) show_help "$0" ;;
  --programs-only) packages=(g++ cmake make); shift ;;
esac
for name in "$@"; do
  [[ $name == -* ]] && refuse "$usage" "unknown option $name"
done
packages+=("$@")
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -ne 0 ]]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root, or install them)" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
