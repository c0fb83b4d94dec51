#!/usr/bin/env bash
# Installs the Debian packages that the build needs and that this machine
# lacks; prints nothing when all of them are there.
#
#   bash scripts/setup.sh          the tools, the test suite and the benchmarks
#   bash scripts/setup.sh tools    the tools only (what scripts/demo.sh builds)
#
# Installing needs root (apt-get). scripts/demo.sh, scripts/test.sh and
# .ci/run call this first.
set -euo pipefail

scope=${1:-all}
case "$scope" in
  all | tools) ;;
  *)
    echo "usage: bash scripts/setup.sh [all|tools]" >&2
    exit 2
    ;;
esac

packages=()
reasons=()
# want PACKAGE REASON: PACKAGE is needed for REASON.
want() {
  packages+=("$1")
  reasons+=("$2")
}
want g++ "C++20 compiler"
want cmake "configures the build (CMake presets)"
want ninja-build "runs the build (the presets use Ninja)"
want libfftw3-dev "Fourier transforms in tovan"
if [ "$scope" = all ]; then
  want libgtest-dev "the test suite (GoogleTest)"
  want libgmock-dev "the test suite (GoogleMock, installed with GoogleTest)"
  want libbenchmark-dev "the benchmarks (Google Benchmark)"
fi

if ! command -v dpkg-query >/dev/null; then
  echo "setup: not a Debian system; make sure these are installed: ${packages[*]}" >&2
  exit 0
fi

missing=()
lines=()
for i in "${!packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "${packages[$i]}" 2>/dev/null || true)
  if [ "$status" != installed ]; then
    missing+=("${packages[$i]}")
    lines+=("$(printf '  %-18s %s' "${packages[$i]}" "${reasons[$i]}")")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: the build needs these Debian packages, which this machine lacks:"
printf '%s\n' "${lines[@]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: installing them needs root; run this as root, or install them yourself:" >&2
  echo "  apt-get install ${missing[*]}" >&2
  exit 1
fi
echo "setup: installing them with apt-get"
# apt's own output is shown only when it fails.
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup: apt-get could not install: ${missing[*]}" >&2
  exit 1
fi
echo "setup: installed ${missing[*]}"
