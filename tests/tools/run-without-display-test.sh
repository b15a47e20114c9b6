#!/usr/bin/env bash
# tools/run.sh without a display must say why and end with status 1 before it
# builds anything (Qt would abort the program with status 134).
#     run-without-display-test.sh PATH/TO/run.sh
set -uo pipefail
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bash "$1" 2>&1)
rc=$?
echo "$out"
[ "$rc" -eq 1 ] || { echo "FAIL: exit $rc, want 1"; exit 1; }
grep -q "needs a display" <<<"$out" || { echo "FAIL: no display message"; exit 1; }
