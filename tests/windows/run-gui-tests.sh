#!/bin/sh
# Runs the Windows GUI tests: a private X display (Xvfb on the first free
# number), a private Wine prefix with the Japanese fonts mapped, then the test
# program under Wine. Everything it starts ends with it.
#   run-gui-tests.sh WINE_RUN PREFIX TESTS_EXE ZELVO_EXE NATIVE_ZELVO SHOT_PNG EXAMPLE [RECORDER [SOUNDFONT]]
# ALSA's default device writes what the program plays to a file (the file
# plugin over the null device), so a test can tell sound from silence.
set -e
wine_run="$1" prefix="$2" tests="$3" program="$4" native="$5" shot="$6" example="$7"
recorder="${8:-}" soundfont="${9:-}"

# The prefix, made once (about ten seconds) and kept with the build.
"$wine_run" "$prefix"

display=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    for _ in $(seq 1 100); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.05
    done
    if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb" 2>/dev/null; then
      display=":$n"
      break
    fi
  fi
done
if [ -z "$display" ]; then
  echo "run-gui-tests.sh: no free X display for Xvfb" >&2
  exit 1
fi

# The same environment wine-run.sh gives, plus the display. ZELVO_GUI_LANG
# runs the program under another locale (en_US.UTF-8 for the English
# windows); a locale the system lacks is made privately beside the prefix.
language="${ZELVO_GUI_LANG:-ja_JP.UTF-8}"
pattern="$(printf '%s' "${language%%.*}" | tr 'A-Z' 'a-z')"'\.utf-\{0,1\}8'
if ! locale -a 2>/dev/null | grep -qix "$pattern"; then
  export LOCPATH="$prefix.locale"
  if [ ! -f "$LOCPATH/$language/LC_CTYPE" ]; then
    mkdir -p "$LOCPATH"
    localedef -i "${language%%.*}" -f UTF-8 "$LOCPATH/$language" >/dev/null 2>&1 ||
      echo "run-gui-tests.sh: cannot make the $language locale (Debian package 'locales')" >&2
  fi
fi
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG="$language" LC_ALL="$language" DISPLAY="$display"

audio="$(mktemp -d "${TMPDIR:-/tmp}/zelvo-gui-audio.XXXXXX")"
cat > "$audio/asound.conf" <<EOF
pcm.!default {
  type file
  slave.pcm { type null }
  file "$audio/capture.raw"
  format "raw"
}
EOF
export ALSA_CONFIG_PATH="$audio/asound.conf"

cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$audio"
}
trap cleanup EXIT INT TERM

# The program's font names drawn with the IPA fonts from Debian. Xvfb has
# no window manager: Wine draws the window frames itself (so the saved image
# shows the caption) and does not wait about two seconds per closed window
# for a manager to withdraw it.
if [ ! -f "$prefix/.zelvo-settings" ]; then
  x11='HKCU\Software\Wine\X11 Driver'
  wine reg add "$x11" /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
  wine reg add "$x11" /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  key='HKCU\Software\Wine\Fonts\Replacements'
  wine reg add "$key" /v 'Meiryo UI' /t REG_SZ /d 'IPAPGothic' /f >/dev/null 2>&1
  wine reg add "$key" /v 'BIZ UD明朝 Medium' /t REG_SZ /d 'IPAMincho' /f >/dev/null 2>&1
  wine reg add "$key" /v 'BIZ UDゴシック' /t REG_SZ /d 'IPAGothic' /f >/dev/null 2>&1
  wine reg add "$key" /v 'MS UI Gothic' /t REG_SZ /d 'IPAPGothic' /f >/dev/null 2>&1
  touch "$prefix/.zelvo-settings"
fi

to_wine() { printf 'Z:%s' "$1" | tr '/' '\\'; }
export ZELVO_EXE="$(to_wine "$program")"
export ZELVO_SHOT="$(to_wine "$shot")"
[ -f "$example" ] && export ZELVO_EXAMPLE="$(to_wine "$example")"
export ZELVO_AUDIO_CAPTURE="$(to_wine "$audio/capture.raw")"
[ -n "$recorder" ] && [ -f "$recorder" ] && export ZELVO_ARG_RECORDER="$(to_wine "$recorder")"
[ -n "$soundfont" ] && [ -f "$soundfont" ] && export ZELVO_SOUNDFONT="$(to_wine "$soundfont")"
if [ -x "$native" ]; then
  export ZELVO_NATIVE="$(to_wine "$native")"
fi
rm -f "$shot"
# Real windows under Wine on a small, busy machine: a test that fails once is
# run a second time on its own, and the run passes only if that one passes.
# Both results stay in the log; more than a few failures are not rerun.
log="$audio/gui-tests.log"
status=0
{ wine "$tests" 2>&1 || echo $? > "$audio/status"; } | tee "$log"
[ -f "$audio/status" ] && status=$(cat "$audio/status")
if [ "$status" -ne 0 ]; then
  failed=$(sed -n 's/^\[  FAILED  \] \([A-Za-z0-9_/]*\.[A-Za-z0-9_/]*\)\([ ,].*\)\{0,1\}$/\1/p' "$log" | sort -u)
  count=$(printf '%s\n' "$failed" | grep -c . || true)
  if [ "$count" -ge 1 ] && [ "$count" -le 3 ]; then
    filter=$(printf '%s\n' "$failed" | paste -sd: -)
    echo "run-gui-tests.sh: running the failed tests once more: $filter"
    status=0
    GTEST_FILTER="$filter" wine "$tests" || status=$?
    [ "$status" -eq 0 ] && echo "run-gui-tests.sh: WARNING: passed on the second run: $filter"
  fi
fi
exit $status
