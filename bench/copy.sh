#!/usr/bin/env bash
# The staging copy against the plain tools doing the same work: copy_new of N files of
# M MB (it hashes every byte while copying and flushes each file to disk), beside `cp` of
# the same files followed by `sha256sum` of the copies. The digests of both are compared.
# A third line shows `cp` + `sync` of just the copies (an fsync of each) + `sha256sum`, the
# plain form that is as durable.
#
#   bash bench/copy.sh <build dir>        (BENCH_FILES=43 BENCH_MB=50 by default: 2 GiB)
#
# Needs about 3 x N x M MB of room in ${TMPDIR:-/var/tmp}.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.bash"

build=${1:?usage: bash bench/copy.sh <build dir>}
driver="$build/bench/copy_bench"
[[ -x "$driver" ]] || { echo "no driver at $driver (build the copy_bench target first)" >&2; exit 1; }
files=${BENCH_FILES:-43}
mb=${BENCH_MB:-50}

make_work_folder copy
src="$work/card" plain="$work/cp-target" support="$work/support"
mkdir -p "$src" "$plain" "$support"

random_files "$src" "$files" "$mb" CR3

# Warm the source once so that neither side pays for the first read.
cat "$src"/* > /dev/null

start=$(now)
cp "$src"/* "$plain"/
(cd "$plain" && sha256sum -- *) > "$work/plain.sums"
cp_time=$(elapsed "$start")
rm -rf "$plain" && mkdir "$plain" && sync

start=$(now)
cp_fsync "$src" "$plain"
(cd "$plain" && sha256sum -- *) > /dev/null
cp_sync_time=$(elapsed "$start")
rm -rf "$plain" && sync

start=$(now)
"$driver" "$src" "$support" > "$work/ours.sums"
ours_time=$(elapsed "$start")

cmp -s "$work/plain.sums" "$work/ours.sums" || { echo "the digests differ from sha256sum" >&2; exit 1; }

ratio=$(awk -v a="$ours_time" -v b="$cp_time" 'BEGIN { print a / b }')
ratio_sync=$(awk -v a="$ours_time" -v b="$cp_sync_time" 'BEGIN { print a / b }')
printf 'copy: %d files of %d MB\n' "$files" "$mb"
printf '  cp + sha256sum          %8.2f s\n' "$cp_time"
printf '  cp + fsync + sha256sum  %8.2f s\n' "$cp_sync_time"
printf '  copy_new (hash, fsync)  %8.2f s\n' "$ours_time"
printf '  ratio                   %8.2fx  (goal: at most 1.00x against cp + sha256sum)\n' "$ratio"
printf '  ratio against cp+fsync  %8.2fx\n' "$ratio_sync"
