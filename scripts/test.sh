#!/usr/bin/env bash
# Sets up a fresh machine if needed, builds with the address and
# undefined-behaviour sanitizers, and runs every test through CTest. Then the
# tests of the concurrent parts can run again under the thread sanitizer
# (MENSARO_TSAN=1), and the optimised Release configuration can be built
# (MENSARO_RELEASE=1); both are off until their first clean runs.
# A throw-away PostgreSQL cluster on loopback serves the cloud backend's tests
# (scripts/pg-cluster.sh); the fuzz targets run for a bounded time when clang
# is present (MENSARO_FUZZ_SECONDS, default 20 per target, 0 skips them).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh --asan

if [ -x scripts/pg-cluster.sh ]; then
  # Starts a cluster (or finds it running); `env` names its owner URL, the
  # password file and the CA of its TLS certificate.
  if scripts/pg-cluster.sh start >/dev/null; then
    eval "$(scripts/pg-cluster.sh env)"
    trap 'scripts/pg-cluster.sh stop >/dev/null 2>&1 || true' EXIT
  else
    echo "test: PostgreSQL cluster did not start; server-backend tests will be skipped" >&2
  fi
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
set +e
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 600 2>&1 | tee build-asan/ctest.log
status=${PIPESTATUS[0]}
set -e
[ "$status" -eq 0 ] || exit "$status"

if [ -x scripts/fuzz.sh ] && [ "${MENSARO_FUZZ_SECONDS:-20}" != 0 ]; then
  scripts/fuzz.sh "${MENSARO_FUZZ_SECONDS:-20}"
fi

if [ "${MENSARO_TSAN:-0}" != 0 ]; then
  scripts/setup.sh --tsan
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp}"
  # The kill test is about crashes, not threads, and is slow under the
  # checker; the due-order test of the real dispatcher counts on wall-clock
  # time across threads, which the checker's slowdown upsets.
  for test in platform/dispatch/dispatch_tests store/store_tests platform/cloud/cloud_tests \
              sync/sync_tests platform/widgetkit/widgetkit_tests; do
    echo "tsan: $test"
    if ! "build-tsan/tests/$test" --gtest_brief=1 --gtest_filter='-CrashSafetyTest.Killed*:RealDispatcherTest.DelayedWork*' \
         >"build-tsan/$(basename "$test").log" 2>&1; then
      tail -n 80 "build-tsan/$(basename "$test").log" >&2
      echo "tsan: $test failed; the whole log is build-tsan/$(basename "$test").log" >&2
      exit 1
    fi
  done
fi

if [ "${MENSARO_RELEASE:-0}" != 0 ]; then
  scripts/setup.sh --release
fi

# The test runner's verdict again, last, after the fuzzers' statistics.
grep -E 'tests passed|tests failed' build-asan/ctest.log | tail -n 1
