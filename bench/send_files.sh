#!/usr/bin/env bash
# send-files against the plain tools doing the same work, in two rows:
#   large: `sorvane send-files` of N files of M MB into an empty watched folder;
#   small: the same with many files of K KB, plus the growth of our time from G1 to G2 files.
# Each row sets our wall time beside `cp` of the same files into an empty folder followed by
# `sync` of just the copies (an fsync of each copy: the durability send-files gives every
# file before it moves it into the watched folder). `cp` runs first; both read the same
# freshly written sources.
#
#   bash bench/send_files.sh <build dir>
#     BENCH_ROWS="large small"                     the rows to run
#     BENCH_FILES=100 BENCH_MB=20                  the large row
#     BENCH_SMALL_FILES=4000 BENCH_SMALL_KB=256    the small row (KB: thousands of bytes)
#     BENCH_GROWTH_FROM=1000 BENCH_GROWTH_TO=4000  the growth of the small row
#
# Needs about 2 x the row's bytes of room in ${TMPDIR:-/var/tmp}, plus the helper's reserve.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.bash"

build=${1:?usage: bash bench/send_files.sh <build dir>}
bin="$build/sorvane/sorvane"
[[ -x "$bin" ]] || { echo "no helper at $bin (build it first)" >&2; exit 1; }
rows=${BENCH_ROWS:-large small}
files=${BENCH_FILES:-100}
mb=${BENCH_MB:-20}
small_files=${BENCH_SMALL_FILES:-4000}
small_kb=${BENCH_SMALL_KB:-256}
growth_from=${BENCH_GROWTH_FROM:-1000}
growth_to=${BENCH_GROWTH_TO:-4000}

make_work_folder send
mkdir -p "$work/home"
export HOME="$work/home"

# ours FOLDER TAG: the seconds of one send-files of FOLDER into a new empty watched folder,
# with a support folder of its own (the watched folder is the settings' override, so no
# Lightroom is needed). Checks that every file arrived.
ours() {
  local folder=$1 tag=$2 watched="$work/Auto Import $2" start t arrived expected
  export VEK_SUPPORT_DIR="$work/support-$tag" VEK_LOG_FILE="$work/sorvane-$tag.log"
  mkdir -p "$watched" "$VEK_SUPPORT_DIR"
  printf '{"watched_folder": "%s"}' "$watched" > "$VEK_SUPPORT_DIR/settings.json"
  start=$(now)
  "$bin" --json send-files "$folder" > "$work/report-$tag.json"
  t=$(elapsed "$start")
  arrived=$(find "$watched" -type f | wc -l)
  expected=$(find "$folder" -maxdepth 1 -type f | wc -l)
  [[ "$arrived" -eq "$expected" ]] || { echo "only $arrived of $expected files arrived" >&2; exit 1; }
  set_aside "$watched"
  echo "$t"
}

for row in $rows; do
  case $row in
    large)
      src="$work/photos"
      mkdir -p "$src"
      random_files "$src" "$files" "$mb" JPG
      plain_time=$(time_cp_fsync "$src")
      ours_time=$(ours "$src" large)
      report_row "send-files: $files files of $mb MB" send-files "$plain_time" "$ours_time" 1.2x
      set_aside "$src"
      ;;
    small)
      pool="$work/pool" src="$work/photos"
      mkdir -p "$pool" "$src"
      most=$small_files
      ((growth_to > most)) && most=$growth_to
      random_files_kb "$pool" "$most" "$small_kb" JPG
      # Our time at each count, in rising order: the folder only gains files.
      declare -A at=()
      for n in $(printf '%s\n' "$growth_from" "$small_files" "$growth_to" | sort -nu); do
        fill_to "$src" "$pool" "$n"
        if ((n == small_files)); then plain_time=$(time_cp_fsync "$src"); fi
        at[$n]=$(ours "$src" "small-$n")
      done
      report_row "send-files: $small_files files of $small_kb KB" send-files \
        "$plain_time" "${at[$small_files]}" 1.5x
      report_growth "$growth_from" "$growth_to" "${at[$growth_from]}" "${at[$growth_to]}"
      set_aside "$pool" "$src"
      ;;
    *) echo "unknown row '$row' (use large or small)" >&2; exit 2 ;;
  esac
done
