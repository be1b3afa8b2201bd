#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lint-package.sh DEB: lintian's verdict on the package; fails on any error or warning (the
# informational tags may stay). Without lintian it says so and passes: `make deps` installs it.
# A package that installs outside /usr (a test build's /usr/local) is only ever a test's: the
# one tag that says so is left out for it, nothing else.
set -euo pipefail
deb=${1:?usage: lint-package.sh DEB}
if ! command -v lintian >/dev/null; then
  echo "lintian is not installed (make deps): the package is not checked" >&2
  exit 0
fi
suppress=()
if dpkg-deb -c "$deb" | awk '{print $NF}' | grep -q '^\./usr/local/'; then
  suppress=(--suppress-tags file-in-unusual-dir)
fi
# lintian refuses nothing as root but says it would rather not be; that line is no finding.
report=$(lintian "${suppress[@]}" "$deb" 2>&1 | grep -v '^running with root privileges' || true)
if grep -E '^[EW]: ' <<<"$report" >/dev/null; then
  echo "lintian finds errors or warnings in $(basename "$deb"):" >&2
  echo "$report" >&2
  exit 1
fi
[ -z "$report" ] || echo "$report"
echo "lintian: no error, no warning in $(basename "$deb")"
