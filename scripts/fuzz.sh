#!/usr/bin/env bash
# Runs every fuzz target in build-fuzz for the given seconds (default 20),
# over its seed corpus in fuzz/<package>/corpus/NAME when one exists.
set -uo pipefail
cd "$(dirname "$0")/.."
secs=${1:-20}
status=0
for bin in build-fuzz/fuzz/*/fuzz_*; do
  [ -x "$bin" ] || continue
  name=$(basename "$bin"); name=${name#fuzz_}
  work=$(mktemp -d)
  for c in fuzz/*/corpus/"$name"; do [ -d "$c" ] && cp -r "$c/." "$work/"; done
  echo "fuzz $name for ${secs}s"
  if ! "$bin" -max_total_time="$secs" -rss_limit_mb=2048 -timeout=10 "$work" >"$work.log" 2>&1; then
    echo "fuzz $name FAILED"; tail -40 "$work.log"; status=1
  fi
  rm -rf "$work" "$work.log"
done
exit $status
