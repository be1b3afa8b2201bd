#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# under-xvfb.sh PROGRAM [ARGS...]: runs a window test program in real X windows on a virtual
# display, not offscreen. Exits 77 (skipped) when no virtual display server is installed.
set -euo pipefail
for tool in xvfb-run Xvfb xauth; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool not found: the real-window run is skipped"
    exit 77
  fi
done
export QT_QPA_PLATFORM=xcb
exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$@"
