#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in their own build folder, writes their seed
# corpora with the project's own writers and runs each target for the given
# time, a few at once. Fails when any target finds a crash, a leak or a hang;
# the input that did it is kept under <build>/artifacts/.
#
#   tools/fuzz.sh [--seconds N] [--jobs J] [--build DIR] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
jobs=4
build=build/fuzz
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --jobs) jobs="$2"; shift 2 ;;
        --build) build="$2"; shift 2 ;;
        -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
        -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
        *) targets+=("$1"); shift ;;
    esac
done
# A relative folder is the checkout's; from here on the path is absolute, as
# the sanitizers' options need it.
[[ "$build" = /* ]] || build="$PWD/$build"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVX_FUZZ=ON -DVX_BUILD_TESTS=OFF -DVX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzzers

bin="$build/fuzz"
if [ ${#targets[@]} -eq 0 ]; then
    while read -r t; do targets+=("$t"); done <"$bin/targets.txt"
fi

export ASAN_OPTIONS="abort_on_error=1:detect_stack_use_after_return=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
cat tests/lsan.supp fuzz/lsan.supp >"$build/lsan.supp"
export LSAN_OPTIONS="suppressions=$build/lsan.supp"
export QT_QPA_PLATFORM=offscreen

seeds="$build/seeds"
rm -rf "$seeds"
"$bin/fuzz-seeds" "$seeds"
mkdir -p "$build/corpus" "$build/artifacts" "$build/logs"

run() {
    local t="$1"
    local corpus="$build/corpus/$t"
    mkdir -p "$corpus"
    [ -d "$seeds/$t" ] && cp -n "$seeds/$t"/* "$corpus"/ 2>/dev/null || true
    local dict=()
    [ -f "fuzz/dict/$t.dict" ] && dict=(-dict="fuzz/dict/$t.dict")
    local rc=0
    nice -n 10 "$bin/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=30 \
        -rss_limit_mb=3072 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" \
        "$corpus" >"$build/logs/$t.log" 2>&1 || rc=$?
    echo "$rc" >"$build/logs/$t.rc"
}

rm -f "$build"/logs/*.rc
running=0
for t in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    run "$t" &
    running=$((running + 1))
done
wait || true

failed=0
printf '%-22s %-7s %12s %8s\n' target result runs exec/s
for t in "${targets[@]}"; do
    log="$build/logs/$t.log"
    status=FAILED
    [ "$(cat "$build/logs/$t.rc" 2>/dev/null)" = 0 ] && status=ok
    [ "$status" = ok ] || failed=1
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    printf '%-22s %-7s %12s %8s\n' "$t" "$status" "${runs:--}" "${rate:--}"
    if [ "$status" != ok ]; then
        grep -m1 -E "ERROR|runtime error|SUMMARY" "$log" | sed 's/^/    /' || true
        echo "    log: $log"
    fi
done
exit $failed
