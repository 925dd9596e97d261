#!/usr/bin/env bash
# The Debian package, built with CPack from the build tree given (the one the tests ran from,
# nothing is built again) and unpacked into a scratch root with dpkg-deb: lintian finds no error
# or warning in it; it holds both programs and their desktop files, declares what they need,
# carries its copyright file, changelog and the manual pages (which man renders without a
# warning); its metadata validates; both installed programs answer --help and --version without
# a display, and start offscreen the way their desktop entries start them.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kestro-package.XXXXXX")
started=()
cleanup() {
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

echo "== package"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 \
  || { cat "$scratch/cpack.log"; fail "cpack could not build the package"; }
debs=("$scratch"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
deb=${debs[0]}
dpkg-deb -I "$deb"

echo "== lintian"
# Debian's own checks of a package, as the distribution runs them: no error, no warning.
(cd "$scratch" && lintian --fail-on error,warning "$deb") >"$scratch/lintian.log" 2>&1 \
  || { cat "$scratch/lintian.log"; fail "lintian"; }
if grep -E '^[EW]: ' "$scratch/lintian.log"; then fail "lintian reports errors or warnings"; fi

echo "== dependencies"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libqt6webenginewidgets6 libqt6webenginecore6 libsqlite3-0; do
  grep -Eq "(^|, )$lib( |,|$)" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
if grep -Eq "(^|, )inn2?( |,|$)" <<<"$depends"; then fail "INN is only for the tests: $depends"; fi

echo "== files"
root=$scratch/root
dpkg-deb -x "$deb" "$root"
share=$root/usr/share
[ "$(ls "$root/usr/bin")" = "$(printf 'kestro\ntalux')" ] \
  || fail "usr/bin holds: $(ls "$root/usr/bin" | tr '\n' ' ')"
kestro_id=org.kestro.Kestro
talux_id=org.kestro.Talux
for f in applications/$kestro_id.desktop applications/$talux_id.desktop \
         metainfo/$kestro_id.metainfo.xml metainfo/$talux_id.metainfo.xml \
         kestro/kestropb.htm kestro/kestro.htm \
         icons/hicolor/scalable/apps/kestro.svg icons/hicolor/scalable/apps/talux.svg \
         doc/kestro-talux/copyright doc/kestro-talux/changelog.gz \
         man/man1/kestro.1.gz man/man1/talux.1.gz; do
  [ -s "$share/$f" ] || fail "missing /usr/share/$f"
done
for size in 16 22 24 32 48 64 128 256; do
  for app in kestro talux; do
    png=$share/icons/hicolor/${size}x${size}/apps/$app.png
    file "$png" | grep -q "PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
  done
done
for id in $kestro_id $talux_id; do
  icon=$(sed -n 's/^Icon=//p' "$share/applications/$id.desktop")
  [ -s "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$id.desktop: no icon $icon"
done
grep -Eq '^MimeType=(.*;)?message/rfc822;' "$share/applications/$talux_id.desktop" \
  && grep -Eq '^MimeType=(.*;)?message/news;' "$share/applications/$talux_id.desktop" \
  || fail "$talux_id.desktop does not open message/rfc822 and message/news"

echo "== copyright and changelog"
doc=$share/doc/kestro-talux
head -1 "$doc/copyright" \
  | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  || fail "copyright is not in the machine-readable format"
# The licence text is the project's LICENSE (a DEP-5 text: lines indented, " ." for an empty one).
diff <(sed -n '/^License: Expat$/,$p' "$doc/copyright" | sed '1d; s/^ //; s/^\.$//') \
  <(sed -n '/^Permission/,$p' "$source/LICENSE") || fail "copyright's licence is not LICENSE"
zcat "$doc/changelog.gz" >"$scratch/changelog"
[ "$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)" = "$(dpkg-deb -f "$deb" Version)" ] \
  || fail "the changelog's last entry is not the package's version"

echo "== manual pages"
for page in kestro talux; do
  file=$share/man/man1/$page.1.gz
  # What lintian checks a page with: man's warnings, none expected.
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page(1): $warnings"
  MANWIDTH=80 man -l "$file" >"$scratch/$page.txt" 2>/dev/null
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES; do
    grep -qx "$section" "$scratch/$page.txt" || fail "$page(1) has no $section"
  done
done
for text in '--home' '--help' '--version' kestro.ini kestro.mdb header.mdb .ntx; do
  grep -qF -- "$text" "$scratch/kestro.txt" || fail "kestro(1) does not name $text"
done
for text in '-show' '--help' '--version' TALUX.conf; do
  grep -qF -- "$text" "$scratch/talux.txt" || fail "talux(1) does not name $text"
done

echo "== --help and --version"
# Without a display: a program that went on to start its window would fail here.
bare() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 60 "$@"; }
release() { sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$share/metainfo/$1.metainfo.xml" | head -1; }
for app in kestro talux; do
  id=$kestro_id; [ $app = kestro ] || id=$talux_id
  out=$(bare "$root/usr/bin/$app" --version) || fail "$app --version ended with $?"
  [ "$out" = "$app $(release $id)" ] || fail "$app --version printed '$out', its metainfo $(release $id)"
  bare "$root/usr/bin/$app" --help >"$scratch/$app.help" || fail "$app --help ended with $?"
  head -1 "$scratch/$app.help" | grep -q "^Usage: $app " || fail "$app --help: $(cat "$scratch/$app.help")"
done
[ "$(bare "$root/usr/bin/kestro" --version)" = "kestro 1.0.0.1" ] || fail "kestro is not 1.0.0.1"
grep -q -- '--home' "$scratch/kestro.help" || fail "kestro --help does not name --home"
grep -qF -- '[file]' "$scratch/talux.help" || fail "talux --help does not name its file"

echo "== metadata"
desktop-file-validate "$share/applications/$kestro_id.desktop" \
  "$share/applications/$talux_id.desktop" || fail "desktop-file-validate"
appstream-util validate-relax --nonet "$share/metainfo/$kestro_id.metainfo.xml" \
  "$share/metainfo/$talux_id.metainfo.xml" || fail "appstream-util validate-relax"
# The metainfo of the installed tree, with the desktop entries it launches: no warning either.
appstreamcli validate-tree --no-net --strict "$root" || fail "appstreamcli validate-tree"
for id in $kestro_id $talux_id; do
  grep -q "<id>$id</id>" "$share/metainfo/$id.metainfo.xml" || fail "$id.metainfo.xml: not $id"
done

echo "== start from the desktop entries"
export QT_QPA_PLATFORM=offscreen
[ "$(id -u)" -ne 0 ] || export QTWEBENGINE_DISABLE_SANDBOX=1
export HOME=$scratch/home
export PATH=$root/usr/bin:$PATH
mkdir -p "$HOME" "$scratch/desktop"
printf '%s\r\n' 'From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@example.com>' \
  'Subject: test' '' 'body' >"$scratch/message.eml"
entry_command() { sed -n 's/^Exec=//p' "$share/applications/$1.desktop"; }

# Started in another folder, as a desktop does; the entry's own command line, %f made the file.
cd "$scratch/desktop"
read -ra kestro_cmd <<<"$(entry_command $kestro_id)"
"${kestro_cmd[@]}" >"$scratch/kestro.log" 2>&1 &
kestro_pid=$!
started+=("$kestro_pid")
talux_line=$(entry_command $talux_id)
read -ra talux_cmd <<<"${talux_line//%f/$scratch/message.eml}"
"${talux_cmd[@]}" >"$scratch/talux.log" 2>&1 &
talux_pid=$!
started+=("$talux_pid")

alive() { kill -0 "$1" 2>/dev/null; }
show_logs() { echo "--- kestro"; cat "$scratch/kestro.log"; echo "--- talux"; cat "$scratch/talux.log"; }
# kestro is up once its window's browser view has started its helper process.
for _ in $(seq 120); do
  alive "$kestro_pid" || { show_logs; fail "kestro ended at start"; }
  pgrep -P "$kestro_pid" >/dev/null && break
  sleep 0.5
done
pgrep -P "$kestro_pid" >/dev/null || { show_logs; fail "kestro showed no browser view"; }
sleep 2
for pid in "$kestro_pid" "$talux_pid"; do
  alive "$pid" || { show_logs; fail "$(cat "/proc/$pid/comm" 2>/dev/null || echo "$pid") ended"; }
done
[ "$(readlink "/proc/$kestro_pid/exe")" = "$root/usr/bin/kestro" ] || fail "not the installed kestro"
[ "$(readlink "/proc/$talux_pid/exe")" = "$root/usr/bin/talux" ] || fail "not the installed talux"
[ "$(readlink "/proc/$kestro_pid/cwd")" = "$HOME/kestro" ] \
  || fail "kestro works in $(readlink "/proc/$kestro_pid/cwd"), not ~/kestro"
cmp "$HOME/kestro/kestropb.htm" "$source/resources/kestropb.htm" || fail "start page in ~/kestro"
[ "$(readlink "/proc/$talux_pid/cwd")" = "$scratch/desktop" ] || fail "talux changed its folder"
echo "PASS"
