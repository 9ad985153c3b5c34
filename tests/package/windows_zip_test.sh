#!/usr/bin/env bash
# windows_zip_test.sh BUILD_DIR LINUX_CLI STATE_DIR: packs the Windows build into its zip with the
# build's own CPack configuration in a temporary folder, checks the file list, unpacks it and runs
# what it holds under Wine without the build's WINEPATH, so that the zip alone must be enough:
# the demo show, once under its own name and once under a Cyrillic one, must convert to the bytes
# LINUX_CLI writes, a second run must replace the output, and the Russian messages must reach the
# console as UTF-8. When the zip holds the window, it must open on a virtual X display, convert
# the demo show with its layout to the same bytes and stay up; STATE_DIR/window.png is its
# picture, taken with the summary box open, for the eye: the labels drawn with the bundled font.
# The Wine prefixes live in STATE_DIR (wine for the console tool, wine-window for the window).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

build="$1"
linux_cli="$2"
state="$3"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
tmp="$(mktemp -d)"
x_state="$tmp/x"
cleanup() {
  "$root/cmake/windows/wine-session" stop "$x_state"
  rm -rf "$tmp"
}
trap cleanup EXIT
unset WINEPATH FONTCONFIG_FILE DISPLAY
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

failed=0
check() {
  if [ "$2" = ok ]; then echo "ok: $1"; else echo "FAIL: $1"; failed=1; fi
}
pack "$build" "$tmp/out"
zip="$tmp/out/fseq2ws2-windows.zip"
[ -f "$zip" ] || fail "no fseq2ws2-windows.zip in: $(ls "$tmp/out")"
unzip -q "$zip" -d "$tmp/unpacked"
dir="$tmp/unpacked/fseq2ws2-windows"
echo "zip: $(du -k "$zip" | cut -f1) KiB"

# What the programs need and nothing else: the mingw runtime, zlib, zstd, expat, libpng; with the
# window Qt, its two plugins, qt.conf, its Russian texts and the bundled fonts; their licences.
expected="LICENSE
THIRD_PARTY.md
fseq2ws2-cli.exe
libexpat-1.dll
libgcc_s_seh-1.dll
libpng16.dll
libstdc++-6.dll
libwinpthread-1.dll
libzstd.dll
licenses/boost.txt
licenses/cli11.txt
licenses/expat.txt
licenses/fmt.txt
licenses/gcc-runtime.txt
licenses/libpng.txt
licenses/mingw-w64.txt
licenses/zlib.txt
licenses/zstd.txt
zlib1.dll"
window=0
if [ -f "$dir/fseq2ws2.exe" ]; then
  window=1
  expected="$expected
Qt6Core.dll
Qt6Gui.dll
Qt6Widgets.dll
fonts/DejaVuSans-Bold.ttf
fonts/DejaVuSans.ttf
fonts/DejaVuSansMono.ttf
fseq2ws2.exe
licenses/dejavu-fonts.txt
licenses/qt-GPL-3.0.txt
licenses/qt-LGPL-3.0.txt
licenses/qt-source.txt
plugins/platforms/qwindows.dll
plugins/styles/qwindowsvistastyle.dll
qt.conf
translations/qtbase_ru.qm"
fi
expected="$(sort <<<"$expected")"
files="$(cd "$dir" && find . -type f | sed 's|^\./||' | sort)"
if [ "$files" = "$expected" ]; then
  check "the zip holds the $(wc -l <<<"$files") files it should" ok
else
  check "file list differs:
$(diff <(echo "$expected") <(echo "$files") || true)" failed
fi

# A Wine prefix made on first use; with FONTCONFIG_FILE it sees only those fonts.
make_prefix() {
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Создаётся префикс Wine: $WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
  fi
}

# The titles of the messages, as the console shows them (Windows ends lines with CR LF). Russian
# text is valid UTF-8 with Cyrillic letters (D0/D1 lead bytes): a console in CP866 or CP1251
# would fail the first test, a question-mark mess the second.
titles() { tr -d '\r' <"$1" | grep -a -E '^(info|warning|error): ' || true; }

export WINEPREFIX="$state/wine"
make_prefix
for show in demo_show "шоу ёлка"; do
  for side in linux windows; do
    mkdir -p "$tmp/$show/$side"
    cp "$root/examples/demo_show.fseq" "$tmp/$show/$side/$show.fseq"
    cp "$root/examples/xlights_rgbeffects.xml" "$tmp/$show/$side/"
  done
  (cd "$tmp/$show/linux" && "$linux_cli" --layout xlights_rgbeffects.xml "$show.fseq" >out.txt 2>err.txt) ||
    check "«$show.fseq»: conversion by the Linux build" failed
  for attempt in 1 2; do
    what="«$show.fseq»: converted"
    [ "$attempt" -eq 2 ] && what="«$show.fseq»: converted again over the WS2 of the first run"
    side="$tmp/$show/windows"
    if (cd "$side" && wine "$dir/fseq2ws2-cli.exe" --layout xlights_rgbeffects.xml "$show.fseq" \
      >out.txt 2>err.txt) && cmp -s "$tmp/$show/linux/${show}_ws2.bin" "$side/${show}_ws2.bin"; then
      check "$what, the WS2 byte for byte as on Linux" ok
    else
      check "$what, the WS2 byte for byte as on Linux ($(titles "$side/err.txt" | head -n 1); $(tr -d '\r' <"$side/err.txt" | grep -a -A1 -E '^error: ' | tail -n 1))" failed
    fi
  done
  err="$tmp/$show/windows/err.txt"
  if iconv -f UTF-8 -t UTF-8 "$err" >/dev/null 2>&1 && titles "$err" | LC_ALL=C grep -q $'[\xd0\xd1][\x80-\xbf]'; then
    check "«$show.fseq»: Russian console messages in UTF-8: $(titles "$err" | tail -n 1)" ok
  else
    check "«$show.fseq»: Russian console messages in UTF-8" failed
  fi
done

# The window in a prefix whose fontconfig sees no fonts, like a bare Windows that has none of the
# host's: text shows only if the zip's font works (without it: boxes). The emoji stay boxes there:
# Windows draws them with its Segoe UI Emoji, which Wine does not have.
window_check() {
  local exe="$dir/fseq2ws2.exe" seen=0 id wine_job shot="$state/window.png" tool
  for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || fail "$tool is missing (xvfb, xdotool, imagemagick)"
  done
  local -x WINEPREFIX="$state/wine-window" FONTCONFIG_FILE="$state/no-fonts.conf"
  printf '<?xml version="1.0"?>\n<fontconfig>\n  <cachedir>%s</cachedir>\n</fontconfig>\n' \
    "$WINEPREFIX-fontconfig-cache" >"$FONTCONFIG_FILE"
  make_prefix
  # The demo show beside the program, converted in the window as on Linux by the console tool.
  cp "$root/examples/demo_show.fseq" "$root/examples/xlights_rgbeffects.xml" "$dir/"
  # A display of its own (the tests' session, in a folder without their prefix).
  "$root/cmake/windows/wine-session" start "$x_state" >/dev/null
  local -x DISPLAY
  DISPLAY="$(cat "$x_state/xvfb.display")"
  (cd "$dir" && wine "$exe" >"$tmp/window.log" 2>&1) &
  wine_job=$!
  # The first start after the prefix's fonts changed scans them again, which can take minutes.
  for _ in $(seq 1 180); do
    id="$(xdotool search --name FSEQ 2>/dev/null | head -n 1 || true)"
    if [ -n "$id" ]; then
      seen=1
      break
    fi
    kill -0 "$wine_job" 2>/dev/null || break
    sleep 1
  done
  if [ "$seen" -eq 1 ]; then
    # Time to paint, then the fields filled and the button pressed as a user would, at their
    # places in the window (the layout is fixed, and the bundled font makes it the same
    # everywhere): the show's path, the layout's path, "Конвертировать в WS2".
    sleep 3
    xdotool mousemove --window "$id" 313 158 click 1 || true
    sleep 0.3
    xdotool type --delay 20 demo_show.fseq || true
    xdotool mousemove --window "$id" 313 229 click 1 || true
    sleep 0.3
    xdotool type --delay 20 xlights_rgbeffects.xml || true
    xdotool mousemove --window "$id" 359 625 click 1 || true
    # The file appears whole (it is renamed into place); the summary box follows it.
    for _ in $(seq 1 60); do
      [ -f "$dir/demo_show_ws2.bin" ] && break
      sleep 1
    done
    sleep 3
  fi
  # The picture, and whether the program is still running.
  import -display "$DISPLAY" -window root "$shot" 2>/dev/null || true
  kill -0 "$wine_job" 2>/dev/null || seen=0
  wineserver -k 2>/dev/null || true
  wait "$wine_job" 2>/dev/null || true
  if [ "$seen" -eq 1 ]; then
    check "the window opened under Wine and Xvfb, picture: $shot" ok
  else
    check "the window opened under Wine and Xvfb ($(tr -d '\r' <"$tmp/window.log" | tail -n 3))" failed
  fi
  if [ -f "$dir/demo_show_ws2.bin" ] &&
    cmp -s "$tmp/demo_show/linux/demo_show_ws2.bin" "$dir/demo_show_ws2.bin"; then
    check "the window converted the demo show with its layout, the WS2 byte for byte as on Linux" ok
  else
    check "the window converted the demo show with its layout, the WS2 byte for byte as on Linux" failed
  fi
}
[ "$window" -eq 1 ] && window_check

exit "$failed"
