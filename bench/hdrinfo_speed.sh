#!/usr/bin/env bash
# Whole-process timing of hdrinfo: makes a revision-14 raw file with the
# project's sample generator and times complete runs of hdrinfo on it
# (start-up, identification, loading and the full report).
#
#   bash bench/hdrinfo_speed.sh [SLICES]      (default 64 slices)
#
# Needs hyperfine (Debian: apt-get install -y hyperfine).
set -euo pipefail
cd "$(dirname "$0")/.."
slices=${1:-64}

if ! command -v hyperfine >/dev/null; then
  echo "hyperfine is not installed (Debian: apt-get install -y hyperfine)" >&2
  exit 1
fi

cmake --preset default >/dev/null
cmake --build --preset default --target hdrinfo hdrsample >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
raw="$tmp/P14_${slices}.7"
build/default/hdrinfo/hdrsample raw 14 1 "$raw" "$slices"
echo "sample: $raw ($(build/default/hdrinfo/hdrinfo "$raw" | wc -l) report lines)"

# hyperfine splits the command into words itself: the path is quoted so that
# a TMPDIR with blanks stays one word.
hyperfine --warmup 10 --min-runs 100 --shell=none --output=null \
  "build/default/hdrinfo/hdrinfo '${raw//\'/\'\\\'\'}'"
