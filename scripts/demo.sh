#!/usr/bin/env bash
# Build the tools and run them on sample data that the project makes itself.
# Each demo step is one function below; the outputs go to build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default
bin=build/default
out=build/demo
mkdir -p "$out"

# hdrinfo on a raw data file and an image file made by hdrsample.
demo_hdrinfo() {
  "$bin/hdrinfo/hdrsample" raw 14 1 "$out/P00000.7" 4
  "$bin/hdrinfo/hdrsample" image 11 0 "$out/sample.MR"
  for f in "$out/P00000.7" "$out/sample.MR"; do
    "$bin/hdrinfo/hdrinfo" "$f" >"$f.hdrinfo.txt"
    echo
    echo "== hdrinfo $f ($(wc -l <"$f.hdrinfo.txt") lines, full report in $f.hdrinfo.txt)"
    head -n 12 "$f.hdrinfo.txt"
    echo "..."
  done
}

demo_hdrinfo
echo
echo "Done. The tools are in $bin/, the demo outputs in $out/."
