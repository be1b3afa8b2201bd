#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the build, the tests and `make run` need, when any is missing.
# The validators of the desktop entry, the metainfo and the man pages and dpkg-shlibdeps serve
# the installation and package tests; xdg-utils gives the file list's "Open".
# qt6-l10n-tools builds the English interface (lrelease); gettext builds the command line's
# Japanese catalogue (msgfmt) and checks it is whole (xgettext, msgmerge); lintian checks the
# package; bash-completion and zsh try the completion scripts.
# The file list's type icons are tested against adwaita-icon-theme.
# As root it installs them; otherwise it prints the one apt-get line to run. With --fuzz, also
# clang and its fuzzing runtime for `make fuzz`; with --bench, ImageMagick for `make bench`.
set -euo pipefail

packages=(
  g++ make cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools libgl-dev
  libgtest-dev libgmock-dev
  libiso9660-dev libcdio-dev xorriso
  libdeflate-dev zlib1g-dev
  fonts-ipafont-gothic adwaita-icon-theme
  xvfb xauth
  locales
  desktop-file-utils appstream groff-base dpkg-dev xdg-utils
  gettext lintian bash-completion zsh
)
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi
# With --bench, also ImageMagick: `make bench` measures the PNG output against its mogrify.
if [ "${1:-}" = "--bench" ]; then
  packages+=(imagemagick)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# One locale with a decimal comma, so that the tests see the texts follow the user's locale, and
# the Japanese one the command line's messages are tested in.
test_locales=(de_DE ja_JP)
locale_missing() { ! locale -a 2>/dev/null | grep -qiE "^$1\.utf-?8$"; }
make_locales() {
  for l in "${test_locales[@]}"; do
    if locale_missing "$l"; then
      localedef -i "$l" -f UTF-8 "$l.UTF-8" || echo "note: could not generate $l.UTF-8" >&2
    fi
  done
}

if [ ${#missing[@]} -eq 0 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    make_locales
  fi
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# An update only when the package lists are absent or a first install attempt fails.
if ! apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"; then
  apt-get -o DPkg::Lock::Timeout=600 update
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}"
fi
make_locales
