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

# Without an acquisition mode the program expects the USB unit, which a first
# run rarely has: start such a user on the demo recording instead.
config="${XDG_CONFIG_HOME:-$HOME/.config}/Velmarix/ECG.conf"
if ! awk '/^\[/{section=$0} section=="[Config]" && /^AcqMode=/{found=1} END{exit !found}' \
        "$config" 2>/dev/null; then
    mkdir -p "$(dirname "$config")"
    if grep -q '^\[Config\]$' "$config" 2>/dev/null; then
        sed -i 's/^\[Config\]$/[Config]\nAcqMode=demo/' "$config"
    else
        printf '\n[Config]\nAcqMode=demo\n' >> "$config"
    fi
    echo "No acquisition mode configured yet: set to the demo recording" \
         "(the configuration dialog changes it)."
fi

cd "$(dirname "$program")"
exec ./velmarix-ecg "$@"
