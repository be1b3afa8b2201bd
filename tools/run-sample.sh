#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# run-sample.sh BUILD_DIR SAMPLE_DIR: writes the sample disc into SAMPLE_DIR, then
# - with a display ($DISPLAY or $WAYLAND_DISPLAY): places a copy of the window program on the
#   disc and starts that copy, so both of its folders open at the disc's root, as a copy started
#   from a game CD does (the pictures are written beside the packed images unless another
#   target is picked);
# - without one: converts the disc with the command-line converter into a temporary folder,
#   printing its summary.
set -euo pipefail
build=${1:?usage: run-sample.sh BUILD_DIR SAMPLE_DIR}
sample=${2:?usage: run-sample.sh BUILD_DIR SAMPLE_DIR}

"$build/bin/make-sample-disc" "$sample"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  # A fresh file, so that a copy still running from an earlier run is not overwritten in place.
  cp --remove-destination "$build/bin/kvxconv" "$sample/kvxconv"
  echo "starting $sample/kvxconv (both folders open at the disc's root)"
  exec "$sample/kvxconv"
fi

echo "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the command-line converter instead"
target=$(mktemp -d -t kvx-sample-out-XXXXXX)
trap 'rm -rf "$target"' EXIT
echo "converting $sample into $target:"
"$build/bin/kvxextract" "$sample" "$target"
