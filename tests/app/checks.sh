# SPDX-License-Identifier: GPL-3.0-or-later
# Checks shared by check-install.sh and check-package.sh (sourced).

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}
finish() {
  [ "$status" -eq 0 ] && echo "all checks passed"
  exit "$status"
}

icon_sizes=(16 32 48 64 128 256)

# The man pages of the source tree: kvxconv's always, kvxextract's once it is written.
man_pages() {
  local source=$1
  echo kvxconv.1
  for page in docs/man/kvxextract.1 docs/man/kvxextract.1.in tools/kvxextract/kvxextract.1; do
    if [ -f "$source/$page" ]; then
      echo kvxextract.1
      return
    fi
  done
}

# Every file an installation under prefix must hold (absolute paths).
expected_files() {
  local prefix=$1 source=$2
  echo "$prefix/bin/kvxconv"
  echo "$prefix/bin/kvxextract"
  echo "$prefix/share/applications/io.github.kvxconv.kvxconv.desktop"
  echo "$prefix/share/metainfo/io.github.kvxconv.kvxconv.metainfo.xml"
  for size in "${icon_sizes[@]}"; do
    echo "$prefix/share/icons/hicolor/${size}x${size}/apps/kvxconv.png"
  done
  echo "$prefix/share/icons/hicolor/scalable/apps/kvxconv.svg"
  for page in $(man_pages "$source"); do
    echo "$prefix/share/man/man1/$page.gz"
    echo "$prefix/share/man/ja/man1/$page.gz"
  done
  echo "$prefix/share/doc/kvxconv/copyright"
  echo "$prefix/share/doc/kvxconv/changelog.gz"
  echo "$prefix/share/kvxconv/translations/kvxconv_en.qm"
  echo "$prefix/share/locale/ja/LC_MESSAGES/kvxconv.mo"
  for program in kvxextract kvxconv; do
    echo "$prefix/share/bash-completion/completions/$program"
    echo "$prefix/share/zsh/vendor-completions/_$program"
  done
}

# Width and height of a PNG file, from its header.
png_size() {
  od -An -tu1 -j16 -N8 "$1" | awk '{printf "%d %d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}'
}

# The window title's English, as the translation of the source tree gives it.
english_title() {
  local source=$1
  grep -A1 -F '<source>画像コンバータ（KVX拡張子用）</source>' "$source/translations/kvxconv_en.ts" |
    sed -n 's#^ *<translation>\(.*\)</translation>$#\1#p'
}

# check_tree ROOT PREFIX SOURCE VERSION BUILD: the installation under ROOT/PREFIX.
check_tree() {
  local root=$1 prefix=$2 source=$3 version=$4 build=$5
  local top="$root$prefix"
  for file in $(expected_files "$prefix" "$source"); do
    [ -f "$root$file" ] || fail "missing $file"
  done

  # One English name of the program: the window's title, the menu's and the software centre's.
  local title
  title=$(english_title "$source")
  [ -n "$title" ] || fail "no English window title in translations/kvxconv_en.ts"

  local desktop="$top/share/applications/io.github.kvxconv.kvxconv.desktop"
  if [ -f "$desktop" ]; then
    [ "$(sed -n 's/^Name\[en\]=//p' "$desktop")" = "$title" ] ||
      fail "desktop Name[en] is not the window title '$title': $(grep '^Name\[en\]' "$desktop")"
    local remarks
    remarks=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate failed"
    [ -z "$remarks" ] || fail "desktop-file-validate: $remarks"
    grep -qx 'Exec=kvxconv %f' "$desktop" || fail "Exec does not take a path: $(grep ^Exec "$desktop")"
    local mime
    mime=$(sed -n 's/^MimeType=//p' "$desktop")
    # Offered for disc images; never the opener of folders (a desktop would hand it every folder
    # that no file manager has claimed first).
    for type in application/x-cd-image application/x-iso9660-image application/x-cue \
      application/x-raw-disk-image; do
      grep -q "\(^\|;\)$type;" <<<"$mime" || fail "MimeType lacks $type"
    done
    local folderish
    folderish=$(tr ';' '\n' <<<"$mime" | grep -E '^(inode/|x-directory/)' || true)
    [ -z "$folderish" ] || fail "MimeType takes folders: $folderish"
  fi

  local metainfo="$top/share/metainfo/io.github.kvxconv.kvxconv.metainfo.xml"
  if [ -f "$metainfo" ]; then
    appstreamcli validate --no-net --pedantic "$metainfo" >"$root/.appstream.log" 2>&1 ||
      fail "appstreamcli validate: $(cat "$root/.appstream.log")"
    appstreamcli validate-tree --no-net --pedantic "$root$prefix" >"$root/.appstream.log" 2>&1 ||
      fail "appstreamcli validate-tree: $(cat "$root/.appstream.log")"
    rm -f "$root/.appstream.log"
    grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
    grep -qxF "  <name>$title</name>" "$metainfo" ||
      fail "metainfo name is not the window title '$title': $(grep '<name>' "$metainfo")"
    for shot in 1-folder 2-searching 3-confirm 4-preview en/1-folder; do
      grep -q "/$shot.png</image>" "$metainfo" || fail "metainfo lacks screenshot $shot"
      [ -f "$source/docs/screenshots/$shot.png" ] || fail "docs/screenshots/$shot.png missing"
    done
  fi

  # The English interface, a translation file lrelease wrote (its magic number first).
  local translation="$top/share/kvxconv/translations/kvxconv_en.qm"
  [ -f "$translation" ] && [ "$(od -An -tx1 -N4 "$translation" | tr -d ' ')" != 3cb86418 ] &&
    fail "not a translation file: $translation"

  for size in "${icon_sizes[@]}"; do
    local icon="$top/share/icons/hicolor/${size}x${size}/apps/kvxconv.png"
    [ -f "$icon" ] && [ "$(png_size "$icon")" != "$size $size" ] &&
      fail "icon ${size}x${size} is $(png_size "$icon")"
  done
  local svg="$top/share/icons/hicolor/scalable/apps/kvxconv.svg"
  [ -f "$svg" ] && ! grep -q '<svg xmlns="http://www.w3.org/2000/svg"' "$svg" && fail "not an SVG: $svg"

  # Each page in English and in Japanese (set as man -L ja sets it: groff's Japanese macros,
  # a UTF-8 device); both carry the version.
  for page in $(man_pages "$source"); do
    for language in "" ja/; do
      local man="$top/share/man/${language}man1/$page.gz"
      [ -f "$man" ] || continue
      local warnings options=(-man -ww -z -K utf8)
      [ -z "$language" ] || options=(-mja -Tutf8 "${options[@]}")
      warnings=$(zcat "$man" | LC_ALL=C.UTF-8 groff "${options[@]}" 2>&1) ||
        fail "groff failed on $language$page"
      [ -z "$warnings" ] || fail "$language$page: $warnings"
      # Read whole before matching: grep -q closing the pipe early fails the pipeline under
      # pipefail.
      zcat "$man" | grep "^\.TH .*\"[a-z]* $version\"" >/dev/null ||
        fail "$language$page does not carry version $version"
    done
  done
  # The Japanese pages are Japanese.
  for page in $(man_pages "$source"); do
    local ja="$top/share/man/ja/man1/$page.gz"
    [ -f "$ja" ] && ! zcat "$ja" | grep -q '^\.SH 名前' && fail "ja/$page is not Japanese"
  done

  # The programs run from where they were laid down; neither needs a display to answer.
  local answer
  answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$top/bin/kvxconv" --version | head -n 1) ||
    fail "kvxconv --version failed"
  [ "$answer" = "kvxconv $version" ] || fail "kvxconv --version said: $answer"
  "$top/bin/kvxextract" --help >/dev/null || fail "kvxextract --help failed"
  # kvxextract --verify loads the bitmap decoder installed beside it.
  local disc="$root/.sample-disc" converted="$root/.converted"
  "$build/bin/make-sample-disc" "$disc" >/dev/null
  "$top/bin/kvxextract" --verify "$disc" "$converted" >"$root/.extract.log" 2>&1 ||
    fail "installed kvxextract --verify failed: $(cat "$root/.extract.log")"
  rm -rf "$disc" "$converted" "$root/.extract.log"
}
