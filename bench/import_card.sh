#!/usr/bin/env bash
# import-card's verified backup against the shell pipeline doing the same work:
# `sorvane import-card --no-send --backup` of N files of M MB from a folder standing for
# a card, verified by SHA-256 (its check reads every copy back from the drive), beside
# `cp` of the same files followed by `sha256sum` of the sources and of the copies.
#
#   bash bench/import_card.sh <build dir>        (BENCH_FILES=43 BENCH_MB=50 by default: 2 GiB)
#
# Needs about 3 x N x M MB of room in ${TMPDIR:-/var/tmp}, plus the helper's 10 GiB reserve.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.bash"

build=${1:?usage: bash bench/import_card.sh <build dir>}
bin="$build/sorvane/sorvane"
[[ -x "$bin" ]] || { echo "no helper at $bin (build it first)" >&2; exit 1; }
files=${BENCH_FILES:-43}
mb=${BENCH_MB:-50}

make_work_folder card
card="$work/Volumes/CARD" plain="$work/cp-target" backup="$work/Backup"
mkdir -p "$card/DCIM/100CANON" "$plain" "$work/home"

random_files "$card/DCIM/100CANON" "$files" "$mb" CR3

export HOME="$work/home" VEK_SUPPORT_DIR="$work/support" VEK_LOG_FILE="$work/sorvane.log"
export VEK_VOLUMES_ROOT="$work/Volumes"

start=$(now)
cp "$card"/DCIM/100CANON/* "$plain"/
sha256sum "$card"/DCIM/100CANON/* > /dev/null
# Reads the copies back from the cache cp just filled: the helper instead flushes each
# copy and drops its cached pages, so its check reads what is on the drive.
sha256sum "$plain"/* > /dev/null
plain_time=$(elapsed "$start")

start=$(now)
"$bin" --json import-card --no-send --backup "$backup" --verify sha256 > "$work/report.json"
ours_time=$(elapsed "$start")

copied=$(find "$backup" -type f | wc -l)
[[ "$copied" -eq "$files" ]] || { echo "only $copied of $files files were backed up" >&2; exit 1; }

ratio=$(awk -v a="$ours_time" -v b="$plain_time" 'BEGIN { print a / b }')
printf 'import-card --no-send (sha256): %d files of %d MB\n' "$files" "$mb"
printf '  cp + sha256sum x2   %8.2f s\n' "$plain_time"
printf '  import-card         %8.2f s\n' "$ours_time"
printf '  ratio               %8.2fx  (goal: at most 1.00x)\n' "$ratio"
