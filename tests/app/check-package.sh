#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-package.sh BUILD_DIR SOURCE_DIR VERSION: builds the Debian package of the build as
# `make package` does (cpack -G DEB), into a temporary folder, and checks its control fields and
# contents list, then unpacks it and checks the tree as an installation (the programs run from it).
set -euo pipefail
build=${1:?usage: check-package.sh BUILD_DIR SOURCE_DIR VERSION}
source=${2:?}
version=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=checks.sh
. "$here/checks.sh"

out=$(mktemp -d -t kvx-package-XXXXXX)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; exit 1; }
debs=("$out"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single .deb in the output" >&2; exit 1; }
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "kvxconv_${version}_${arch}.deb" ] || fail "package file named $(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kvxconv ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
# xdg-open for the file list's "Open"; the rest found by dpkg-shlibdeps in the programs.
for dependency in xdg-utils libc6 libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6; do
  tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -xF "$dependency" >/dev/null ||
    fail "Depends lacks $dependency: $depends"
done
[ "$(field Recommends)" = fonts-ipafont-gothic ] || fail "Recommends: $(field Recommends)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# The window speaks English too, and the description says so.
# (Matched in the shell: grep -q closing the pipe early would fail the pipeline under pipefail.)
description=$(field Description)
[[ $description == *"Japanese or English interface"* ]] ||
  fail "Description does not name both interface languages: $description"

# The contents list: where the build installs, nothing outside it, every file of an installation.
prefix=$(sed -n 's/^set(CPACK_PACKAGING_INSTALL_PREFIX "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
[ -n "$prefix" ] || fail "no install prefix in CPackConfig.cmake"
listing=$(dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's#^\./#/#')
outside=$(grep -v "^${prefix}/" <<<"$listing" | grep -vxE "$(dirname "$prefix")/?|/|${prefix}/?" || true)
[ -z "$outside" ] || fail "files outside $prefix: $outside"
for file in $(expected_files "$prefix" "$source"); do
  grep -qx "$file" <<<"$listing" || fail "package lacks $file"
done

dpkg-deb -x "$deb" "$out/root"
check_tree "$out/root" "$prefix" "$source" "$version" "$build"
finish
