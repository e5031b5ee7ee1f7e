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
# demo folder, the stand-ins first on PATH. The app runs in the same environment, so the
# helper it starts sees the same sandbox.
sandbox=(
  HOME="$home"
  PATH="$repo/testkit/bin:/usr/bin:/bin"
  TZ=UTC LANG=C.UTF-8
  KIT_LOG="$demo/kit.log" KIT_FIXTURES="$fixtures"
  VEK_SUPPORT_DIR="$home/Library/Application Support/Sorvane"
  VEK_LOG_FILE="$home/Library/Logs/Sorvane.log"
  VEK_VOLUMES_ROOT="$demo/Volumes"
  VEK_LR_APP_PATH="$demo/Applications/Adobe Lightroom Classic/Adobe Lightroom Classic.app"
  VEK_ACR_PREFS="$home/Library/Application Support/Adobe/CameraRaw/Defaults/Preferences.xmp"
  VEK_ACR_CACHE="$home/Library/Caches/Adobe Camera Raw 2"
  VEK_DIAG_DIRS="$home/Library/Logs/DiagnosticReports:$demo/Library/Logs/DiagnosticReports"
  VEK_EXIFTOOL=/usr/bin/exiftool
)
run() {
  env -i "${sandbox[@]}" "$sorvane" "$@"
}
# The same as a command of its own, for trying the helper in this sandbox after the demo:
# <build>/demo/sorvane status
{
  echo '#!/usr/bin/env bash'
  echo '# The helper in the demo sandbox, with the environment scripts/demo.sh gives it.'
  printf 'exec env -i'
  printf ' %q' "${sandbox[@]}" "$sorvane"
  printf ' "$@"\n'
} >"$demo/sorvane"
chmod +x "$demo/sorvane"
demo_end() {
  echo
  echo "Demo home: $demo (stand-in calls logged in $demo/kit.log)"
  echo "Your own commands in this sandbox: $demo/sorvane status (any command and options)"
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

# --- Step: Lightroom's setup, a camera card, then status and settings get --------------
# Lightroom Classic's preferences as `defaults export` prints them (a watched folder and a
# catalog in the demo home), Lightroom running, Photos left to open on card insert, and
# one camera card with a RAW+JPEG pair.
mkdir -p "$home/Pictures/Lightroom Auto Import" "$home/Pictures/Lightroom"
: >"$home/Pictures/Lightroom/Lightroom Catalog.lrcat"
mkdir -p "$demo/Volumes/EOS_DIGITAL/DCIM/100CANON"
printf 'demo raw' >"$demo/Volumes/EOS_DIGITAL/DCIM/100CANON/IMG_0001.CR3"
printf 'demo jpeg' >"$demo/Volumes/EOS_DIGITAL/DCIM/100CANON/IMG_0001.JPG"
cat >"$fixtures/lightroom-prefs.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>AgAutoImport_WatchedFolder_Path</key>
	<string>~/Pictures/Lightroom Auto Import</string>
	<key>libraryToLoad20</key>
	<string>~/Pictures/Lightroom/Lightroom Catalog.lrcat</string>
	<key>recentLibraries20</key>
	<string>recentLibraries20 = {
	"~/Pictures/Lightroom/Lightroom Catalog.lrcat",
}
</string>
</dict>
</plist>
PLIST
cat >"$fixtures/defaults.json" <<'JSON'
[
  {"args": ["export", "com.adobe.LightroomClassicCC7", "-"], "stdout_file": "lightroom-prefs.plist"},
  {"args": ["-currentHost", "read", "com.apple.ImageCapture", "disableHotPlug"], "exit": 1,
   "stderr": "The domain/default pair of (com.apple.ImageCapture, disableHotPlug) does not exist\n"}
]
JSON
cat >"$fixtures/pgrep.json" <<'JSON'
[{"args": ["-f", "**"], "stdout": "4242\n"}]
JSON

echo
echo "\$ sorvane status"
run status
echo
echo "\$ sorvane settings get"
run settings get

# --- Step: the command line: help, an error report, and the activity log --------------
# The help page; a mistyped setting shows the error report (exit status 1) and leaves its
# line in the activity log, which `log` then reads back as a document.
echo
echo "\$ sorvane --help"
run --help
echo
echo "\$ sorvane settings set no-such-setting 1"
run settings set no-such-setting 1 || echo "(exit status $?)"
echo
echo "\$ sorvane --json log"
run --json log

# --- Step: send-files: sample photos sent into the watched folder ----------------------
# A shoot folder in the demo home: one real JPEG (a single grey pixel, built byte by byte
# below), RAW-named files (one with its XMP sidecar, one with a JPEG twin) and a text
# file, which is skipped. First the plan, then the real send, then what arrived in
# Lightroom's watched folder.
shoot="$home/Pictures/Demo Shoot"
mkdir -p "$shoot/Day 2"
grey_jpeg() {
  local q z
  q=$(printf '\\x01%.0s' $(seq 64))
  z=$(printf '\\x00%.0s' $(seq 15))
  # SOI, JFIF, a flat quantisation table, a 1x1 grey frame, one-code DC and AC tables,
  # the scan (DC difference 0, end of block) and EOI.
  printf "\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
  printf "\xff\xdb\x00\x43\x00${q}\xff\xc0\x00\x0b\x08\x00\x01\x00\x01\x01\x01\x11\x00"
  printf "\xff\xc4\x00\x14\x00\x01${z}\x00\xff\xc4\x00\x14\x10\x01${z}\x00"
  printf "\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00\x3f\xff\xd9"
}
grey_jpeg >"$shoot/IMG_0101.JPG"
printf 'demo raw 0102' >"$shoot/IMG_0102.CR2"
printf '<x:xmpmeta xmlns:x="adobe:ns:meta/"/>\n' >"$shoot/IMG_0102.xmp"
printf 'demo raw 0103' >"$shoot/Day 2/IMG_0103.NEF"
grey_jpeg >"$shoot/Day 2/IMG_0103.JPG"
printf 'shot list\n' >"$shoot/notes.txt"

echo
echo "\$ sorvane send-files --dry-run \"$shoot\" \"$shoot/notes.txt\""
run send-files --dry-run "$shoot" "$shoot/notes.txt" || echo "(exit status $?)"
echo
echo "\$ sorvane --json send-files \"$shoot\" \"$shoot/notes.txt\""
run --json send-files "$shoot" "$shoot/notes.txt" || echo "(exit status $?)"
echo
echo "\$ ls -l \"$home/Pictures/Lightroom Auto Import\""
ls -l "$home/Pictures/Lightroom Auto Import"
# --- End of step: send-files -----------------------------------------------------------

# --- Step: send-photos: the photos selected in Photos ----------------------------------
# The stand-in plays Photos with two selected photos (a favorite with a keyword); they
# arrive with the favorite rated 5 stars and the keyword written by ExifTool.
grey_jpeg >"$fixtures/grey.jpg"
cat >"$fixtures/photos.json" <<'JSON'
{
  "selection": [
    {"id": "DEMO/L0/001", "filename": "IMG_0201.JPG", "favorite": true, "keywords": ["Owl"]},
    {"id": "DEMO/L0/002", "filename": "IMG_0202.JPG", "favorite": false}
  ],
  "library": {
    "DEMO/L0/001": {"originals": [{"name": "IMG_0201.JPG", "from": "grey.jpg"}]},
    "DEMO/L0/002": {"originals": [{"name": "IMG_0202.JPG", "from": "grey.jpg"}]}
  }
}
JSON
echo
echo "\$ sorvane send-photos"
run send-photos || echo "(exit status $?)"

# --- Step: the app: its pages drawn from this sandbox -----------------------------------
# Kestrune in snapshot mode, headless: it refreshes and runs the checkup through the helper
# in its own bundle (the one built from this tree), draws five pages at 980 x 640 into the
# demo folder and exits. (A sanitizer build's leak report at exit is not part of the demo.)
app="$build/Kestrune/Kestrune.app/Contents/MacOS/Kestrune"
if [ -x "$app" ]; then
  mkdir -p "$demo/runtime" "$home/.config"
  chmod 700 "$demo/runtime"
  if [ "${DEMO_LIVE:-}" = 1 ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    # The app itself on the demo sandbox, on the desktop that started the demo; it runs
    # until its Quit item (Ctrl+Q).
    echo
    echo "\$ Kestrune (on the demo sandbox; quit it with Ctrl+Q)"
    env -i "${sandbox[@]}" DISPLAY="${DISPLAY:-}" WAYLAND_DISPLAY="${WAYLAND_DISPLAY:-}" \
      XDG_RUNTIME_DIR="$demo/runtime" XDG_CONFIG_HOME="$home/.config" \
      ASAN_OPTIONS=detect_leaks=0 "$app" || true
    demo_end
    exit 0
  fi
  echo
  echo "\$ Kestrune (snapshot mode)"
  # The offscreen platform's note about window size hints is noise here.
  env -i "${sandbox[@]}" \
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$demo/runtime" XDG_CONFIG_HOME="$home/.config" \
    ASAN_OPTIONS=detect_leaks=0 KR_SNAPSHOT_DIR="$demo" "$app" 2>&1 |
    { grep -v 'does not support propagateSizeHints' || true; }
  for page in 1-dashboard 2-send-from-photos 3-import-card 4-catalogs 5-checkup; do
    if [ -f "$demo/$page.png" ]; then echo "$demo/$page.png"; else echo "(no $page.png)"; fi
  done
else
  echo
  echo "(Kestrune not built: no app snapshots)"
fi

demo_end
