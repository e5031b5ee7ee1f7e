# Shared by the benchmark scripts of this folder (sourced, never run on its own): a scratch
# folder, random source files and wall-clock timing.

# make_work_folder NAME: sets $work to a fresh folder under ${TMPDIR:-/var/tmp}, removed
# when the benchmark exits.
make_work_folder() {
  work=$(mktemp -d "${TMPDIR:-/var/tmp}/sorvane-bench-$1.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# random_files FOLDER COUNT MB EXTENSION: COUNT files IMG_1000.EXTENSION, IMG_1001... of
# MB million random bytes each, flushed to disk so that no side pays for writing them.
random_files() {
  local folder=$1 count=$2 mb=$3 extension=$4 i
  echo "preparing $count files of $mb MB..."
  for ((i = 0; i < count; i++)); do
    head -c "$((mb * 1000000))" /dev/urandom > "$folder/IMG_$((1000 + i)).$extension"
  done
  sync
}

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
