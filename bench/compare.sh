#!/usr/bin/env bash
# Whole-run comparison of two tovan builds on the same synthetic files, old and
# new side by side in one hyperfine run per case.
#
#   bash bench/compare.sh OLD_TOVAN [NEW_TOVAN]
#
# NEW_TOVAN defaults to build/default/recon/tovan; the generator make_raw comes
# from build/default (set BUILD to use another build directory).  Cases:
#   epi64      EPI 64 x 64, 30 slices x 40 repetitions x 4 receivers
#              (4800 coil images, 1200 combined image files)
#   sw64       spin-warp 64 x 64, 30 slices x 40 repetitions x 4 receivers
#              (4800 coil images, 1200 combined image files)
#   spiral64   spiral 2D 64 x 64,   8 interleaves x 1916 samples, 16 slices x 24 reps x 4 receivers
#   spiral128  spiral 2D 128 x 128, 16 interleaves x 2709 samples, 8 slices x 16 reps x 4 receivers
#   spiral256  spiral 2D 256 x 256, 32 interleaves x 3830 samples, 4 slices x 8 reps x 4 receivers
# (spiral: analytic design, 24 cm, 2.2 G/cm, 15 T/m/s, 4 us sampling.)  The
# volume commands are stand-ins that do nothing, and the 16-bit image files are
# kept (-noimgfiles 0).  RUNS sets the number of timed runs (10), CASES a
# subset (e.g. CASES="epi64 spiral256").  The files go to a directory under
# TMPDIR; TMPDIR=/dev/shm keeps the disk out of the figures.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 OLD_TOVAN [NEW_TOVAN]" >&2
  exit 1
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD:-$root/build/default}"
old="$(realpath "$1")"
new="$(realpath "${2:-$build/recon/tovan}")"
runs="${RUNS:-10}"
cases="${CASES:-epi64 sw64 spiral64 spiral128 spiral256}"
for exe in "$old" "$new" "$build/bench/make_raw"; do
  [ -x "$exe" ] || { echo "$0: $exe is not an executable (build first)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "$0: hyperfine is not installed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/old" "$work/new"
for cmd in to3d 3dNotes; do
  printf '#!/bin/sh\nexit 0\n' >"$work/bin/$cmd"
  chmod +x "$work/bin/$cmd"
done
export PATH="$work/bin:$PATH"

for case in $cases; do
  case "$case" in
    epi64) args=(epi 64 30 40 4) ;;
    sw64) args=(sw 64 30 40 4) ;;
    spiral64) args=(spiral 64 8 16 24 4) ;;
    spiral128) args=(spiral 128 16 8 16 4) ;;
    spiral256) args=(spiral 256 32 4 8 4) ;;
    *) echo "$0: unknown case $case" >&2; exit 1 ;;
  esac
  "$build/bench/make_raw" "${args[0]}" "$work/$case.raw" "${args[@]:1}"
done

# A word quoted for the shell that hyperfine runs the commands in, so that
# paths with blanks (a TMPDIR such as "/tmp/with blank") stay whole.
shq() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

for case in $cases; do
  echo "== $case"
  raw="$(shq "$work/$case.raw")"
  hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/$case.md" \
    -n "old $case" "$(shq "$old") -noimgfiles 0 $raw $(shq "$work/old/$case")" \
    -n "new $case" "$(shq "$new") -noimgfiles 0 $raw $(shq "$work/new/$case")"
  cat "$work/$case.md"
done
