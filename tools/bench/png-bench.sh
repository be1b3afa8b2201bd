#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# png-bench.sh BUILD_DIR [RUNS]: kvxextract --format=png against ImageMagick's
# `mogrify -format png` run with one process per core over the same BMP files, on the CD-sized
# sample of kvxbench. Prints the medians of the times and the ratio of the total PNG bytes.
# Installs ImageMagick (tools/install-deps.sh --bench) when it is missing; it is needed by
# nothing else.
set -euo pipefail
build=${1:?usage: png-bench.sh BUILD_DIR [RUNS]}
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
if ! command -v mogrify >/dev/null; then
  if ! "$here/../install-deps.sh" --bench || ! command -v mogrify >/dev/null; then
    echo "png-bench.sh: ImageMagick is missing; the PNG comparison is left out" >&2
    exit 0
  fi
fi
work=$(mktemp -d -t kvx-pngbench-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$build/bin/kvxbench" make "$work" >/dev/null
rm -rf "$work/scan"
# The BMP files ImageMagick starts from: the packed images' payloads.
"$build/bin/kvxextract" -q "$work/disc" "$work/bmp"
cores=$(nproc)
pictures=$(find "$work/bmp" -name '*.BMP' | wc -l)

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Sum of the sizes of the files named *.$2 below $1.
bytes_of() { find "$1" -name "*.$2" -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

run_kvx() {
  rm -rf "$work/kvx"
  sync
  local start; start=$(now_ms)
  "$build/bin/kvxextract" -q --format=png "$work/disc" "$work/kvx"
  echo $(( $(now_ms) - start ))
}
# mogrify writes NAME.png beside each NAME.BMP; a fresh copy of the BMPs each run, not timed.
# One single-threaded process per core, each given a share of the files in batches.
run_magick() {
  rm -rf "$work/magick"
  cp -r "$work/bmp" "$work/magick"
  sync
  local start; start=$(now_ms)
  find "$work/magick" -name '*.BMP' -print0 |
    MAGICK_THREAD_LIMIT=1 OMP_NUM_THREADS=1 xargs -0 -P "$cores" -n 8 mogrify -format png
  echo $(( $(now_ms) - start ))
}
median() { sort -n | awk '{ a[NR] = $1 } END { print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

kvx_times=() magick_times=()
for ((i = 0; i <= runs; i++)); do
  # Alternating which goes first; the first round warms the caches and is not counted.
  if (( i % 2 == 0 )); then
    k=$(run_kvx); m=$(run_magick)
  else
    m=$(run_magick); k=$(run_kvx)
  fi
  if (( i > 0 )); then
    kvx_times+=("$k"); magick_times+=("$m")
  fi
done
kvx_ms=$(printf '%s\n' "${kvx_times[@]}" | median)
magick_ms=$(printf '%s\n' "${magick_times[@]}" | median)
kvx_bytes=$(bytes_of "$work/kvx" PNG)
magick_bytes=$(bytes_of "$work/magick" png)
kvx_count=$(find "$work/kvx" -name '*.PNG' | wc -l)
magick_count=$(find "$work/magick" -name '*.png' | wc -l)
if [ "$kvx_count" -ne "$pictures" ] || [ "$magick_count" -ne "$pictures" ]; then
  echo "png-bench.sh: $kvx_count and $magick_count PNG files for $pictures pictures" >&2
  exit 1
fi
awk -v p="$pictures" -v c="$cores" -v r="${#kvx_times[@]}" -v km="$kvx_ms" -v mm="$magick_ms" \
    -v kb="$kvx_bytes" -v mb="$magick_bytes" 'BEGIN {
  printf "PNG output of %d pictures on %d cores, median of %d runs:\n", p, c, r
  printf "  mogrify -format png, %d processes %8.1f ms   %.1f MB\n", c, mm, mb / 1e6
  printf "  kvxextract --format=png      %8.1f ms   %.1f MB\n", km, kb / 1e6
  printf "  ratio: time %.2f (goal 0.25 or less), bytes %.2f (goal 1.0 or less)\n", km / mm, kb / mb
}'
