#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The shell completion scripts complete what a person types: kvxextract's options (read from the
# program's own help), the values of --format, folders and images where an operand goes; the
# same for kvxconv. The zsh scripts are parsed by zsh where it is installed.
# usage: check-completion.sh SOURCE_TREE PROGRAM_FOLDER
set -euo pipefail
source_tree=$(cd "$1" && pwd)
programs=$(cd "$2" && pwd)
library=/usr/share/bash-completion/bash_completion
[ -f "$library" ] || { echo "bash-completion is not installed (tools/install-deps.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/disc/CG" "$work/out"
touch "$work/GAME.ISO" "$work/notes.txt"

status=0
# complete PROGRAM WORD...: the words the script offers for the last WORD, sorted, one a line.
complete_words() {
  local script=$1
  shift
  (
    cd "$work"
    PATH="$programs:$PATH" bash --norc --noprofile -c '
      . "$1"; . "$2"; shift 2
      compopt() { :; } # only a completion the shell runs may change its own options
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
      COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      "$(complete -p "$1" | sed "s/.*-F \([^ ]*\) .*/\1/")" "$1" "${COMP_WORDS[COMP_CWORD]}" \
        "${COMP_WORDS[COMP_CWORD - 1]}"
      printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' _ "$library" "$script" "$@"
  )
}
# expect SCRIPT "WORD..." EXPECTED...: the offers are exactly EXPECTED.
expect() {
  local script=$1 line=$2
  shift 2
  local got want
  # shellcheck disable=SC2086
  got=$(complete_words "$script" $line)
  want=$(printf '%s\n' "$@" | LC_ALL=C sort)
  [ "$got" = "$want" ] || { echo "FAIL: '$line' offers [$got], not [$want]" >&2; status=1; }
}
bash_extract=$source_tree/packaging/completion/kvxextract.bash
bash_conv=$source_tree/packaging/completion/kvxconv.bash
# Options, found in the program's help; a value-taking one ready for its value.
expect "$bash_extract" "kvxextract --ver" --verbose --verify --version
expect "$bash_extract" "kvxextract --skip" --skip-existing
expect "$bash_extract" "kvxextract --form" --format=
expect "$bash_extract" "kvxextract --format=" bmp png
expect "$bash_extract" "kvxextract --format p" png
# The source: folders and files (an image); the target: folders only.
expect "$bash_extract" "kvxextract d" disc
expect "$bash_extract" "kvxextract G" GAME.ISO
expect "$bash_extract" "kvxextract disc o" out
expect "$bash_extract" "kvxextract --format png disc G"
expect "$bash_extract" "kvxextract disc n"
# kvxconv: its options, a folder or a disc image but no other file.
expect "$bash_conv" "kvxconv --v" --version
expect "$bash_conv" "kvxconv G" GAME.ISO
expect "$bash_conv" "kvxconv n"
expect "$bash_conv" "kvxconv d" disc

if command -v zsh >/dev/null; then
  for script in _kvxextract _kvxconv; do
    zsh -n "$source_tree/packaging/completion/$script" || { echo "FAIL: zsh cannot parse $script" >&2; status=1; }
  done
fi
[ "$status" -eq 0 ] && echo "the completion scripts complete options, values and operands"
exit "$status"
