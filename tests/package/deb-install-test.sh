#!/usr/bin/env bash
# Builds the Debian package from a build folder, unpacks it into a scratch root and starts the
# installed program there the way a new user's first start goes: no --app-dir, a fresh home.
# Checks the package's fields, the files it installs (desktop entry and AppStream data valid,
# every icon size), and that the program makes its folder in the user's data folder, readable by
# the user only, and writes nothing beside its executable.
#   deb-install-test.sh BUILD_FOLDER SOURCE_FOLDER
set -euo pipefail
build=$(realpath "$1")
source_folder=$(realpath "$2")

work=$(mktemp -d)
pid=
cleanup() {
    if [[ -n "$pid" ]] && kill -0 "$pid" 2>/dev/null; then
        kill -KILL "$pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The package.
if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack could not build the package"
fi
debs=("$work"/out/*.deb)
[[ ${#debs[@]} -eq 1 && -f "${debs[0]}" ]] || fail "expected one .deb, found: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"
for field in Package Version Architecture Maintainer Section Depends Description; do
    value=$(dpkg-deb -f "$deb" "$field")
    [[ -n "$value" ]] || fail "the package has no $field"
    echo "$field: ${value%%$'\n'*}"
done
depends=$(dpkg-deb -f "$deb" Depends)
# Found by dpkg-shlibdeps from the libraries the program links, plus the platform plugin it loads.
for wanted in libqt6widgets6 libqt6webenginewidgets6 libcurl4 libgumbo libpugixml qt6-qpa-plugins; do
    [[ "$depends" == *"$wanted"* ]] || fail "Depends lacks $wanted: $depends"
done

# What it installs.
root="$work/root"
dpkg -x "$deb" "$root"
app_id=io.tolvaren.Tolvaren
for file in usr/bin/tolvaren usr/bin/tolvaren-sandbox usr/lib/tolvaren/tolvaren_webengine.so usr/share/tolvaren/catalogue.json \
    usr/share/tolvaren/readme.txt "usr/share/applications/$app_id.desktop" \
    "usr/share/metainfo/$app_id.metainfo.xml" usr/share/icons/hicolor/scalable/apps/tolvaren.svg; do
    [[ -f "$root/$file" ]] || fail "the package does not install /$file"
done
cmp -s "$root/usr/share/tolvaren/readme.txt" "$source_folder/src/links/readme.txt" || fail "readme.txt differs"
for size in 16 22 24 32 48 64 128 256; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/tolvaren.png"
    [[ -f "$png" ]] || fail "no ${size}x${size} icon"
    dimensions=$(/usr/bin/python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); assert d[:8]==b"\x89PNG\r\n\x1a\n"; print("%dx%d" % struct.unpack(">II", d[16:24]))' "$png")
    [[ "$dimensions" == "${size}x${size}" ]] || fail "the ${size}x${size} icon is $dimensions"
done
desktop-file-validate "$root/usr/share/applications/$app_id.desktop" || fail "desktop-file-validate"
grep -qx 'Exec=tolvaren' "$root/usr/share/applications/$app_id.desktop" || fail "the desktop entry's Exec"
grep -qx 'Icon=tolvaren' "$root/usr/share/applications/$app_id.desktop" || fail "the desktop entry's Icon"
appstreamcli validate --no-net "$root/usr/share/metainfo/$app_id.metainfo.xml" || fail "appstreamcli validate"

# The installed sandbox finds its default catalogue in the shared data folder and serves it.
sandbox_out="$work/sandbox.out"
LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$source_folder/tests/lsan.supp:print_suppressions=0}" \
    "$root/usr/bin/tolvaren-sandbox" --port 0 --mail-dir "$work/mail" >"$sandbox_out" 2>"$work/sandbox.err" &
pid=$!
for _ in $(seq 300); do
    grep -q 'store at' "$sandbox_out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
store=$(sed -n 's/.*store at \(http:[^ ]*\).*/\1/p' "$sandbox_out")
[[ -n "$store" ]] || { cat "$work/sandbox.err" >&2; fail "the installed sandbox did not start"; }
grep -q "catalogue $root/usr/share/tolvaren/catalogue.json" "$work/sandbox.err" || fail "the sandbox used another catalogue: $(cat "$work/sandbox.err")"
curl -sf "${store}orders.json" >/dev/null || fail "the installed sandbox does not answer ${store}orders.json"
kill -TERM "$pid"
wait "$pid" || fail "the sandbox ended with $? after SIGTERM"
pid=

# The installed program's first start.
home="$work/home"
mkdir -p "$home"
before=$(ls -A "$root/usr/bin")
: "${LSAN_OPTIONS:=suppressions=$source_folder/tests/lsan.supp:print_suppressions=0}"
env -u TOLVAREN_APP_DIR -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME="$home" QT_QPA_PLATFORM=offscreen \
    TOLVAREN_NON_INTERACTIVE=1 LSAN_OPTIONS="$LSAN_OPTIONS" "$root/usr/bin/tolvaren" /minimized &
pid=$!
folder="$home/.local/share/tolvaren"
log="$folder/tolvaren.log"
for _ in $(seq 600); do
    grep -q ' ready ' "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
grep -q ' ready ' "$log" 2>/dev/null || fail "the installed program did not log ready in $log"
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[[ $status -eq 0 ]] || fail "the program ended with $status after SIGTERM"
cat "$log"
grep -q " start Tolvaren .* in $folder" "$log" || fail "the log does not name $folder"
grep -q ' stop exit code 0' "$log" || fail "no orderly stop in the log"

mode() { stat -c %a "$1"; }
for dir in "$home/.local" "$home/.local/share" "$folder"; do
    [[ $(mode "$dir") == 700 ]] || fail "$dir has mode $(mode "$dir"), not 700"
done
for file in tolvaren.ini list.txt tolvaren.log; do
    [[ -f "$folder/$file" ]] || fail "no $file in $folder"
    [[ $(mode "$folder/$file") == 600 ]] || fail "$file has mode $(mode "$folder/$file"), not 600"
done
[[ "$(ls -A "$root/usr/bin")" == "$before" ]] || fail "files written beside the executable: $(ls -A "$root/usr/bin")"
echo "installed program started in $folder (700) and wrote tolvaren.ini, list.txt, tolvaren.log (600)"
