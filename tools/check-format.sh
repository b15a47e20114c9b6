#!/usr/bin/env bash
# Checks that C++ sources are formatted as .clang-format says, without
# changing them. With file arguments it checks those (the C++ ones among
# them, relative to the current folder); without, every tracked C++ source
# of the project.
set -euo pipefail
format=clang-format-14
command -v "$format" >/dev/null 2>&1 || format=clang-format
files=()
if [ "$#" -gt 0 ]; then
    for f in "$@"; do
        case "$f" in
        *.cpp | *.h) [ -f "$f" ] && files+=("$f") ;;
        esac
    done
else
    cd "$(dirname "$0")/.."
    while IFS= read -r f; do
        files+=("$f")
    done < <(git ls-files '*.cpp' '*.h')
fi
[ "${#files[@]}" -eq 0 ] && exit 0
if ! "$format" --dry-run --Werror "${files[@]}"; then
    echo "Not formatted: run clang-format -i on the files named above." >&2
    exit 1
fi
