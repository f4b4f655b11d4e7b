#!/usr/bin/env bash
# Installs what is missing, builds the program and runs every test through ctest.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_packages "$ROOT/scripts/packages-build.txt" "$ROOT/scripts/packages-test.txt"

build "$ROOT/build-test"
(cd "$ROOT/build-test" && ctest --output-on-failure --timeout 300 --parallel "$(nproc)")
