#!/usr/bin/env bash
# Lays out every tracked C and C++ source as .clang-format says, in place.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
clang-format -i "${files[@]}"
