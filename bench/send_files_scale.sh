#!/usr/bin/env bash
# How send-files grows with the number of files it is given: one `sorvane send-files` of
# N small files into an empty watched folder at each count of BENCH_SCALE_COUNTS, with its
# wall time, the bytes it wrote (write calls of the helper, from /proc/self/io of the
# process that waited for it, which counts the helper once it has ended) and its peak
# memory, each per file and as the ratio to the step before. Goal: linear, so that from
# the first count to the last the bytes per file grow at most 1.25x and the time per file
# at most 1.5x.
#
#   bash bench/send_files_scale.sh <build dir>
#     BENCH_SCALE_COUNTS="5000 20000 40000"   the counts, rising
#     BENCH_SCALE_BYTES=100                   the size of each file
#
# Needs room for the files twice in ${TMPDIR:-/var/tmp}, plus the helper's reserve.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.bash"

build=${1:?usage: bash bench/send_files_scale.sh <build dir>}
bin="$build/sorvane/sorvane"
[[ -x "$bin" ]] || { echo "no helper at $bin (build it first)" >&2; exit 1; }
counts=${BENCH_SCALE_COUNTS:-5000 20000 40000}
size=${BENCH_SCALE_BYTES:-100}

make_work_folder scale
mkdir -p "$work/home"
export HOME="$work/home"

# measure FOLDER TAG: "seconds bytes_written peak_kb" of one send-files of FOLDER into a
# new empty watched folder, with a support folder of its own. Checks that every file
# arrived.
measure() {
  local folder=$1 tag=$2 watched="$work/Auto Import $2" result arrived expected
  export VEK_SUPPORT_DIR="$work/support-$tag" VEK_LOG_FILE="$work/sorvane-$tag.log"
  mkdir -p "$watched" "$VEK_SUPPORT_DIR"
  printf '{"watched_folder": "%s"}' "$watched" > "$VEK_SUPPORT_DIR/settings.json"
  result=$(python3 - "$bin" "$folder" "$work/report-$tag.json" <<'PY'
import resource, subprocess, sys, time
start = time.monotonic()
with open(sys.argv[3], "wb") as out:
    subprocess.run([sys.argv[1], "--json", "send-files", sys.argv[2]], stdout=out, check=True)
seconds = time.monotonic() - start
io = dict(line.split(": ") for line in open("/proc/self/io").read().splitlines())
print(f"{seconds:.3f} {io['wchar']} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss}")
PY
)
  arrived=$(find "$watched" -type f | wc -l)
  expected=$(find "$folder" -maxdepth 1 -type f | wc -l)
  [[ "$arrived" -eq "$expected" ]] || { echo "only $arrived of $expected files arrived" >&2; exit 1; }
  set_aside "$watched"
  echo "$result"
}

# random_small_files FOLDER COUNT: COUNT files of $size random bytes, from one reader of
# random bytes cut into the files (a program per file would take longer than the sends).
random_small_files() {
  mkdir -p "$1"
  head -c "$(($2 * size))" /dev/urandom |
    split -b "$size" -d -a 6 --additional-suffix=.JPG - "$1/IMG_"
}

echo "preparing the files..."
for n in $counts; do random_small_files "$work/photos-$n" "$n"; done
sync

echo "send-files of small files ($size bytes each)"
printf '  %7s %9s %12s %10s %11s %10s %9s\n' files seconds "ms/file" "MB written" "bytes/file" "peak MB" "KB/file"
first_time="" first_bytes="" prev=""
for n in $counts; do
  read -r t bytes kb < <(measure "$work/photos-$n" "$n")
  per_ms=$(awk -v t="$t" -v n="$n" 'BEGIN { printf "%.3f", 1000 * t / n }')
  per_bytes=$(awk -v b="$bytes" -v n="$n" 'BEGIN { printf "%.0f", b / n }')
  printf '  %7d %9.2f %12s %10.1f %11s %10.1f %9.2f\n' "$n" "$t" "$per_ms" \
    "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$per_bytes" \
    "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')" "$(awk -v k="$kb" -v n="$n" 'BEGIN { print k / n }')"
  if [[ -n "$prev" ]]; then
    read -r pn pt pb pk <<< "$prev"
    printf '    step %d -> %d files (%.1fx the files): time %.2fx, bytes %.2fx, peak memory %.2fx\n' \
      "$pn" "$n" "$(ratio "$n" "$pn")" "$(ratio "$t" "$pt")" "$(ratio "$bytes" "$pb")" "$(ratio "$kb" "$pk")"
  else
    first_time=$per_ms first_bytes=$per_bytes first_n=$n
  fi
  prev="$n $t $bytes $kb"
done
printf '  per file, %d -> %d files: time %.2fx (goal: at most 1.5x), bytes written %.2fx (goal: at most 1.25x)\n' \
  "$first_n" "$n" "$(ratio "$per_ms" "$first_time")" "$(ratio "$per_bytes" "$first_bytes")"
