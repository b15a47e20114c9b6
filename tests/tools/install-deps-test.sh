#!/usr/bin/env bash
# Runs tools/install-deps.sh against stub dpkg-query, apt-get, sudo and id on
# PATH, as root and as a plain user, and checks the commands they received.
#     install-deps-test.sh PATH/TO/install-deps.sh
set -uo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs=$work/bin
mkdir -p "$stubs"

# Every package is installed except those in STUB_MISSING.
cat >"$stubs/dpkg-query" <<'STUB'
#!/usr/bin/env bash
package=${!#}
for m in $STUB_MISSING; do
    [ "$m" = "$package" ] && { echo "dpkg-query: no packages found matching $package" >&2; exit 1; }
done
printf 'install ok installed'
STUB
cat >"$stubs/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $* [DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}]" >>"$STUB_LOG"
exit "${STUB_APT_RC:-0}"
STUB
cat >"$stubs/sudo" <<'STUB'
#!/usr/bin/env bash
echo "sudo $*" >>"$STUB_LOG"
[ "${1:-}" = "-E" ] && shift
exec "$@"
STUB
cat >"$stubs/id" <<'STUB'
#!/usr/bin/env bash
if [ "${1:-}" = "-u" ]; then echo "$STUB_UID"; else exec /usr/bin/id "$@"; fi
STUB
chmod +x "$stubs"/*

failures=0
# check NAME UID MISSING APT_RC EXPECTED_RC EXPECTED_LOG
check() {
    local name=$1 uid=$2 missing=$3 apt_rc=$4 want_rc=$5 want_log=$6
    local log=$work/$name.log
    : >"$log"
    env -u DEBIAN_FRONTEND PATH="$stubs:$PATH" STUB_LOG="$log" STUB_UID="$uid" \
        STUB_MISSING="$missing" STUB_APT_RC="$apt_rc" bash "$script" >"$work/$name.out" 2>&1
    local rc=$?
    local got
    got=$(cat "$log")
    if [ "$rc" -ne "$want_rc" ] || [ "$got" != "$want_log" ]; then
        echo "FAIL $name: exit $rc (want $want_rc)"
        echo "--- commands received:"; echo "$got"
        echo "--- expected:"; echo "$want_log"
        echo "--- script output:"; cat "$work/$name.out"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

check root-installs-directly 0 "cmake zip" 0 0 \
"apt-get update [DEBIAN_FRONTEND=noninteractive]
apt-get install -y --no-install-recommends cmake zip [DEBIAN_FRONTEND=noninteractive]"

check user-goes-through-sudo 1000 "cmake zip" 0 0 \
"sudo -E apt-get update
apt-get update [DEBIAN_FRONTEND=noninteractive]
sudo -E apt-get install -y --no-install-recommends cmake zip
apt-get install -y --no-install-recommends cmake zip [DEBIAN_FRONTEND=noninteractive]"

check nothing-missing-runs-nothing 1000 "" 0 0 ""

check failed-update-stops-with-an-error 0 "zip" 100 100 \
"apt-get update [DEBIAN_FRONTEND=noninteractive]"

[ "$failures" -eq 0 ]
