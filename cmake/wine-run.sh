#!/bin/sh
# Runs a Windows program under Wine, headless, in the prefix named first (one
# per build tree); with no program it only makes the prefix ready.
#
# The Japanese locale gives the ANSI code page 932 of the users' systems, so
# encoding faults show here as they would there; ZELVO_EXPECT_ACP makes the
# tests fail, not skip, when the code page is wrong. Wine takes its code pages
# from the Unix locale, so the locale must exist: when the system lacks it, a
# private one is made beside the prefix. The first run sets things up under a
# lock, since ctest starts several runs at once.
set -e
prefix="$1"
[ $# -gt 0 ] && shift
case "$prefix" in /*) ;; *) prefix="$(pwd)/$prefix" ;; esac

if ! locale -a 2>/dev/null | grep -qix 'ja_jp\.utf-\{0,1\}8'; then
  LOCPATH="$prefix.locale"
  export LOCPATH
fi
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 ZELVO_EXPECT_ACP=932
unset DISPLAY WAYLAND_DISPLAY

needs_locale() { [ -n "${LOCPATH:-}" ] && [ ! -f "$LOCPATH/ja_JP.UTF-8/LC_CTYPE" ]; }

if [ ! -f "$prefix/.zelvo-ready" ] || needs_locale; then
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  if needs_locale; then
    mkdir -p "$LOCPATH"
    localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8" >/dev/null 2>&1 ||
      echo "wine-run.sh: cannot make the ja_JP.UTF-8 locale (Debian package 'locales')" >&2
  fi
  if [ ! -f "$prefix/.zelvo-ready" ]; then
    rm -rf "$prefix"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w
    if [ ! -f "$prefix/system.reg" ]; then
      echo "wine-run.sh: wineboot did not create the prefix $prefix" >&2
      exit 1
    fi
    touch "$prefix/.zelvo-ready"
  fi
  flock -u 9
  exec 9>&-
fi

[ $# -eq 0 ] && exit 0

# Wine's own service processes inherit the standard handles of the program
# that started them and can outlive it. Given ctest's pipe they would keep it
# open, and ctest would wait for them; so the program writes to a file that
# tail relays until the program ends.
out=$(mktemp "${TMPDIR:-/tmp}/zelvo-wine.XXXXXX")
trap 'rm -f "$out"' EXIT
wine "$@" >"$out" 2>&1 </dev/null &
program=$!
tail -n +1 -s 0.1 --pid="$program" -f "$out"
status=0
wait "$program" || status=$?
exit "$status"
