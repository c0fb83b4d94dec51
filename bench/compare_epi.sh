#!/usr/bin/env bash
# Whole-run comparison of two tovan builds on the same synthetic files,
# side by side in one hyperfine run.
#
#   bash bench/compare_epi.sh OLD_TOVAN [NEW_TOVAN]
#
# NEW_TOVAN defaults to build/default/recon/tovan; the generators come from
# build/default (set BUILD to use another build directory).  Cases:
#   epi64     EPI 64 x 64, 30 slices x 40 repetitions x 4 receivers
#             (4800 coil images, 1200 combined 16-bit image files)
#   spiral64  the small spiral 2D file of reconsample (2 slices, 2 receivers)
# The volume commands are stand-ins that do nothing, and the image files are
# kept (-noimgfiles 0).  Set RUNS to change the number of timed runs.  The
# files go to a directory under TMPDIR (TMPDIR=/dev/shm keeps the disk out of
# the figures).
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
for exe in "$old" "$new" "$build/bench/make_epi_raw" "$build/recon/tools/reconsample"; do
  [ -x "$exe" ] || { echo "$0: $exe is not an executable (build first)" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "$0: hyperfine is not installed" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/compare_epi.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/old" "$work/new"
for cmd in to3d 3dNotes; do
  printf '#!/bin/sh\nexit 0\n' >"$work/bin/$cmd"
  chmod +x "$work/bin/$cmd"
done
export PATH="$work/bin:$PATH"

"$build/bench/make_epi_raw" "$work/epi64.raw" 64 30 40 4
"$build/recon/tools/reconsample" spiral "$work/spiral64.raw" >/dev/null

for case in epi64 spiral64; do
  echo "== $case"
  hyperfine --warmup 1 --runs "$runs" --export-markdown "$work/$case.md" \
    -n "old $case" "$old -noimgfiles 0 $work/$case.raw $work/old/$case" \
    -n "new $case" "$new -noimgfiles 0 $work/$case.raw $work/new/$case"
  cat "$work/$case.md"
done
