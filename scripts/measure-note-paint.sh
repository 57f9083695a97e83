#!/bin/sh
# Measures what one note message (WM_NOTE_DISPLAY) costs the main window of
# zelvo.exe under Wine: a dense score is loaded, then every note start and
# end of the song is handled one by one from inside the program with the
# drawing flushed, and the times are summarised (microseconds); for
# comparison, the same for 500 repaints of the whole keyboard.
#   scripts/measure-note-paint.sh [BUILD_DIR]    (default build/windows)
set -e
build="$(cd "${1:-build/windows}" && pwd)"
root="$(cd "$(dirname "$0")/.." && pwd)"
for f in zelvo.exe zelvo_driver.exe zelvo_driver_hook.dll; do
  [ -f "$build/$f" ] || { echo "measure-note-paint.sh: $build/$f missing (build the windows preset)" >&2; exit 1; }
done
"$root/cmake/wine-run.sh" "$build/wineprefix-gui"

work="$(mktemp -d "${TMPDIR:-/tmp}/zelvo-measure.XXXXXX")"
cp "$build/zelvo.exe" "$work/"
# Fifteen members, each a chord of three sixteenth notes at a time, for two
# minutes: about 43000 note messages.
{
  printf '\357\273\277'
  for m in A B C D E F G H I J K L M N O; do
    printf '#%s0 { [d m s]16 [r f l]16 [m s c]16 [f l d]16 }240\r\n' "$m"
  done
} > "$work/dense.zlv"

display=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.05; done
    if [ -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
  fi
done
[ -n "$display" ] || { echo "measure-note-paint.sh: no free X display" >&2; exit 1; }
export WINEPREFIX="$build/wineprefix-gui" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 DISPLAY="$display"
if ! locale -a 2>/dev/null | grep -qix 'ja_jp\.utf-\{0,1\}8'; then export LOCPATH="$build/wineprefix-gui.locale"; fi
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

to_wine() { printf 'Z:%s' "$1" | tr '/' '\\'; }
wine "$work/zelvo.exe" "$(to_wine "$work/dense.zlv")" >/dev/null 2>&1 &
window="$(wine "$build/zelvo_driver.exe" find CN_zelvo 2>/dev/null | tr -d '\r')"
[ -n "$window" ] || { echo "measure-note-paint.sh: the main window did not appear" >&2; exit 1; }
for _ in $(seq 1 200); do
  case "$(wine "$build/zelvo_driver.exe" text "$window" 2>/dev/null)" in *" → "[0-9]*) break ;; esac
  sleep 0.1
done
wine "$build/zelvo_driver.exe" notes-time "$window" 2>/dev/null | tr -d '\r'
wine "$build/zelvo_driver.exe" keyboard-time "$window" 2>/dev/null | tr -d '\r'
wine "$build/zelvo_driver.exe" close "$window" >/dev/null 2>&1 || true
