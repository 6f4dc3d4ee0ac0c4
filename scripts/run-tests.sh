#!/usr/bin/env bash
# Builds the release and the AddressSanitizer + UndefinedBehaviorSanitizer trees and runs every
# test in both.
#
# The sanitizer tree is built from the start at idle priority (SCHED_IDLE): it takes only what the
# release build leaves (its configure, moc and link steps run one at a time) and then the release
# tests, most of which wait on a station playing in real time; at idle priority the compiler never
# takes a processor the release build or a test wants.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "=== configure both trees"
cmake --preset release >/dev/null
cmake --preset asan >/dev/null

echo "=== asan: build in the background at idle priority"
asan_log=build/asan/build.log
# In a process group of its own (job control), so that a failed release build or an interrupted
# run takes the whole background build with it (ninja and its compilers, not just cmake). Not in a
# session of its own: the kernel shares the processor equally between sessions (autogroups)
# whatever their priority, and the idle build would take half of it from the release build and
# its tests.
set -m
chrt --idle 0 cmake --build --preset asan >"$asan_log" 2>&1 &
asan_build=$!
set +m
trap 'kill -- -"$asan_build" 2>/dev/null || true' EXIT

echo "=== release: build"
cmake --build --preset release

echo "=== release: tests"
release_status=0
ctest --preset release || release_status=$?

echo "=== asan: build (waiting for it to finish)"
asan_status=0
wait "$asan_build" || asan_status=$?
trap - EXIT
cat "$asan_log"
if [ "$asan_status" -ne 0 ]; then
    echo "=== asan: the build failed" >&2
    exit "$asan_status"
fi

echo "=== asan: tests"
ctest --preset asan
if [ "$release_status" -ne 0 ]; then
    echo "=== release: tests failed (see above)" >&2
    exit "$release_status"
fi
