#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Gives every source, script and build file the repository tracks a licence line at its top
# (after a "#!" line), in the file's own comment style. A file that already carries one in its
# first lines is left as it is, so the script can run again after new files arrive.
#   tools/add-spdx-headers.sh          # add the missing lines
#   tools/add-spdx-headers.sh --check  # list the files that lack one, exit 1 if any
set -euo pipefail
cd "$(dirname "$0")/.."
licence="SPDX-License-Identifier: GPL-3.0-or-later"
check=false
[ "${1:-}" = --check ] && check=true

# The comment that carries the line, by the file's name; nothing for files that take none.
comment_for() {
  case "$1" in
    *.cpp | *.h | *.h.in) echo "// $licence" ;;
    *.sh | *.py | *.cmake | */CMakeLists.txt | CMakeLists.txt | Makefile | .ci/run)
      echo "# $licence" ;;
    *.1 | *.1.in) echo ".\\\" $licence" ;;
    *) ;;
  esac
}

missing=0
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  line=$(comment_for "$file")
  [ -n "$line" ] || continue
  if head -n 3 "$file" | grep -q "SPDX-License-Identifier:"; then
    continue
  fi
  missing=$((missing + 1))
  if $check; then
    echo "$file"
    continue
  fi
  tmp=$(mktemp)
  if head -n 1 "$file" | grep -q '^#!'; then
    { head -n 1 "$file"; printf '%s\n' "$line"; tail -n +2 "$file"; } >"$tmp"
  else
    { printf '%s\n' "$line"; cat "$file"; } >"$tmp"
  fi
  # A new file in the old one's place, with its mode (scripts stay executable): rewriting in
  # place would pull the text from under a shell reading the file, this script included.
  chmod --reference="$file" "$tmp"
  mv "$tmp" "$file"
done < <(git ls-files -z)

if $check && [ "$missing" -gt 0 ]; then
  exit 1
fi
exit 0
