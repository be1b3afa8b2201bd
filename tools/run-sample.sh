#!/usr/bin/env bash
# run-sample.sh BUILD_DIR SAMPLE_DIR: writes the sample disc into SAMPLE_DIR and converts it with
# the command-line converter into a temporary folder, printing its summary.
set -euo pipefail
build=${1:?usage: run-sample.sh BUILD_DIR SAMPLE_DIR}
sample=${2:?usage: run-sample.sh BUILD_DIR SAMPLE_DIR}

"$build/bin/make-sample-disc" "$sample"
target=$(mktemp -d -t kvx-sample-out-XXXXXX)
trap 'rm -rf "$target"' EXIT
echo "converting $sample into $target:"
"$build/bin/kvxextract" "$sample" "$target"
