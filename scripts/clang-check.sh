#!/usr/bin/env bash
# Compiles every source of the project (libraries, tools, tests, benchmarks)
# with clang++ for errors only, making no code: a construct that g++ takes
# and clang refuses is caught without a second full build.  The commands are
# those CMake writes for a clang configuration (build/clang-check), so every
# source is checked with its own include paths and definitions; they run in
# parallel (CMAKE_BUILD_PARALLEL_LEVEL jobs, else one per processor).  Where
# clang++ is not installed it says so and succeeds.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not installed: clang syntax check skipped"
  exit 0
fi
dir=build/clang-check
CXX=clang++ cmake --preset default -B "$dir" >/dev/null
# One "command" line per compile in compile_commands.json, its quotes and
# backslashes escaped there.  A source built twice (the two tovan builds and
# their tests differ in one definition) is checked once, by its first command.
sed -n 's/^  "command": "\(.*\)",$/\1/p' "$dir/compile_commands.json" |
  sed 's/\\"/"/g; s/\\\\/\\/g' | awk '!seen[$NF]++' >"$dir/check-commands.txt"
count=$(wc -l <"$dir/check-commands.txt")
if [[ $count -eq 0 ]]; then
  echo "clang syntax check: no compile commands in $dir/compile_commands.json" >&2
  exit 1
fi
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
if ! (cd "$dir" && tr '\n' '\0' <check-commands.txt |
  xargs -0 -n 1 -P "$jobs" sh -c 'eval "$1 -fsyntax-only"' sh); then
  echo "clang syntax check: clang++ refuses the code above" >&2
  exit 1
fi
echo "clang syntax check: $count sources clean"
