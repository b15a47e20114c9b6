#!/usr/bin/env bash
# Runs tools/fuzz.sh against a stub cmake on PATH, whose build makes one stub
# fuzz target, with the build folder given absolute and relative to the
# checkout. The target fails as LeakSanitizer does when its suppressions file
# cannot be read; otherwise it keeps the file it was given.
#     fuzz-script-test.sh PATH/TO/fuzz.sh
set -uo pipefail
script=$1
checkout=$(cd "$(dirname "$script")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
stubs=$work/bin
mkdir -p "$stubs"

# Configuring makes the folder; building the fuzzers makes the seed writer,
# the target list and one target.
cat >"$stubs/cmake" <<'STUB'
#!/usr/bin/env bash
if [ "$1" = "--build" ]; then
    bin=$2/fuzz
    mkdir -p "$bin"
    echo stub_target >"$bin/targets.txt"
    printf '#!/usr/bin/env bash\nmkdir -p "$1/stub_target"\n' >"$bin/fuzz-seeds"
    cat >"$bin/stub_target" <<'TARGET'
#!/usr/bin/env bash
file=${LSAN_OPTIONS#suppressions=}
file=${file%%:*}
if [ ! -r "$file" ]; then
    echo "==1==ERROR: LeakSanitizer: failed to read suppressions file '$file'"
    exit 1
fi
cp "$file" "$STUB_SEEN"
echo "stat::number_of_executed_units: 7"
echo "stat::average_exec_per_sec: 7"
TARGET
    chmod +x "$bin/fuzz-seeds" "$bin/stub_target"
    exit 0
fi
while [ $# -gt 0 ]; do
    [ "$1" = "-B" ] && mkdir -p "$2"
    shift
done
STUB
chmod +x "$stubs/cmake"

failures=0
# check NAME BUILD_ARGUMENT
check() {
    local name=$1 build=$2
    local seen=$work/$name.seen
    PATH="$stubs:$PATH" STUB_SEEN="$seen" bash "$script" --seconds 1 --build "$build" \
        >"$work/$name.out" 2>&1
    local rc=$?
    if [ "$rc" -ne 0 ] || ! cat "$checkout/tests/lsan.supp" "$checkout/fuzz/lsan.supp" \
        | cmp -s - "$seen"; then
        echo "FAIL $name: exit $rc (want 0), the target's suppressions:"
        cat "$seen" 2>/dev/null || echo "(none read)"
        echo "--- script output:"; cat "$work/$name.out"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

check absolute-folder "$work/absolute"
check relative-folder "$(realpath --relative-to="$checkout" "$work/relative")"

[ "$failures" -eq 0 ]
