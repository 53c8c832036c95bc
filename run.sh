#!/usr/bin/env bash
# Builds a Release of Tolvaren (installing what is missing first) and starts it.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTOLVAREN_BUILD_TESTS=OFF -DTOLVAREN_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target tolvaren -j"$(nproc)"
exec build/release/tolvaren "$@"
