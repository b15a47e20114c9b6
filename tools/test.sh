#!/usr/bin/env bash
# Installs what is missing, checks the C++ formatting, builds everything
# with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/check-format.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVX_SANITIZE=ON -DVX_WERROR=ON
cmake --build build/test
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build/test --output-on-failure -j"$(nproc)" --timeout 900

# Each fuzz target briefly (clang, its own build folder), so that a new crash
# in a parser of outside input fails the run.
bash tools/fuzz.sh --seconds 20 --jobs 4
