#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# run-bench.sh BUILD_DIR [RUNS]: writes the CD-sized sample into a temporary folder, measures the
# scan and the conversion, then the folder tree on disc images and the file list after files
# arrive in its folder, prints the figures and ratios, and removes the samples again.
set -euo pipefail
build=${1:?usage: run-bench.sh BUILD_DIR [RUNS]}
runs=${2:-5}
for program in kvxbench kvxextract kvxwindowbench kvxgallerybench shellbench shlview-fill-bench; do
  if [ ! -x "$build/bin/$program" ]; then
    echo "run-bench.sh: $build/bin/$program is missing; build first" >&2
    exit 2
  fi
done
work=$(mktemp -d -t kvx-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
# Every figure is a ratio against a peer run beside it, but the ratios themselves move with the
# machine: say which one they come from. nproc counts the cores this run may use (taskset too).
echo "machine: $(nproc) cores usable by this run, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo) memory"
"$build/bin/kvxbench" "$work" "$(cd "$build/bin" && pwd)/kvxextract" "$runs"
"$build/bin/kvxwindowbench" "$work" "$runs"
"$build/bin/kvxgallerybench" "$work" "$(cd "$build/bin" && pwd)/kvxextract" "$runs"
rm -rf "${work:?}"/*
"$build/bin/shellbench" "$work" "$runs"
"$build/bin/shlview-fill-bench" --arrive 10000 "$runs"
# PNG output against ImageMagick (installed for this alone), on a sample of its own.
"$(dirname "$0")/png-bench.sh" "$build" 3
