#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check-install.sh BUILD_DIR SOURCE_DIR VERSION: installs the build as `make install
# DESTDIR=... PREFIX=/usr` does, into a temporary folder, and checks what it laid down: the
# programs (which run from there), the desktop entry, the metainfo, the icons and the man pages,
# each passing its own validator without a remark.
set -euo pipefail
build=${1:?usage: check-install.sh BUILD_DIR SOURCE_DIR VERSION}
source=${2:?}
version=${3:?}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=checks.sh
. "$here/checks.sh"

dest=$(mktemp -d -t kvx-install-XXXXXX)
trap 'rm -rf "$dest"' EXIT
DESTDIR="$dest" cmake --install "$build" --prefix /usr >"$dest/install.log" ||
  { cat "$dest/install.log" >&2; exit 1; }

check_tree "$dest" /usr "$source" "$version" "$build"
finish
