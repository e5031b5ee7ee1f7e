#!/usr/bin/env bash
# How long the app takes to build its two biggest status pages, as switching pages does: the
# Activity page with 500 log rows and the Checkup page with a report of 40 findings and 20
# tips, each built, laid out and drawn in a 980 x 640 window's detail column, against an
# empty page. Offscreen, no display needed. Best and median of BENCH_RUNS (default 15).
#
#   bash bench/app_pages.sh <build dir>
set -euo pipefail
build=${1:?usage: bash bench/app_pages.sh <build dir>}
bin="$build/bench/app_pages_bench"
[[ -x "$bin" ]] || { echo "no page driver at $bin (build the app_pages_bench target first)" >&2; exit 1; }

runtime=$(mktemp -d "${TMPDIR:-/tmp}/kestrune-bench.XXXXXX")
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$runtime" BENCH_RUNS=${BENCH_RUNS:-15} "$bin"
