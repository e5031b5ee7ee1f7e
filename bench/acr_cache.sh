#!/usr/bin/env bash
# The Camera Raw cache probe (one status call per entry, links not followed) over a cache
# of N small files in nested folders, beside `du -sk` of the same folder, which also reads
# every entry's status. Both run warm, several times; the best time of each counts.
#
#   bash bench/acr_cache.sh <build dir>        (BENCH_FILES=100000 BENCH_RUNS=5 by default)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.bash"

build=${1:?usage: bash bench/acr_cache.sh <build dir>}
bin="$build/bench/acr_cache_bench"
[[ -x "$bin" ]] || { echo "no probe driver at $bin (build the acr_cache_bench target first)" >&2; exit 1; }
files=${BENCH_FILES:-100000}
runs=${BENCH_RUNS:-5}

make_work_folder acr
cache="$work/Adobe Camera Raw 2"
mkdir -p "$cache"

echo "preparing $files files..."
python3 - "$cache" "$files" <<'PY'
import os, sys
cache, total = sys.argv[1], int(sys.argv[2])
# Folders of 500 files, every fifth folder two levels deeper, as a cache grows over time.
made = 0
folder_no = 0
while made < total:
    folder = os.path.join(cache, f"{folder_no:04d}")
    if folder_no % 5 == 0:
        folder = os.path.join(folder, "a", "b")
    os.makedirs(folder, exist_ok=True)
    for i in range(min(500, total - made)):
        with open(os.path.join(folder, f"Cache{made + i:07d}.dat"), "wb") as f:
            f.write(b"x" * ((made + i) % 211))
    made += min(500, total - made)
    folder_no += 1
PY

export HOME="$work/home" VEK_ACR_PREFS="$work/missing.xmp" VEK_ACR_CACHE="$cache"

du -sk "$cache" > /dev/null  # warm the cache
counted=$("$bin")
expected=$(find "$cache" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
[[ "$counted" -eq "$expected" ]] || { echo "probe counted $counted bytes, expected $expected" >&2; exit 1; }

ours=$(best_of "$bin")
theirs=$(best_of du -sk "$cache")
ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
echo "acr_cache: $files files; probe ${ours}s, du -sk ${theirs}s; ratio ${ratio}x (goal: at most 1.5x)"
