# Shared by the benchmark scripts of this folder (sourced, never run on its own): a scratch
# folder, random source files and wall-clock timing.

# make_work_folder NAME: sets $work to a fresh folder under ${TMPDIR:-/var/tmp}, removed
# when the benchmark exits.
make_work_folder() {
  work=$(mktemp -d "${TMPDIR:-/var/tmp}/sorvane-bench-$1.XXXXXX")
  mkdir "$work/.done"
  trap 'rm -rf "$work"' EXIT
}

# set_aside FOLDER...: moves timed output out of the way instead of deleting it. Deleting
# thousands of files (or gigabytes) frees blocks the drive is then told about in the
# background, which would slow down whichever side runs next.
set_aside() {
  local folder
  for folder; do mv "$folder" "$(mktemp -u "$work/.done/XXXXXX")"; done
}

# random_files FOLDER COUNT MB EXTENSION: COUNT files IMG_1000.EXTENSION, IMG_1001... of
# MB million random bytes each, flushed to disk so that no side pays for writing them.
random_files() {
  echo "preparing $2 files of $3 MB..."
  write_random_files "$1" "$2" "$(($3 * 1000))" "$4"
}

# random_files_kb FOLDER COUNT KB EXTENSION: the same with sizes in thousands of bytes.
random_files_kb() {
  echo "preparing $2 files of $3 KB..."
  write_random_files "$@"
}

write_random_files() {
  local folder=$1 count=$2 kb=$3 extension=$4 i
  for ((i = 0; i < count; i++)); do
    head -c "$((kb * 1000))" /dev/urandom > "$folder/IMG_$((1000 + i)).$extension"
  done
  sync
}

# move_files FROM TO COUNT: moves the first COUNT files of FROM (in name order, so the
# lowest numbers first) into TO.
move_files() {
  local from=$1 to=$2 count=$3
  find "$from" -maxdepth 1 -type f -printf '%f\n' | sort -V | awk -v n="$count" 'NR <= n' |
    while IFS= read -r name; do mv "$from/$name" "$to/"; done
}

# fill_to FOLDER POOL COUNT: moves files from POOL into FOLDER until FOLDER holds COUNT.
fill_to() {
  local have
  have=$(find "$1" -maxdepth 1 -type f | wc -l)
  ((have >= $3)) || move_files "$2" "$1" "$(($3 - have))"
}

# cp_fsync FOLDER TARGET: the fair plain counterpart of our copies: `cp` of every file of
# FOLDER into the empty TARGET, then `sync` of just those copies (an fsync of each, the
# durability ours gives every file). A bare `sync` would flush the whole machine's dirty
# pages and charge the baseline for whatever else runs beside it.
cp_fsync() {
  find "$1" -maxdepth 1 -type f -exec cp -t "$2" -- {} +
  find "$2" -maxdepth 1 -type f -exec sync -- {} +
}

# ratio A B: A / B with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

now() { date +%s.%N; }

# elapsed START: the seconds since START, a value of `now`.
elapsed() { awk -v a="$(now)" -v b="$1" 'BEGIN { print a - b }'; }

# best_of COMMAND...: the best wall time of $runs runs of the command, its output dropped.
best_of() {
  local best_time="" start t r
  for ((r = 0; r < runs; r++)); do
    start=$(now)
    "$@" > /dev/null
    t=$(elapsed "$start")
    best_time=$(awk -v a="$t" -v b="${best_time:-$t}" 'BEGIN { print (a < b ? a : b) }')
  done
  echo "$best_time"
}

# time_cp_fsync FOLDER: the seconds of cp + sync of the copies of FOLDER's files into an
# empty folder under $work, the baseline every row compares against.
time_cp_fsync() {
  local target="$work/cp-target" start t
  mkdir "$target"
  start=$(now)
  cp_fsync "$1" "$target"
  t=$(elapsed "$start")
  set_aside "$target"
  echo "$t"
}

# report_row TITLE OURS_NAME PLAIN OURS GOAL: one row's times and their ratio.
report_row() {
  printf '%s\n' "$1"
  printf '  cp + sync of the copies %8.2f s\n' "$3"
  printf '  %-23s %8.2f s\n' "$2" "$4"
  printf '  ratio                   %8.2fx  (goal: at most %s)\n' "$(ratio "$4" "$3")" "$5"
}

# report_growth FROM TO T_FROM T_TO: how our time grew from FROM to TO files, against a
# goal of 10 % above linear.
report_growth() {
  printf '  growth %d -> %d files  %8.2fx  (%.2f s -> %.2f s; goal: at most %.1fx)\n' \
    "$1" "$2" "$(ratio "$4" "$3")" "$3" "$4" \
    "$(awk -v a="$2" -v b="$1" 'BEGIN { print 1.1 * a / b }')"
}
