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
# Qt's platform plugins, without which the window cannot start on a minimal system; xdg-open for
# the file list's "Open"; the rest found by dpkg-shlibdeps in the programs.
for dependency in qt6-qpa-plugins xdg-utils libc6 libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6; do
  tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -xF "$dependency" >/dev/null ||
    fail "Depends lacks $dependency: $depends"
done
[ "$(field Recommends)" = "fonts-ipafont-gothic, adwaita-icon-theme" ] ||
  fail "Recommends: $(field Recommends)"
# Every line of the extended description within Debian's 80 columns.
long=$(field Description | awk 'length > 80' || true)
[ -z "$long" ] || fail "description lines over 80 columns: $long"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# The window speaks English too, and the description says so.
# (Matched in the shell: grep -q closing the pipe early would fail the pipeline under pipefail.)
description=$(field Description | tr -s " \n" "  ")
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

# The licence the Debian way: a machine-readable copyright file that points at the system's GPL-3
# instead of holding it, and a changelog of this version in Debian's format.
copyright="$out/root$prefix/share/doc/kvxconv/copyright"
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not machine-readable: $(head -n 1 "$copyright")"
grep -qF '/usr/share/common-licenses/GPL-3' "$copyright" || fail "copyright does not point at common-licenses"
grep -q 'TERMS AND CONDITIONS' "$copyright" && fail "copyright holds the whole GPL"
zcat "$out/root$prefix/share/doc/kvxconv/changelog.gz" | head -n 1 |
  grep -qx "kvxconv ($version) unstable; urgency=medium" || fail "changelog.gz does not start with $version"

# The programs built with Debian's hardening: full RELRO and bind-now, position-independent,
# the stack protector and fortified functions. A sanitizer build instruments them otherwise.
hardened=true
grep -qE '^KVX_SANITIZE:BOOL=(ON|TRUE|1)$' "$build/CMakeCache.txt" && hardened=false
grep -qE '^KVX_HARDENING:BOOL=(OFF|FALSE|0)$' "$build/CMakeCache.txt" && hardened=false
$hardened || echo "not hardened (a sanitizer build or KVX_HARDENING=OFF): hardening not checked"
for program in kvxconv kvxextract; do
  $hardened || break
  binary="$out/root$prefix/bin/$program"
  readelf -lW "$binary" | grep -q GNU_RELRO || fail "$program: no RELRO"
  readelf -dW "$binary" | grep -qE 'BIND_NOW|FLAGS.*\bNOW\b' || fail "$program: not bound now"
  readelf -hW "$binary" | grep -q 'DYN (' || fail "$program: not position-independent"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q __stack_chk_fail <<<"$symbols" || fail "$program: no stack protector"
  grep -qE '__[a-z]+_chk@' <<<"$symbols" || fail "$program: no fortified function"
done

# lintian, as `make package` runs it, on the same package installing into /usr as that one does
# (the test build installs where the tests' own build was configured to).
cpack -G DEB -D CPACK_PACKAGING_INSTALL_PREFIX=/usr --config "$build/CPackConfig.cmake" \
  -B "$out/usr" >"$out/cpack.log" 2>&1 || { cat "$out/cpack.log" >&2; exit 1; }
if command -v lintian >/dev/null; then
  "$source/tools/lint-package.sh" "$out"/usr/*.deb >&2 || fail "lintian finds errors or warnings"
else
  fail "lintian is not installed (tools/install-deps.sh installs it)"
fi
finish
