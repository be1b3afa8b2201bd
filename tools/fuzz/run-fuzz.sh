#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# run-fuzz.sh BUILD_DIR [SECONDS]: seeds a corpus with small images made by xorriso (Rock Ridge,
# Joliet, plain ISO 9660) and a cue sheet, then runs the disc-image fuzz target for SECONDS
# (default 60). Findings are written to BUILD_DIR/findings; the run fails when there is one.
set -euo pipefail
build=${1:?usage: run-fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
corpus="$build/corpus"
findings="$build/findings"
mkdir -p "$corpus" "$findings"
if ! command -v xorriso >/dev/null; then
  echo "run-fuzz.sh: xorriso is missing; install it with tools/install-deps.sh" >&2
  exit 2
fi
seed=$(mktemp -d -t kvx-fuzz-XXXXXX)
trap 'rm -rf "$seed"' EXIT
mkdir -p "$seed/tree/CG/EV" "$seed/tree/.cache"
printf 'header-12byBM0123456789abcdefghijklmnopqrstuvwxyz0123456789' > "$seed/tree/CG/EV/EV001.KVX"
printf 'plain' > "$seed/tree/README.TXT"
printf 'long name' > "$seed/tree/A long Rock Ridge name.kvx"
xorriso -as mkisofs -quiet -R -J -o "$corpus/rock-joliet.iso" "$seed/tree" 2>/dev/null
xorriso -as mkisofs -quiet --norock -J -o "$corpus/joliet.iso" "$seed/tree" 2>/dev/null
xorriso -as mkisofs -quiet --norock -o "$corpus/plain.iso" "$seed/tree" 2>/dev/null
# The fuzz target reads an input whose first byte is 1 or 2 as a raw MODE1 or MODE2 image.
for mode in 1 2; do
  cp "$corpus/rock-joliet.iso" "$corpus/raw-mode$mode.iso"
  printf "\\x0$mode" | dd of="$corpus/raw-mode$mode.iso" bs=1 count=1 conv=notrunc status=none
done
printf 'FILE "GAME.BIN" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n' \
  > "$corpus/game.cue"
"$build/disc_image_fuzzer" -max_total_time="$seconds" -max_len=400000 -timeout=10 \
  -rss_limit_mb=2048 -artifact_prefix="$findings/" "$corpus"
