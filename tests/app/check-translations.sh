#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every text of the interface has its English: the translation file brought up to date from the
# sources (as the maintainer does after changing a text) holds no text still to translate.
# usage: check-translations.sh SOURCE_TREE LUPDATE
set -euo pipefail
source_tree=$1
lupdate=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source_tree/translations/kvxconv_en.ts" "$work/kvxconv_en.ts"
cd "$source_tree"
"$lupdate" -silent -locations none -no-obsolete -source-language ja_JP -target-language en_US \
  app/Unit1.cpp app/SystemReason.cpp app/GalleryForm.cpp app/PictureViewer.cpp app/Thumbnails.cpp \
  app/FolderDrop.cpp \
  platform/gui platform/shell shlview -ts "$work/kvxconv_en.ts"
if grep -q 'type="unfinished"' "$work/kvxconv_en.ts"; then
  echo "texts without their English (run lupdate as translations/CMakeLists.txt says):" >&2
  grep -B2 'type="unfinished"' "$work/kvxconv_en.ts" | grep '<source>' >&2
  exit 1
fi
echo "every text of the interface has its English"
