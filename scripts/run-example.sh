#!/usr/bin/env bash
# Builds the native zelvo program and runs it on the bundled example score.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh native
mkdir -p build
cmake --preset linux >build/example.log 2>&1 || { cat build/example.log; exit 1; }
cmake --build --preset linux --target zelvo --parallel "$(nproc)" >>build/example.log 2>&1 ||
  { tail -n 60 build/example.log; exit 1; }
exec build/linux/zelvo --dump "${1:-examples/example.zlv}"
