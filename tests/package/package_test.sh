#!/usr/bin/env bash
# The Debian package, built with CPack from the build tree given (the one the tests ran from,
# nothing is built again) and unpacked into a scratch root with dpkg-deb: it holds both programs
# and their desktop files, declares what they need, its metadata validates, and both installed
# programs start offscreen the way their desktop entries start them.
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
for f in applications/kestro.desktop applications/talux.desktop \
         metainfo/kestro.metainfo.xml metainfo/talux.metainfo.xml \
         kestro/kestropb.htm kestro/kestro.htm \
         icons/hicolor/scalable/apps/kestro.svg icons/hicolor/scalable/apps/talux.svg; do
  [ -s "$share/$f" ] || fail "missing /usr/share/$f"
done
for size in 16 22 24 32 48 64 128 256; do
  for app in kestro talux; do
    png=$share/icons/hicolor/${size}x${size}/apps/$app.png
    file "$png" | grep -q "PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
  done
done
grep -Eq '^MimeType=(.*;)?message/rfc822;' "$share/applications/talux.desktop" \
  && grep -Eq '^MimeType=(.*;)?message/news;' "$share/applications/talux.desktop" \
  || fail "talux.desktop does not open message/rfc822 and message/news"

echo "== metadata"
desktop-file-validate "$share/applications/kestro.desktop" "$share/applications/talux.desktop" \
  || fail "desktop-file-validate"
appstream-util validate-relax --nonet "$share/metainfo/kestro.metainfo.xml" \
  "$share/metainfo/talux.metainfo.xml" || fail "appstream-util validate-relax"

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
read -ra kestro_cmd <<<"$(entry_command kestro)"
"${kestro_cmd[@]}" >"$scratch/kestro.log" 2>&1 &
kestro_pid=$!
started+=("$kestro_pid")
talux_line=$(entry_command talux)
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
