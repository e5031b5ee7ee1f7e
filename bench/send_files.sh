#!/usr/bin/env bash
# send-files against the plain tool doing the same work: `sorvane send-files` of N files
# of M MB into an empty watched folder, beside `cp` of the same files into an empty
# folder followed by `sync`. send-files also hashes every byte and flushes every file to
# disk before it moves it, so `cp` + `sync` is the fair plain counterpart.
#
#   bash bench/send_files.sh <build dir>        (BENCH_FILES=200 BENCH_MB=20 by default)
#
# Needs about 2 x N x M MB of room in ${TMPDIR:-/var/tmp}, plus the helper's 10 GiB reserve.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.bash"

build=${1:?usage: bash bench/send_files.sh <build dir>}
bin="$build/sorvane/sorvane"
[[ -x "$bin" ]] || { echo "no helper at $bin (build it first)" >&2; exit 1; }
files=${BENCH_FILES:-200}
mb=${BENCH_MB:-20}

make_work_folder send
src="$work/photos" watched="$work/Auto Import" plain="$work/cp-target"
mkdir -p "$src" "$watched" "$plain" "$work/home"

random_files "$src" "$files" "$mb" JPG

# The helper runs against this machine with its own support folder; the watched folder
# is the settings' override, so no Lightroom is needed.
export HOME="$work/home" VEK_SUPPORT_DIR="$work/support" VEK_LOG_FILE="$work/sorvane.log"
mkdir -p "$VEK_SUPPORT_DIR"
printf '{"watched_folder": "%s"}' "$watched" > "$VEK_SUPPORT_DIR/settings.json"

start=$(now)
cp "$src"/* "$plain"/
sync
cp_time=$(elapsed "$start")

start=$(now)
"$bin" --json send-files "$src" > "$work/report.json"
send_time=$(elapsed "$start")

arrived=$(find "$watched" -type f | wc -l)
[[ "$arrived" -eq "$files" ]] || { echo "only $arrived of $files files arrived" >&2; exit 1; }

ratio=$(awk -v a="$send_time" -v b="$cp_time" 'BEGIN { print a / b }')
printf 'send-files: %d files of %d MB\n' "$files" "$mb"
printf '  cp + sync    %8.2f s\n' "$cp_time"
printf '  send-files   %8.2f s\n' "$send_time"
printf '  ratio        %8.2fx  (goal: at most 1.30x)\n' "$ratio"
