#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# run-fuzz.sh BUILD_DIR [SECONDS]: seeds the corpora with small images made by xorriso (Rock
# Ridge, Joliet, plain ISO 9660) and, from one of them, a descriptor of each format (.cue, .toc,
# .mds, .ccd, .nrg, written by the test fixtures' writers) and the fixtures' pictures of every
# kind, good and damaged, for the picture target; then runs each fuzz target in turn,
# SECONDS (default 60) shared among them. Findings are written to BUILD_DIR/findings; the run
# fails when there is one.
set -euo pipefail
build=${1:?usage: run-fuzz.sh BUILD_DIR [SECONDS]}
seconds=${2:-60}
corpus="$build/corpus"
findings="$build/findings"
data="$build/fuzz-data"
mkdir -p "$corpus/disc" "$findings" "$data"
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
xorriso -as mkisofs -quiet -R -J -o "$corpus/disc/rock-joliet.iso" "$seed/tree" 2>/dev/null
xorriso -as mkisofs -quiet --norock -J -o "$corpus/disc/joliet.iso" "$seed/tree" 2>/dev/null
xorriso -as mkisofs -quiet --norock -o "$corpus/disc/plain.iso" "$seed/tree" 2>/dev/null
# Joliet names in UTF-16 (surrogate pairs) and Rock Ridge folders relocated for depth (CL, PL, RE).
mkdir -p "$seed/wide/背景🌸" "$seed/deep/A/B/C/D/E/F/G/H/I/J"
printf 'header-12byBM' > "$seed/wide/背景🌸/絵🎨.KVX"
printf 'header-12byBM' > "$seed/deep/A/B/C/D/E/F/G/H/I/J/DEEP.KVX"
xorriso -as mkisofs -quiet --norock -J -joliet-utf16 -o "$corpus/disc/joliet-utf16.iso" \
  "$seed/wide" 2>/dev/null
xorriso -as mkisofs -quiet -R -rr_reloc_dir rr_moved -o "$corpus/disc/relocated.iso" \
  "$seed/deep" 2>/dev/null
# The file-system target reads an input whose first byte is 1 or 2 as a raw MODE1 or MODE2 image.
for mode in 1 2; do
  cp "$corpus/disc/rock-joliet.iso" "$corpus/disc/raw-mode$mode.iso"
  printf "\\x0$mode" | dd of="$corpus/disc/raw-mode$mode.iso" bs=1 count=1 conv=notrunc status=none
done
"$build/disc-fuzz-seeds" "$corpus/disc/rock-joliet.iso" "$data" "$corpus"
mkdir -p "$corpus/picture"
"$build/picture-fuzz-seeds" "$corpus/picture"

targets=(disc_image cue toc mds ccd nrg picture)
each=$(( seconds / ${#targets[@]} ))
[ "$each" -ge 1 ] || each=1
for target in "${targets[@]}"; do
  dir="$corpus/${target%_image}"
  [ "$target" = disc_image ] && dir="$corpus/disc"
  echo "run-fuzz.sh: $target for $each s"
  KVX_FUZZ_DATA="$data" "$build/${target}_fuzzer" -max_total_time="$each" -max_len=400000 \
    -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$findings/$target-" "$dir"
done
