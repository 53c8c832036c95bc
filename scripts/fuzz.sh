#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang in build/fuzz and runs them long.
#
#   scripts/fuzz.sh [TARGET|all] [SECONDS]   run one target (fuzz_page, ...) or each in turn
#                                            (default: all, 300 seconds each)
#   scripts/fuzz.sh --build                  only build them
#   scripts/fuzz.sh --list                   name the targets
#
# New inputs go to build/fuzz/fuzz/found/TARGET (the seeds in fuzz/corpus/TARGET are only read);
# an input that crashes is written to build/fuzz/fuzz/artifacts/ and the run stops with it.
# Extra libFuzzer flags may follow after "--", e.g. scripts/fuzz.sh fuzz_page 600 -- -jobs=2.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz
targets=(fuzz_settings fuzz_list fuzz_availability fuzz_bestseller fuzz_page fuzz_charset fuzz_password
    fuzz_urlencode fuzz_iso2022jp fuzz_mci)

if ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz.sh: clang++ not found (scripts/deps.sh --test installs it)" >&2
    exit 1
fi

do_build() {
    local launcher=()
    if command -v ccache >/dev/null 2>&1; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DTOLVAREN_FUZZ=ON \
        -DTOLVAREN_BUILD_TESTS=OFF -DTOLVAREN_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
    cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
}

case "${1:-all}" in
--build)
    do_build
    exit 0
    ;;
--list)
    printf '%s\n' "${targets[@]}"
    exit 0
    ;;
esac

which="${1:-all}"
seconds="${2:-300}"
shift $(($# > 2 ? 2 : $#))
if [[ "${1:-}" == "--" ]]; then
    shift
fi
if [[ "$which" == all ]]; then
    run=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $which "* ]]; then
    run=("$which")
else
    echo "fuzz.sh: no target $which; one of: ${targets[*]}" >&2
    exit 2
fi

do_build
export QT_QPA_PLATFORM=offscreen
# No allocation stacks in long runs: Qt and glibc are built without frame pointers, so the fast
# unwinder gives a new, garbage stack for almost every allocation made inside them, and ASan keeps
# each one for good (fuzz_password grew by 450 MB in 60,000 runs that way, fuzz_page to 1.6 GB in
# 161,000). Run the artifact alone to see a finding with full stacks:
# build/fuzz/fuzz/TARGET ARTIFACT.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:malloc_context_size=0"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for target in "${run[@]}"; do
    found="$build/fuzz/found/$target"
    artifacts="$build/fuzz/artifacts"
    mkdir -p "$found" "$artifacts"
    dict=()
    if [[ -f "fuzz/dict/$target.dict" ]]; then
        dict=(-dict="fuzz/dict/$target.dict")
    fi
    echo "== $target for ${seconds}s"
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" "${dict[@]}" "$@" "$found" "fuzz/corpus/$target"
done
