#!/usr/bin/env bash
# Build everything with the given preset (default: "default") and run all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
