#!/usr/bin/env bash
# Installs what is missing, builds the program in release mode and starts it
# on its defaults (the demo device, the data root in the user's data folder).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build/release
program=build/release/app/velmarix-ecg
if [ ! -x "$program" ]; then
    echo "Built the libraries, tests and tools; the program velmarix-ecg is not assembled yet."
    exit 0
fi
cd "$(dirname "$program")"
exec ./velmarix-ecg "$@"
