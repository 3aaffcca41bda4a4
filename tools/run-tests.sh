#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test:
# unit and widget tests (Qt's offscreen platform), end-to-end tests (an Xvfb server the
# tests start themselves), then short libFuzzer runs of manifest validation and the PNG loader.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
build=${TEST_BUILD:-build-test}

# Includes follow the library links of the folders (no back edges); checked before building.
tools/include-graph.sh --check >/dev/null

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZM_SANITIZE=ON -DZM_BUILD_TESTS=ON -DZM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$jobs"

export QT_QPA_PLATFORM=offscreen
# One first display number for the whole run: the end-to-end entries that ctest runs side by
# side each take their own numbers past it.
export ZM_TEST_FIRST_DISPLAY=${ZM_TEST_FIRST_DISPLAY:-$((100 + $$ % 100))}
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 300) | tee "$build/ctest.log"
ctests=$(grep -o 'tests passed, 0 tests failed out of [0-9]*' "$build/ctest.log" | grep -o '[0-9]*$')

# Manifest validation and the PNG loader under libFuzzer (clang), each for a fixed number of
# runs from its committed seeds only: every run starts from a fresh copy of the seeds, so a
# run with -seed=1 does the same work each time.
fuzz=${FUZZ_BUILD:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZM_BUILD_FUZZ=ON \
  -DZM_BUILD_TESTS=OFF -DZM_BUILD_BENCH=OFF >/dev/null
cmake --build "$fuzz" -j"$jobs" --target fuzz_manifest fuzz_png
run_fuzz() { # target seeds runs max_len
  local corpus
  corpus=$(mktemp -d)
  cp "$2"/* "$corpus/"
  if ! "$fuzz/tests/fuzz/$1" -runs="$3" -max_len="$4" -seed=1 -artifact_prefix="$fuzz/" "$corpus" \
      2>"$fuzz/$1.log"; then
    tail -n 40 "$fuzz/$1.log"
    rm -rf "$corpus"
    exit 1
  fi
  rm -rf "$corpus"
  echo "$1: $(grep -o 'Done [0-9]* runs' "$fuzz/$1.log" | tail -n1), no crash"
}
run_fuzz fuzz_manifest tests/fuzz/seeds 200000 4096
run_fuzz fuzz_png tests/fuzz/png-seeds 20000 2048

# The Debian package: installed files validated; as root, installed and started under Xvfb.
tools/check-package.sh

# Every step above stops this script on a failure, so reaching here means all passed.
echo "tests: $((ctests + 3)) passed, 0 failed"
