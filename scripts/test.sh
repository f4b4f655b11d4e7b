#!/usr/bin/env bash
# Installs what is missing, builds the program and runs every test through ctest.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need_packages "$ROOT/scripts/packages-build.txt" "$ROOT/scripts/packages-test.txt"

build "$ROOT/build-test" -DKIRIMO_WERROR=ON
# Every test runs once: a test that fails now and then is a fault to find, not one to retry.
CTEST_ARGS=(--output-on-failure --timeout 300 --parallel "$(nproc)")
(cd "$ROOT/build-test" && ctest "${CTEST_ARGS[@]}")

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer; any report
# fails its test.
build "$ROOT/build-asan" -DKIRIMO_SANITIZE=ON -DKIRIMO_WERROR=ON
(cd "$ROOT/build-asan" &&
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 \
  LSAN_OPTIONS=suppressions="$ROOT/scripts/lsan.supp" \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest "${CTEST_ARGS[@]}")

# The Windows build and its tests under Wine (scripts/windows.sh; Qt for Windows is built
# once and kept in a cache folder).
bash "$ROOT/scripts/windows.sh" test

# The fuzz targets (fuzz/README.md), built with clang in a folder of their own, each run
# for a bounded time on the seed corpus.
cmake -S "$ROOT" -B "$ROOT/build-fuzz" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DKIRIMO_FUZZ=ON -DKIRIMO_TESTS=OFF -DKIRIMO_FUZZ_SECONDS="${KIRIMO_FUZZ_SECONDS:-45}" >/dev/null
cmake --build "$ROOT/build-fuzz" --target fuzz_all --parallel "$(nproc)"
(cd "$ROOT/build-fuzz" && ctest --output-on-failure --parallel "$(nproc)")

# The shell scripts pass shellcheck, and the C and C++ sources are laid out as
# .clang-format says (KIRIMO_CHECK_FORMAT=0 leaves the layout unchecked).
bash "$ROOT/scripts/check-shell.sh"
if [ "${KIRIMO_CHECK_FORMAT:-1}" != 0 ]; then
  bash "$ROOT/scripts/check-format.sh"
fi
