#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the tools need.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qtbase5-dev libqt5sql5-sqlite qtscript5-dev libqt5serialport5-dev libqt5svg5-dev
    qttools5-dev qttools5-dev-tools qttranslations5-l10n
    zlib1g-dev libminizip-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    python3 python3-numpy python3-scipy poppler-utils zip unzip
    # The one family of the reports' texts (Liberation Sans), loaded from its files.
    fonts-liberation2
    clang clang-format-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

# As root, run apt-get itself; otherwise through sudo, keeping the
# non-interactive front end.
run() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo -E "$@"
    fi
}
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
run apt-get update
run apt-get install -y --no-install-recommends "${missing[@]}"
