#!/usr/bin/env bash
# Build everything with the given preset (default: "default") and run all
# tests; first installs the packages the build needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
preset=${1:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset"
