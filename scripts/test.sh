#!/usr/bin/env bash
# Sets up a fresh machine if needed, builds with the address and
# undefined-behaviour sanitizers, and runs every test through CTest.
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

# The test runner's verdict again, last, after the fuzzers' statistics.
grep -E 'tests passed|tests failed' build-asan/ctest.log | tail -n 1
