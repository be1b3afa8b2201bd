#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every message of the layers without Qt has its Japanese: the messages marked in the sources
# (_(), N_(), P_(), Count()) taken out with xgettext, as the maintainer does after changing one,
# and compared with translations/ja.po; a message missing there, left empty or marked fuzzy
# fails, named with the file and line it comes from.
# usage: check-messages.sh SOURCE_TREE
set -euo pipefail
source_tree=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$source_tree"
find core png platform/disc tools app -name '*.cpp' -o -name '*.h' | LC_ALL=C sort > "$work/files"
xgettext --language=C++ --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=P_:1,2 \
  --keyword=Count:2,3 --files-from="$work/files" --output="$work/messages.po" --package-name=kvxconv
sed -i 's/charset=CHARSET/charset=UTF-8/' "$work/messages.po"
# The catalogue brought up to date from the sources; what is left untranslated or fuzzy in it
# is printed with the places it is used.
msgmerge --quiet --no-fuzzy-matching --output-file="$work/merged.po" translations/ja.po \
  "$work/messages.po"
msgattrib --untranslated --no-obsolete "$work/merged.po" > "$work/untranslated.po"
msgattrib --only-fuzzy --no-obsolete "$work/merged.po" > "$work/fuzzy.po"
if grep -q '^msgid ' "$work/untranslated.po" "$work/fuzzy.po"; then
  echo "messages without their Japanese in translations/ja.po (add or finish them there):" >&2
  cat "$work/untranslated.po" "$work/fuzzy.po" >&2
  exit 1
fi
msgfmt --check --output-file=/dev/null translations/ja.po
echo "every message has its Japanese ($(grep -c '^msgid ' "$work/messages.po") messages)"
