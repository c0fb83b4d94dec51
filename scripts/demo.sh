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

# hdrinfo on a raw data file and an image file made by hdrsample (which
# replaces no file: those of an earlier demo are removed first).
demo_hdrinfo() {
  rm -f "$out/P00000.7" "$out/sample.MR"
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

# The volumes logged in DIR/volumes.log must have a real extent across the
# slices: a -zFOV of 0 would be a flat volume, and the demo fails.
check_zfov() {
  local z
  z=$(sed -n 's/^to3d .* -zFOV \([0-9.]*\)I-S .*/\1/p' "$1/volumes.log" | sed -n 1p)
  if [ -z "$z" ] || [ "$(awk -v z="$z" 'BEGIN { print (z > 0) }')" != 1 ]; then
    echo "demo: the volume of $1 has no extent across its slices (-zFOV '$z')" >&2
    exit 1
  fi
  echo "volume extent across the slices: -zFOV $z mm"
}

# The value after LABEL at the start of a line of the hdrinfo report FILE.
report_value() {
  awk -v l="$2" 'index($0, l) == 1 { print substr($0, length(l) + 1); exit }' "$1"
}

# The first value NAME of tovan's log FILE (its lines "NAME = V" and "NAME=V,").
log_value() {
  sed -e 's/ = /=/g' -e 's/,/ /g' "$1" | tr ' ' '\n' | sed -n "s/^$2=\(-\{0,1\}[0-9]*\)$/\1/p" | sed -n 1p
}

# hdrinfo on the raw file RAW of the tovan run logged in LOG: the counts it
# reports must be those tovan used (and the file size the one it names), else
# the demo fails.
check_report() {
  local raw="$1" log="$2" report="$1.hdrinfo.txt"
  "$bin/hdrinfo/hdrinfo" "$raw" >"$report"
  local recs imsize
  recs=$(sed -n 's/^  recs\[0\]: \(-\{0,1\}[0-9]*\), rece\[0\]: \(-\{0,1\}[0-9]*\)$/\1 \2/p' "$report" | sed -n 1p)
  imsize=$(report_value "$report" '...rhimsize: ')
  # what | hdrinfo's value | tovan's value
  local checks=(
    "slices|$(report_value "$report" '...rhnslices slices in a pass: ')|$(log_value "$log" nslices)"
    "echoes|$(report_value "$report" '...rhnecho echoes of a slice: ')|$(log_value "$log" nechoes)"
    "frames|$(report_value "$report" '...rhnframes yres: ')|$(log_value "$log" rhnframes)"
    "frame size|$(report_value "$report" '...rhfrsize xres: ')|$(log_value "$log" rhfrsize)"
    "receivers|$(if [ -n "$recs" ]; then set -- $recs; echo $(($2 - $1 + 1)); fi)|$(log_value "$log" ncoil)"
    "image size|$imsize $imsize|$(sed -n 's/^to3d_str = .* 3D:0:0:\([0-9]*\):\([0-9]*\):.*/\1 \2/p' "$log")"
    "file size|$(report_value "$report" 'Total file size should be: ')|$(wc -c <"$raw")"
  )
  local c what mine theirs summary=""
  for c in "${checks[@]}"; do
    IFS='|' read -r what mine theirs <<<"$c"
    if [ -z "$mine" ] || [ "$mine" != "$theirs" ]; then
      echo "demo: hdrinfo reports $what '$mine' for $raw, tovan read '$theirs'" >&2
      exit 1
    fi
    summary+="${summary:+, }$what ${mine%% *}"
  done
  echo "hdrinfo $raw: $(head -n 1 "$report")"
  echo "  agrees with tovan: $summary (report in $report)"
}

# tovan on a synthetic EPI run made by reconsample (a phantom seen by 4
# receivers, with an odd/even phase error), with the stand-in commands; then
# hdrinfo's report of the raw file is compared with the run.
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
  check_zfov "$dir"
  "$bin/recon/tools/reconsample" check "$dir/epi.02.0003"
  check_report "$dir/P00001.7" "$dir/tovan.log"
}

# tovan on synthetic spiral 2D data made by reconsample (a phantom of smooth
# blobs seen by 2 receivers, 2 slices, 4 interleaves), with the stand-in
# commands; every combined image is compared with the phantom's expected image,
# and hdrinfo's report of the raw file with the run.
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
  check_zfov "$dir"
  local img
  for img in "$dir"/spiral.[0-9]*; do
    "$bin/recon/tools/reconsample" spiral-check "$img"
  done
  check_report "$dir/P00002.7" "$dir/tovan.log"
}

demo_hdrinfo
demo_tovan_epi
demo_tovan_spiral
echo
echo "Done. The tools are in $bin/, the demo outputs in $out/."
