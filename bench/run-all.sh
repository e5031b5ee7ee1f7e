#!/usr/bin/env bash
# Runs every benchmark of this folder against one build (a Release build is fairest).
set -euo pipefail
build=${1:?usage: bash bench/run-all.sh <build dir>}
here=$(cd "$(dirname "$0")" && pwd)
for script in "$here"/*.sh; do
  [[ "$(basename "$script")" == run-all.sh ]] && continue
  echo "== $(basename "$script" .sh)"
  bash "$script" "$build"
  echo
done
