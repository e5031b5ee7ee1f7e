#!/usr/bin/env bash
# Scanning a camera card: `sorvane --json cards` over one card of N files in nested
# folders (photos, videos and a few files that are no photo), beside
# `find -type f -printf '%s %T@\n'` on the same tree, which also reads every entry's
# status. Both run warm, several times; the best time of each counts.
#
#   bash bench/card_scan.sh <build dir>        (BENCH_FILES=20000 BENCH_RUNS=5 by default)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.bash"

build=${1:?usage: bash bench/card_scan.sh <build dir>}
bin="$build/sorvane/sorvane"
[[ -x "$bin" ]] || { echo "no helper at $bin (build it first)" >&2; exit 1; }
files=${BENCH_FILES:-20000}
runs=${BENCH_RUNS:-5}

make_work_folder scan
card="$work/Volumes/CARD"
mkdir -p "$card/DCIM" "$work/home"

echo "preparing $files files..."
python3 - "$card" "$files" <<'PY'
import os, sys
card, total = sys.argv[1], int(sys.argv[2])
exts = ["CR3", "JPG", "CR3", "JPG", "MP4", "HEIC", "DNG", "THM", "CR3", "JPG"]
made = 0
folder_no = 100
while made < total:
    # DCIM/1xxCANON folders of 200 files, with every tenth folder one level deeper.
    folder = os.path.join(card, "DCIM", f"{folder_no}CANON")
    if folder_no % 10 == 0:
        folder = os.path.join(card, "PRIVATE", "M4ROOT", f"CLIP{folder_no}", "SUB")
    os.makedirs(folder, exist_ok=True)
    for i in range(min(200, total - made)):
        ext = exts[(made + i) % len(exts)]
        with open(os.path.join(folder, f"IMG_{made + i:05d}.{ext}"), "wb") as f:
            f.write(b"x" * ((made + i) % 97))
    made += min(200, total - made)
    folder_no += 1
PY

export HOME="$work/home" VEK_SUPPORT_DIR="$work/support" VEK_LOG_FILE="$work/sorvane.log"
export VEK_VOLUMES_ROOT="$work/Volumes"

find "$card" -type f -printf '%s %T@\n' > /dev/null  # warm the cache
found=$("$bin" --json cards | python3 -c 'import json,sys; print(json.load(sys.stdin)[0]["files"])')
expected=$(find "$card" -type f ! -name '*.THM' | wc -l)
[[ "$found" -eq "$expected" ]] || { echo "cards found $found media files, expected $expected" >&2; exit 1; }

find_time=$(best_of find "$card" -type f -printf '%s %T@\n')
ours_time=$(best_of "$bin" --json cards)

ratio=$(awk -v a="$ours_time" -v b="$find_time" 'BEGIN { print a / b }')
printf 'card scan: %d files (%d media) in nested folders, best of %d\n' "$files" "$found" "$runs"
printf '  find -printf     %8.3f s\n' "$find_time"
printf '  sorvane cards    %8.3f s\n' "$ours_time"
printf '  ratio            %8.2fx  (goal: at most 2.00x)\n' "$ratio"
