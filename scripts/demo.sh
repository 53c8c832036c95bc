#!/usr/bin/env bash
# The demo: tolvaren-sandbox plays the store, its services and a mail server on 127.0.0.1, and
# Tolvaren watches a demo list in a fresh application folder pointed at it.
#
#   scripts/demo.sh BUILD_DIR [--page] [tolvaren options...]
#
# --page (or TOLVAREN_DEMO_SOURCE=PAGE) checks by reading the product pages ([Config] SOURCE=PAGE,
# PAGEGAP=1) instead of the lite query.
# BUILD_DIR holds the built tolvaren and tolvaren-sandbox (./run.sh --demo passes build/release).
# The folder is new for every run (TOLVAREN_DEMO_DIR names it; it must not exist yet or be empty),
# so the user's own settings, list and autostart entry are never touched. Ending Tolvaren ends
# the sandbox; so does ending this script (SIGINT, SIGTERM, SIGHUP are passed on to Tolvaren).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [[ $# -lt 1 ]]; then
    echo "usage: $0 BUILD_DIR [tolvaren options...]" >&2
    exit 2
fi
build="$(cd "$1" && pwd)"
shift
source_kind="${TOLVAREN_DEMO_SOURCE:-LITE}"
if [[ "${1:-}" == "--page" ]]; then
    source_kind=PAGE
    shift
fi
case "$source_kind" in
LITE) source_edit=() ;;
# One second of gap: with the second every page load waits anyway, a pass of the five products
# takes about ten seconds.
PAGE) source_edit=(-e '/^\[Config\]$/a SOURCE=PAGE' -e '/^\[Config\]$/a PAGEGAP=1') ;;
*)
    echo "demo: TOLVAREN_DEMO_SOURCE must be LITE or PAGE, not \"$source_kind\"" >&2
    exit 2
    ;;
esac
for arg in "$@"; do
    case "$arg" in
    --app-dir | --app-dir=*)
        echo "demo: --app-dir cannot be used; the demo makes a folder of its own" >&2
        exit 2
        ;;
    esac
done
for exe in tolvaren tolvaren-sandbox; do
    if [[ ! -x "$build/$exe" ]]; then
        echo "demo: $build/$exe is missing; build it first" >&2
        exit 1
    fi
done

if [[ -n "${TOLVAREN_DEMO_DIR:-}" ]]; then
    demo="$TOLVAREN_DEMO_DIR"
    if [[ -e "$demo" ]] && [[ -n "$(ls -A "$demo")" ]]; then
        echo "demo: $demo is not empty; name a new folder" >&2
        exit 2
    fi
    mkdir -p "$demo"
    demo="$(cd "$demo" && pwd)"
else
    demo="$(mktemp -d "${TMPDIR:-/tmp}/tolvaren-demo.XXXXXX")"
fi

sandbox_pid=""
app_pid=""
# shellcheck disable=SC2317  # called by the EXIT trap
stop_all() {
    if [[ -n "$app_pid" ]] && kill -0 "$app_pid" 2>/dev/null; then
        kill -TERM "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    if [[ -n "$sandbox_pid" ]] && kill -0 "$sandbox_pid" 2>/dev/null; then
        kill -TERM "$sandbox_pid" 2>/dev/null || true
        wait "$sandbox_pid" 2>/dev/null || true
    fi
}
trap stop_all EXIT
# A signal to the script ends Tolvaren the way a log-off does (it saves its list), then the sandbox.
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

"$build/tolvaren-sandbox" --port 0 --smtp-port 0 --mail-dir "$demo/mail" \
    >"$demo/sandbox.out" 2>"$demo/sandbox.err" &
sandbox_pid=$!

# The sandbox prints one line with its ports once it listens.
line=""
for _ in $(seq 300); do
    line="$(head -n 1 "$demo/sandbox.out" 2>/dev/null || true)"
    [[ "$line" == *$'mail at smtp://127.0.0.1:'[0-9]* ]] && break
    if ! kill -0 "$sandbox_pid" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [[ ! "$line" =~ ^tolvaren-sandbox:\ store\ at\ http://127\.0\.0\.1:([0-9]+)/\ ,\ mail\ at\ smtp://127\.0\.0\.1:([0-9]+)$ ]]; then
    echo "demo: tolvaren-sandbox did not start:" >&2
    cat "$demo/sandbox.err" >&2
    exit 1
fi
port="${BASH_REMATCH[1]}"
smtp_port="${BASH_REMATCH[2]}"
store="http://127.0.0.1:$port"

# Both files as the program writes them: code page 932 and CR LF.
sed -e "s/@PORT@/$port/g" -e "s/@SMTPPORT@/$smtp_port/g" "${source_edit[@]}" "$here/demo/tolvaren.ini.in" \
    | sed 's/$/\r/' \
    | iconv -f UTF-8 -t CP932 >"$demo/tolvaren.ini"
chmod 600 "$demo/tolvaren.ini"
sed -e "s|@STORE@|$store|g" "$here/demo/list.txt" | sed 's/$/\r/' | iconv -f UTF-8 -t CP932 >"$demo/list.txt"

cat <<TEXT
Tolvaren demo in $demo
  store and services: $store/
  orders the store received: $store/orders
  mail the program sent: $store/mail
Every 5 seconds Tolvaren checks five products (source $source_kind): one comes into stock at the third check, one
is pre-ordered, one has a wrong ASIN, one goes into the cart, one is bought by 1-Click.
End Tolvaren (menu 終了, or Ctrl+C here) to end the demo.
TEXT

# The autostart entry, if anything writes one, stays in the demo folder too.
env -u TOLVAREN_APP_DIR XDG_CONFIG_HOME="$demo/config" \
    "$build/tolvaren" --app-dir "$demo" "$@" &
app_pid=$!
set +e
wait "$app_pid"
status=$?
set -e
app_pid=""
exit "$status"
