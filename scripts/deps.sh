#!/usr/bin/env bash
# Installs the Debian packages the build (and, with --test, the test suite) needs; --compare adds
# what scripts/compare.sh drives its browser bot with (Chromium, and Node.js when npm is missing).
# Idempotent: when every package is already present it makes no apt call at all.
set -euo pipefail

runtime=(
    cmake g++ make pkg-config
    qt6-base-dev libgl-dev qt6-qpa-plugins qt6-webengine-dev
    qt6-multimedia-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    libcurl4-openssl-dev libgumbo-dev libpugixml-dev
    fonts-ipafont-gothic
    libcpp-httplib-dev
)
testing=(
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth
    dovecot-pop3d dovecot-imapd python3-aiosmtpd openssl
    desktop-file-utils libglib2.0-bin
    dpkg-dev appstream curl
    clang libclang-rt-14-dev
)

compare=(chromium)
# Node.js may come from elsewhere than Debian (then it brings npm itself); Debian's needs both.
if ! command -v npm >/dev/null; then
    compare+=(nodejs npm)
fi

want=("${runtime[@]}")
case "${1:-}" in
    --test) want+=("${testing[@]}") ;;
    --compare) want+=("${compare[@]}") ;;
esac

missing=()
for pkg in "${want[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$pkg")
    fi
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

echo "Installing: ${missing[*]}" >&2
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
    sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
