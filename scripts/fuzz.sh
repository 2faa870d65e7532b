#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cpp) with clang in build-fuzz/ and
# runs each for SECONDS (default 20), starting from its seeds in fuzz/seeds/
# and the corpus kept in build-fuzz/corpus/. Exits non-zero when a target
# finds a crash; the reproducer is left in build-fuzz/.
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found; fuzz targets skipped" >&2
  exit 0
fi

if [ ! -f build-fuzz/build.ninja ]; then
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENSARO_FUZZ=ON -DMENSARO_BENCH=OFF -DMENSARO_WERROR=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
fi

targets=()
for source in fuzz/*_fuzz.cpp; do
  targets+=("$(basename "$source" .cpp)")
done
cmake --build build-fuzz --target "${targets[@]}" -- -j2 | grep -v '^\[' || true
test "${PIPESTATUS[0]}" -eq 0

for target in "${targets[@]}"; do
  corpus="build-fuzz/corpus/$target"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/seeds/$target" ] && seeds+=("fuzz/seeds/$target")
  echo "fuzz: $target for ${seconds}s"
  (cd build-fuzz && "./fuzz/$target" -max_total_time="$seconds" -max_len=65536 \
     -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
     "corpus/$target" "${seeds[@]/#/../}" 2>&1 | tail -n 12)
  test "${PIPESTATUS[0]}" -eq 0
done
