#!/usr/bin/env bash
# Builds Tolvaren with warnings as errors and AddressSanitizer + UndefinedBehaviorSanitizer,
# then runs the whole test suite (unit, GUI offscreen, integration), and each fuzz target for a few
# seconds when clang is there (scripts/fuzz.sh runs them long). Non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh --test
build=build/test
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTOLVAREN_SANITIZE=ON -DTOLVAREN_WERROR=ON \
      -DTOLVAREN_BUILD_TESTS=ON -DTOLVAREN_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)"

# Real mail servers on loopback for the mail tests, stopped however this script ends.
servers="$(mktemp -d)"
trap './scripts/test-servers.sh stop "$servers"; rm -rf "$servers"' EXIT
./scripts/test-servers.sh start "$servers"
# shellcheck disable=SC1091
source "$servers/env"
export TOLVAREN_REQUIRE_MAIL_SERVERS=1

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"

# The fuzz targets, each for TOLVAREN_FUZZ_SECONDS (8) on its seed corpus, in a clang build of
# their own.
if command -v clang++ >/dev/null 2>&1; then
    ./scripts/fuzz.sh --build
    ctest --test-dir build/fuzz -L fuzz --output-on-failure -j"$(nproc)"
else
    echo "clang++ not found: the fuzz targets were skipped"
fi
