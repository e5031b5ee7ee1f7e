#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time; a crash fails the run.
set -euo pipefail
build=$1
seconds=${2:-20}
shopt -s nullglob
found=0
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  found=1
  name=$(basename "$target")
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  for d in sorvane-core/fuzz/seeds/"$name" sorvane/fuzz/seeds/"$name" Kestrune/fuzz/seeds/"$name"; do
    [ -d "$d" ] && seeds+=("$d")
  done
  echo "fuzzing $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$corpus" "${seeds[@]}" \
    >"$build/$name.log" 2>&1 || { tail -50 "$build/$name.log"; echo "fuzz target $name failed" >&2; exit 1; }
done
[ $found -eq 1 ] || echo "no fuzz targets built"
