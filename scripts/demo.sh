#!/usr/bin/env bash
# Runs the helper in a sandboxed demo home under the build folder: a made-up HOME and
# Mac, the test kit's stand-ins first on PATH answering from the demo's own fixtures.
# Nothing outside <build>/demo is read or written. One section per step; extend it by
# adding a section.
set -euo pipefail

build=${1:-build}
repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
sorvane="$build/sorvane/sorvane"
demo="$build/demo"

# --- Step 1: a fresh demo home ---------------------------------------------------------
rm -rf "$demo"
home="$demo/home"
fixtures="$demo/fixtures"
mkdir -p "$home" "$fixtures" "$demo/Volumes"

# --- Step 2: the environment the helper runs with --------------------------------------
# Built from nothing, like the test sandbox (testkit/README.md): every location inside the
# demo folder, the stand-ins first on PATH.
run() {
  env -i \
    HOME="$home" \
    PATH="$repo/testkit/bin:/usr/bin:/bin" \
    TZ=UTC LANG=C.UTF-8 \
    KIT_LOG="$demo/kit.log" KIT_FIXTURES="$fixtures" \
    VEK_SUPPORT_DIR="$home/Library/Application Support/Sorvane" \
    VEK_LOG_FILE="$home/Library/Logs/Sorvane.log" \
    VEK_VOLUMES_ROOT="$demo/Volumes" \
    VEK_LR_APP_PATH="$demo/Applications/Adobe Lightroom Classic/Adobe Lightroom Classic.app" \
    VEK_ACR_PREFS="$home/Library/Application Support/Adobe/CameraRaw/Defaults/Preferences.xmp" \
    VEK_ACR_CACHE="$home/Library/Caches/Adobe Camera Raw 2" \
    VEK_DIAG_DIRS="$home/Library/Logs/DiagnosticReports:$demo/Library/Logs/DiagnosticReports" \
    VEK_EXIFTOOL=/usr/bin/exiftool \
    "$sorvane" "$@"
}

# --- Step 3: the Mac the stand-ins play -------------------------------------------------
# The demo drive has 500 GB free.
cat >"$fixtures/df.json" <<'EOF'
[
  {"args": ["-Pk", "**"],
   "stdout": "Filesystem 1024-blocks Used Available Capacity Mounted on\n/dev/disk3s1 976490576 488245288 488245288 50% /\n"}
]
EOF

# --- Step 4: the helper's version -------------------------------------------------------
echo "\$ sorvane --version"
run --version

echo
echo "Demo home: $demo (stand-in calls logged in $demo/kit.log)"
