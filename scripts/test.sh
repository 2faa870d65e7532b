#!/usr/bin/env bash
# Sets up a fresh machine if needed, builds with the address and
# undefined-behaviour sanitizers, and runs every test through CTest. Then the
# tests of the concurrent parts (queues, save pipeline, cloud engine and
# backends, catch-up, the extension's serve loop) run again under the thread
# sanitizer (MENSARO_TSAN=0 skips it), and the optimised Release configuration
# is built with warnings as errors (MENSARO_RELEASE=0 skips it).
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

if [ "${MENSARO_TSAN:-1}" != 0 ]; then
  scripts/setup.sh --tsan
  export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp}"
  # The ten-megabyte inputs test a parser's limits on one thread and take most
  # of the checker's time; the address sanitizer runs them, and the same
  # paths run here with smaller inputs.
  excluded='*TenMegabyte*'
  tsan_run() {
    local test="$1" log="build-tsan/$(basename "$1").log"
    echo "tsan: $test"
    if ! timeout 1200 "build-tsan/tests/$test" --gtest_brief=1 --gtest_filter="-$excluded" >"$log" 2>&1; then
      tail -n 80 "$log" >&2
      echo "tsan: $test failed; the whole log is $log" >&2
      return 1
    fi
  }
  # Two lanes: the household tests mostly wait for the tools they start.
  (
    for test in platform/dispatch/dispatch_tests platform/widgetkit/widgetkit_tests \
                store/store_tests platform/cloud/cloud_tests; do
      tsan_run "$test" || exit 1
    done
  ) &
  lane=$!
  tsan_status=0
  tsan_run sync/sync_tests || tsan_status=1
  wait "$lane" || tsan_status=1
  [ "$tsan_status" -eq 0 ] || exit 1
fi

if [ "${MENSARO_RELEASE:-1}" != 0 ]; then
  scripts/setup.sh --release
fi

# The test runner's verdict again, last, after the fuzzers' statistics.
grep -E 'tests passed|tests failed' build-asan/ctest.log | tail -n 1
