#!/usr/bin/env bash
# Builds a Release of Tolvaren (installing what is missing first) and starts it; with --demo
# first, against tolvaren-sandbox in a demo folder (scripts/demo.sh).
set -euo pipefail
cd "$(dirname "$0")"

./scripts/deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTOLVAREN_BUILD_TESTS=OFF -DTOLVAREN_BUILD_BENCH=OFF >/dev/null
# --demo: the sandbox plays the store on loopback and Tolvaren runs in a fresh folder of its own.
if [[ "${1:-}" == "--demo" ]]; then
    shift
    cmake --build build/release --target tolvaren tolvaren-sandbox -j"$(nproc)"
    exec ./scripts/demo.sh build/release "$@"
fi
cmake --build build/release --target tolvaren -j"$(nproc)"
exec build/release/tolvaren "$@"
