#!/usr/bin/env bash
# Measures Tolvaren against the usual kind of bot, Playwright driving a headless Chromium, on
# the same two jobs, each run against a tolvaren-sandbox of its own (scripts/compare/catalogue.json):
#   check  one check pass over 10 products (the lite product query of each, paced a second apart)
#   order  one ordering run of a product in quantity 2 (its query, then the product page, cart,
#          sign-in, address, shipping, payment, quantity, confirmation)
# Tolvaren runs unattended (--once --non-interactive, offscreen) from an application folder made
# here; the bot is scripts/compare/bot.mjs. Each run's process tree is measured by
# scripts/compare/treemeter.c (CPU of every process of the tree, peak memory, wall time), and
# every run must have done its job, as the sandbox's /orders.json shows, or the script fails.
#
# Usage: scripts/compare.sh [--runs N]   (N runs of each of the four, default 3; medians shown)
set -euo pipefail
cd "$(dirname "$0")/.."

runs=3
while (($# > 0)); do
    case "$1" in
        --runs)
            runs="${2:?--runs needs a number}"
            shift 2
            ;;
        --runs=*)
            runs="${1#--runs=}"
            shift
            ;;
        -h | --help)
            sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'
            exit 0
            ;;
        *)
            echo "compare.sh: unknown option $1" >&2
            exit 2
            ;;
    esac
done
if ! [[ "$runs" =~ ^[1-9][0-9]*$ ]]; then
    echo "compare.sh: --runs takes a whole number from 1" >&2
    exit 2
fi

die() {
    echo "compare.sh: FAILED: $*" >&2
    exit 1
}

./scripts/deps.sh --compare
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTOLVAREN_BUILD_TESTS=OFF -DTOLVAREN_BUILD_BENCH=OFF >/dev/null
cmake --build build/release --target tolvaren tolvaren-sandbox -j"$(nproc)" >/dev/null
(cd scripts/compare && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

here="$PWD"
tolvaren="$here/build/release/tolvaren"
sandbox_exe="$here/build/release/tolvaren-sandbox"
catalogue="$here/scripts/compare/catalogue.json"
bot="$here/scripts/compare/bot.mjs"
results="$here/scripts/compare/results.mjs"
check_asins=(B0CMP00001 B0CMP00002 B0CMP00003 B0CMP00004 B0CMP00005 B0CMP00006 B0CMP00007 B0CMP00008 B0CMP00009 B0CMP00010)
order_asin=B0CMP00011
order_quantity=2

work="$(mktemp -d)"
sandbox_pid=""
cleanup() {
    if [[ -n "$sandbox_pid" ]]; then
        kill -TERM "$sandbox_pid" 2>/dev/null || true
        wait "$sandbox_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

cc -O2 -Wall -o "$work/treemeter" scripts/compare/treemeter.c

# A fresh sandbox for every run, so /orders.json holds that run alone. Sets port, smtp_port.
start_sandbox() {
    local out="$work/sandbox.out"
    : >"$out"
    "$sandbox_exe" --port 0 --catalogue "$catalogue" --mail-dir "$work/mail" >"$out" 2>>"$work/sandbox.err" &
    sandbox_pid=$!
    local line=""
    for _ in $(seq 300); do
        line="$(head -n 1 "$out")"
        [[ -n "$line" ]] && break
        kill -0 "$sandbox_pid" 2>/dev/null || die "tolvaren-sandbox did not start: $(cat "$work/sandbox.err")"
        sleep 0.1
    done
    [[ "$line" =~ store\ at\ http://127\.0\.0\.1:([0-9]+)/\ ,\ mail\ at\ smtp://127\.0\.0\.1:([0-9]+) ]] ||
        die "tolvaren-sandbox said: $line"
    port="${BASH_REMATCH[1]}"
    smtp_port="${BASH_REMATCH[2]}"
}

stop_sandbox() {
    kill -TERM "$sandbox_pid"
    wait "$sandbox_pid" || die "tolvaren-sandbox did not end cleanly"
    sandbox_pid=""
}

orders_json() {
    node -e 'fetch(process.argv[1]).then((r) => (r.ok ? r.text() : Promise.reject(r.status))).then((t) => process.stdout.write(t))' \
        "http://127.0.0.1:$port/orders.json" >"$1" || die "no /orders.json from the sandbox"
}

# Tolvaren's application folder: every host the sandbox, its account, no question to ask.
# $1 folder, $2 "Config"/"Auto", then the list's rows as "ASIN MODE QUANTITY".
app_folder() {
    local folder="$1" auto="$2"
    shift 2
    mkdir -p "$folder"
    (
        umask 077
        printf '%s\r\n' \
            '[HOSTS]' "STORE=http://127.0.0.1:$port" "LITE=127.0.0.1:$port" "ECS=127.0.0.1:$port" \
            "MAKER=http://127.0.0.1:$port" \
            '[Amazon]' 'Mail=demo@example.jp' 'Pass=3100310131093111' \
            '[Mail]' "Server=127.0.0.1:$smtp_port" 'SID=demo' 'SPW=3100310131093111' \
            '[MAIL]' 'SSLSMTP=0' \
            '[Config]' "Auto=$auto" 'STARTUP=1' \
            '[RUN]' 'ONCE=OK' >"$folder/tolvaren.ini"
    )
    local asin mode quantity
    : >"$folder/list.txt"
    for row in "$@"; do
        read -r asin mode quantity <<<"$row"
        printf '%s\r\n' "product $asin" "http://127.0.0.1:$port/exec/obidos/ASIN/$asin/" "$quantity" "$asin" "$mode" 0 \
            >>"$folder/list.txt"
    done
}

# $1 job, $2 run number. Measures Tolvaren, then checks what it did.
run_tolvaren() {
    local job="$1" n="$2" folder="$work/app-$1-$2"
    start_sandbox
    if [[ "$job" == check ]]; then
        local rows=()
        for asin in "${check_asins[@]}"; do rows+=("$asin Check 1"); done
        app_folder "$folder" 0 "${rows[@]}"
    else
        app_folder "$folder" 1 "$order_asin Buy $order_quantity"
    fi
    QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/xdg" \
        "$work/treemeter" "$work/results/$job.tolvaren.$n.meter" \
        "$tolvaren" --once --non-interactive --app-dir "$folder" >"$work/tolvaren.out" 2>&1 ||
        die "Tolvaren's $job run ended with $?: $(cat "$work/tolvaren.out")"
    orders_json "$work/orders.json"
    stop_sandbox
    if [[ "$job" == check ]]; then
        sed -n 's/^.* pass row [0-9]* \([A-Z0-9]*\): \(.*\), icon .*$/\1 \2/p' "$folder/tolvaren.log" >"$work/verdicts"
        node "$results" check "$catalogue" "$work/orders.json" "$work/verdicts" "${check_asins[@]}" ||
            die "Tolvaren's check run $n did not see the 10 products as the catalogue has them (log: $folder/tolvaren.log)"
    else
        node "$results" order "$work/orders.json" "$order_asin" "$order_quantity" ||
            die "Tolvaren's ordering run $n did not order $order_quantity of $order_asin"
        grep -q "pass end: 1 rows, new 1, bought 1" "$folder/tolvaren.log" ||
            die "Tolvaren's ordering run $n did not count the order as bought"
    fi
}

run_bot() {
    local job="$1" n="$2"
    start_sandbox
    local args=("${check_asins[@]}")
    if [[ "$job" == order ]]; then args=("$order_asin" "$order_quantity"); fi
    "$work/treemeter" "$work/results/$job.bot.$n.meter" \
        node "$bot" "$job" "http://127.0.0.1:$port" "${args[@]}" >"$work/bot.out" 2>&1 ||
        die "the browser bot's $job run ended with $?: $(cat "$work/bot.out")"
    orders_json "$work/orders.json"
    stop_sandbox
    if [[ "$job" == check ]]; then
        node "$results" check "$catalogue" "$work/orders.json" "$work/bot.out" "${check_asins[@]}" ||
            die "the browser bot's check run $n did not see the 10 products as the catalogue has them"
    else
        node "$results" order "$work/orders.json" "$order_asin" "$order_quantity" ||
            die "the browser bot's ordering run $n did not order $order_quantity of $order_asin"
    fi
}

mkdir -p "$work/results"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
# Interleaved, so a change in the machine's load falls on both alike.
for n in $(seq "$runs"); do
    for job in check order; do
        run_tolvaren "$job" "$n"
        run_bot "$job" "$n"
    done
    echo "compare.sh: round $n of $runs done" >&2
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

cpu_model="$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1)"
ram_gib="$(awk '/^MemTotal:/ { printf "%.1f", $2 / 1048576 }' /proc/meminfo)"
chromium_version="$(/usr/bin/chromium --version 2>/dev/null | head -n 1)"
playwright_version="$(node -p "require('./scripts/compare/node_modules/playwright-core/package.json').version")"
echo "Tolvaren $("$tolvaren" --version | sed 's/^Tolvaren //') (Release build) against Playwright $playwright_version + $chromium_version, headless"
echo "Machine: $(nproc) CPUs ($cpu_model), $ram_gib GiB RAM; load average $load_before before, $load_after after"
echo "Every run checked: each check run asked about all 10 products once with the catalogue's verdicts;"
echo "each ordering run placed one order of $order_quantity × $order_asin (the sandbox's /orders.json)."
echo
node "$results" table "$work/results"
echo
echo "CPU: user + system seconds of every process of the run's tree (reaped by a subreaper)."
echo "Peak RSS: the highest sum of the tree's resident sets (10 ms samples); PSS counts shared pages once."
