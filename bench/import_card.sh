#!/usr/bin/env bash
# import-card's verified backup against the plain tools doing the same copies, in two rows:
#   large: `sorvane import-card --no-send --all-files --verify sha256` of N files of M MB
#          from a folder standing for a card, and `--verify bytes` against it;
#   small: the same with `--filter all` and many files of K KB, plus the growth of our time
#          from G1 to G2 files.
# Each row sets our wall time beside `cp` of the same files into an empty folder followed by
# `sync` of just the copies (an fsync of each copy: the durability the helper gives every
# backed-up file). The helper also hashes each source and reads each copy back from the
# drive to verify it, work `cp` never does. `cp` runs first; both read the same freshly
# written sources.
#
#   bash bench/import_card.sh <build dir>
#     BENCH_ROWS="large small"                     the rows to run
#     BENCH_FILES=40 BENCH_MB=50                   the large row
#     BENCH_SMALL_FILES=2000 BENCH_SMALL_KB=256    the small row (KB: thousands of bytes)
#     BENCH_GROWTH_FROM=1000 BENCH_GROWTH_TO=4000  the growth of the small row
#
# Needs about 2 x the row's bytes of room in ${TMPDIR:-/var/tmp} (the small row writes
# BENCH_GROWTH_TO files), plus the helper's reserve.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.bash"

build=${1:?usage: bash bench/import_card.sh <build dir>}
bin="$build/sorvane/sorvane"
[[ -x "$bin" ]] || { echo "no helper at $bin (build it first)" >&2; exit 1; }
rows=${BENCH_ROWS:-large small}
files=${BENCH_FILES:-40}
mb=${BENCH_MB:-50}
small_files=${BENCH_SMALL_FILES:-2000}
small_kb=${BENCH_SMALL_KB:-256}
growth_from=${BENCH_GROWTH_FROM:-1000}
growth_to=${BENCH_GROWTH_TO:-4000}

make_work_folder card
card="$work/Volumes/CARD/DCIM/100CANON"
mkdir -p "$card" "$work/home"
export HOME="$work/home" VEK_VOLUMES_ROOT="$work/Volumes"

# ours TAG METHOD IMPORT-CARD-OPTION...: the seconds of one backup of the card into a new
# backup folder verified by METHOD (sha256, bytes), with a support folder of its own.
# Checks that every file was backed up.
ours() {
  local tag=$1 method=$2 backup="$work/Backup-$1" start t copied expected
  shift 2
  export VEK_SUPPORT_DIR="$work/support-$tag" VEK_LOG_FILE="$work/sorvane-$tag.log"
  start=$(now)
  "$bin" --json import-card --no-send --all-files --backup "$backup" --verify "$method" "$@" \
    > "$work/report-$tag.json"
  t=$(elapsed "$start")
  copied=$(find "$backup" -type f | wc -l)
  expected=$(find "$card" -maxdepth 1 -type f | wc -l)
  [[ "$copied" -eq "$expected" ]] || { echo "only $copied of $expected files were backed up" >&2; exit 1; }
  set_aside "$backup"
  echo "$t"
}

for row in $rows; do
  case $row in
    large)
      random_files "$card" "$files" "$mb" CR3
      plain_time=$(time_cp_fsync "$card")
      ours_time=$(ours large sha256)
      report_row "import-card --no-send --all-files --verify sha256: $files files of $mb MB" \
        import-card "$plain_time" "$ours_time" 1.5x
      # sha256, bytes, bytes, sha256: each method once early and once late, so that what
      # the drive still does after a run weighs on both alike.
      bytes_time=$(ours large-bytes bytes)
      bytes_again=$(ours large-bytes-2 bytes)
      sha_again=$(ours large-2 sha256)
      bytes_sum=$(awk -v a="$bytes_time" -v b="$bytes_again" 'BEGIN { print a + b }')
      sha_sum=$(awk -v a="$ours_time" -v b="$sha_again" 'BEGIN { print a + b }')
      printf '  --verify bytes, twice   %8.2f s  (sha256 twice: %.2f s; %.2fx; goal: no slower)\n' \
        "$bytes_sum" "$sha_sum" "$(ratio "$bytes_sum" "$sha_sum")"
      set_aside "$card" && mkdir -p "$card"
      ;;
    small)
      pool="$work/pool"
      mkdir -p "$pool"
      most=$small_files
      ((growth_to > most)) && most=$growth_to
      random_files_kb "$pool" "$most" "$small_kb" CR3
      # Our time at each count, in rising order: the card only gains files.
      declare -A at=()
      for n in $(printf '%s\n' "$growth_from" "$small_files" "$growth_to" | sort -nu); do
        fill_to "$card" "$pool" "$n"
        if ((n == small_files)); then plain_time=$(time_cp_fsync "$card"); fi
        at[$n]=$(ours "small-$n" sha256 --filter all)
      done
      report_row "import-card --no-send --all-files --filter all --verify sha256: $small_files files of $small_kb KB" \
        import-card "$plain_time" "${at[$small_files]}" 2.0x
      report_growth "$growth_from" "$growth_to" "${at[$growth_from]}" "${at[$growth_to]}"
      set_aside "$pool"
      set_aside "$card" && mkdir -p "$card"
      ;;
    *) echo "unknown row '$row' (use large or small)" >&2; exit 2 ;;
  esac
done
