#!/usr/bin/env bash
# Build the tools and run them on sample data that the project makes itself.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default
echo "Built. The tools are in build/default/."
