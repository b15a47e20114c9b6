#!/usr/bin/env bash
# Installs what is missing, builds the program in release mode and starts it
# on its defaults (the demo device, the data root in the user's data folder).
set -euo pipefail
cd "$(dirname "$0")/.."
# Without a display Qt aborts at start-up: say so before building.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "velmarix-ecg needs a display: run tools/run.sh inside a desktop session" \
         "(DISPLAY and WAYLAND_DISPLAY are not set)." >&2
    exit 1
fi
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
