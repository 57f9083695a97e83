#!/usr/bin/env bash
# Installs what building and testing Zelvo needs on Debian 12 (run as root, or
# with sudo at hand). Repeated runs only check, and return in a moment.
# `install-deps.sh native` installs only what the native program needs.
set -euo pipefail

native=(
  build-essential cmake g++ googletest libgtest-dev libgmock-dev libbenchmark-dev
  lilypond lame fontconfig timgm6mb-soundfont
  # zelvo --play: ALSA's PCM interface
  libasound2-dev
)
packages=(
  "${native[@]}"
  # Windows build, run under Wine headless; Wine takes its code page from the
  # Unix locale, so the Japanese one must be generated (locales)
  g++-mingw-w64-x86-64-posix wine wine64 xvfb locales
  # independent readers and tools the tests and exports use
  python3-mido python3-numpy midicsv lilypond poppler-utils lame sox timgm6mb-soundfont fluidsynth
  fonts-ipafont-gothic fonts-ipafont-mincho
  # fc-list answers the installed-font lookup of *FONT
  fontconfig
  # whole-process benchmarks
  hyperfine
  # the sanitize build: clang with the sanitizer and libFuzzer runtimes
  clang libclang-rt-14-dev
)

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null; then
    as_root=(sudo)
  else
    echo "install-deps.sh: needs root (or sudo) to install packages" >&2
  fi
fi

if [ "${1:-}" = native ]; then
  packages=("${native[@]}")
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  echo "install-deps.sh: reading the package lists"
  "${as_root[@]}" apt-get update -qq
  # One line per package as it is set up, so a long install shows progress.
  "${as_root[@]}" apt-get install -y -q -o DPkg::Lock::Timeout=300 "${missing[@]}" |
    { grep --line-buffered -E '^Setting up ' || true; }
fi

[ "${1:-}" = native ] && exit 0

# The Japanese and the US English UTF-8 locales for Wine, which shows the
# program in the language of its locale (see cmake/wine-run.sh, which makes
# a private Japanese one when it cannot be generated here).
generate_locale() {  # NAME, as in /etc/locale.gen ("ja_JP.UTF-8")
  local pattern
  pattern=$(printf '%s' "${1%%.*}" | tr 'A-Z' 'a-z')'\.utf-\{0,1\}8'
  locale -a 2>/dev/null | grep -qix "$pattern" && return 0
  echo "install-deps.sh: generating the $1 locale"
  if [ -f /etc/locale.gen ] && grep -q "^# *$1 UTF-8" /etc/locale.gen; then
    "${as_root[@]}" sed -i "s/^# *$1 UTF-8/$1 UTF-8/" /etc/locale.gen
  elif ! grep -qs "^$1 UTF-8" /etc/locale.gen; then
    echo "$1 UTF-8" | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${as_root[@]}" locale-gen >/dev/null
}
generate_locale ja_JP.UTF-8
generate_locale en_US.UTF-8
