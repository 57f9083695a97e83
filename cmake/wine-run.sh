#!/bin/sh
# Runs a Windows executable under Wine, headless, in the given prefix (one per
# build tree). The prefix is created on first use.
set -e
prefix="$1"; shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
if [ ! -f "$prefix/.zelvo-ready" ]; then
  mkdir -p "$prefix"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
  touch "$prefix/.zelvo-ready"
fi
exec wine "$@"
