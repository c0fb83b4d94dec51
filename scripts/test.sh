#!/usr/bin/env bash
# Build everything with the given preset (default: "default") and run all
# tests; first installs the packages the build needs when they are missing.
#
# The job counts come from the environment when set: CMAKE_BUILD_PARALLEL_LEVEL
# for the build (cmake reads it itself), CTEST_PARALLEL_LEVEL for the tests.
# ctest lets the test preset's "jobs" (8) win over CTEST_PARALLEL_LEVEL, so
# the count is passed on as -j, which wins over the preset.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
preset=${1:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
if [[ -n ${CTEST_PARALLEL_LEVEL:-} ]]; then
  ctest --preset "$preset" -j "$CTEST_PARALLEL_LEVEL"
else
  ctest --preset "$preset"
fi
