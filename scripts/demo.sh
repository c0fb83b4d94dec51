#!/usr/bin/env bash
# Build the tools and run them on sample data that the project makes itself.
# Each demo step is one function below; the outputs go to build/demo/.
# It builds the tools alone (preset "tools": no tests, no benchmarks) and
# first installs the packages that build needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh tools
cmake --preset tools >/dev/null
cmake --build --preset tools
bin=build/tools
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

# Stand-in to3d and 3dNotes commands in DIR/standin that only log their
# command lines to volumes.log, so no outside tool is needed.
make_standins() {
  mkdir -p "$1/standin"
  for tool in to3d 3dNotes; do
    printf '#!/bin/sh\necho "%s $*" >>volumes.log\n' "$tool" >"$1/standin/$tool"
    chmod +x "$1/standin/$tool"
  done
}

# tovan on a synthetic EPI run made by reconsample (a phantom seen by 4
# receivers, with an odd/even phase error), with the stand-in commands.
demo_tovan_epi() {
  local dir="$out/epi"
  rm -rf "$dir"
  make_standins "$dir"
  "$bin/recon/tools/reconsample" epi "$dir/P00001.7"
  local tovan
  tovan="$(cd "$bin/recon" && pwd)/tovan"
  (cd "$dir" && PATH="$PWD/standin:$PATH" "$tovan" -noimgfiles 0 P00001.7 epi >tovan.log)
  echo
  echo "== tovan $dir/P00001.7 ($(ls "$dir" | grep -c '^epi\.[0-9]') combined images; log in $dir/tovan.log)"
  grep -E '^(INIT|ndx|xpad|npix)' "$dir/tovan.log"
  echo "volume commands run: $(grep -c '^to3d' "$dir/volumes.log") to3d, $(grep -c '^3dNotes' "$dir/volumes.log") 3dNotes"
  "$bin/recon/tools/reconsample" check "$dir/epi.02.0003"
}

# tovan on synthetic spiral 2D data made by reconsample (a phantom of smooth
# blobs seen by 2 receivers, 2 slices, 4 interleaves), with the stand-in
# commands; every combined image is compared with the phantom's expected image.
demo_tovan_spiral() {
  local dir="$out/spiral"
  rm -rf "$dir"
  make_standins "$dir"
  "$bin/recon/tools/reconsample" spiral "$dir/P00002.7"
  local tovan
  tovan="$(cd "$bin/recon" && pwd)/tovan"
  (cd "$dir" && PATH="$PWD/standin:$PATH" "$tovan" -noimgfiles 0 P00002.7 spiral >tovan.log)
  echo
  echo "== tovan $dir/P00002.7 ($(ls "$dir" | grep -c '^spiral\.[0-9]') combined images; log in $dir/tovan.log)"
  grep -E '^ (nsamp|nslices) ' "$dir/tovan.log"
  echo "volume commands run: $(grep -c '^to3d' "$dir/volumes.log") to3d, $(grep -c '^3dNotes' "$dir/volumes.log") 3dNotes"
  local img
  for img in "$dir"/spiral.[0-9]*; do
    "$bin/recon/tools/reconsample" spiral-check "$img"
  done
}

demo_hdrinfo
demo_tovan_epi
demo_tovan_spiral
echo
echo "Done. The tools are in $bin/, the demo outputs in $out/."
