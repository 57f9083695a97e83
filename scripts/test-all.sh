#!/usr/bin/env bash
# Builds and tests three builds: native Linux, Windows under Wine, and native
# with clang's address and undefined-behaviour sanitizers (whose test run also
# gives each fuzz target a short run). All run even when one fails; the script
# fails when any does. Configure and build output goes to build/<preset>.log
# and is shown when that step fails; ctest's full output is kept in
# build/<preset>-ctest.log.
#
# Usage: test-all.sh [-j N | N]: N jobs for building and testing (default:
# the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
case "${1:-}" in
  "") ;;
  -j) jobs="${2:-}"; shift 2 || true ;;
  -j*) jobs="${1#-j}"; shift ;;
  *) jobs="$1"; shift ;;
esac
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]] || [ $# -gt 0 ]; then
  echo "usage: scripts/test-all.sh [-j N | N]   (N jobs; default $(nproc))" >&2
  exit 2
fi

scripts/install-deps.sh

mkdir -p build
summaries=()
passed=0
failed=0
status=0

run_preset() {
  local preset=$1 log=build/$1.log
  echo "== $preset: configure and build (log: $log)"
  if ! { cmake --preset "$preset" && cmake --build --preset "$preset" --parallel "$jobs"; } >"$log" 2>&1; then
    tail -n 80 "$log"
    echo "== $preset: build FAILED"
    summaries+=("$preset: build failed")
    return 1
  fi
  grep -E 'warning:' "$log" | sort -u | head -n 40 || true
  echo "== $preset: test"
  # Passing tests are only counted; failures show with their output.
  local out=build/$preset-ctest.log rc
  { ctest --preset "$preset" --parallel "$jobs"; echo $? >"$out.rc"; } 2>&1 | tee "$out" |
    { grep --line-buffered -v -E '^ *Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed ' || true; }
  rc=$(cat "$out.rc")
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$out" | tail -n 1 || true)
  if [ -z "$line" ]; then
    summaries+=("$preset: no test summary (ctest exit $rc)")
    return 1
  fi
  summaries+=("$preset: $line")
  local total bad
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
  passed=$((passed + total - bad))
  failed=$((failed + bad))
  return "$rc"
}

run_preset linux || status=1
run_preset windows || status=1
run_preset sanitize || status=1

echo
echo "== summary"
for s in "${summaries[@]}"; do echo "$s"; done
echo "total: $passed passed, $failed failed"
exit "$status"
