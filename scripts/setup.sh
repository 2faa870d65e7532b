#!/usr/bin/env bash
# Installs the Debian packages the project needs (only those missing), then
# configures and builds. Safe to run again: a second run installs nothing and
# only rebuilds what changed.
#
#   scripts/setup.sh            release-like build in build/
#   scripts/setup.sh --asan     address + undefined-behaviour sanitizers in build-asan/
#   scripts/setup.sh --bench    release-like build with the benchmarks in build-bench/
#   scripts/setup.sh --release  optimised build (Release) in build-release/
#   scripts/setup.sh --tsan     thread sanitizer in build-tsan/: only the tests of the
#                               concurrent parts (queues, save pipeline, cloud, sync,
#                               the extension's serve loop)
#   scripts/setup.sh --deps     install packages only
#
# Every build here treats warnings as errors (MENSARO_WERROR).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libsqlite3-dev libpq-dev postgresql libicu-dev
  libcairo2-dev libpango1.0-dev librsvg2-dev fonts-dejavu-core
  fonts-noto-color-emoji fonts-wqy-microhei
  libcli11-dev libcpp-httplib-dev faketime openssl
  chromium nodejs
)
# npm comes with some builds of nodejs; Debian's own nodejs needs the package.
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update -qq
  $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The browser test's driver, into the project (tests/e2e/node_modules), never global.
if [ ! -d tests/e2e/node_modules/puppeteer-core ] ||
   [ tests/e2e/package-lock.json -nt tests/e2e/node_modules/.package-lock.json ]; then
  echo "setup: installing the browser test's npm packages in tests/e2e"
  (cd tests/e2e && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

mode="${1:-}"
targets=()
case "$mode" in
  --deps) exit 0 ;;
  --asan)    dir=build-asan; extra=(-DCMAKE_BUILD_TYPE=Debug -DMENSARO_SANITIZE=ON -DMENSARO_BENCH=OFF) ;;
  --bench)   dir=build-bench; extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENSARO_BENCH=ON) ;;
  --release) dir=build-release; extra=(-DCMAKE_BUILD_TYPE=Release -DMENSARO_BENCH=OFF) ;;
  --tsan)    dir=build-tsan; extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENSARO_TSAN=ON -DMENSARO_BENCH=OFF)
             targets=(dispatch_tests store_tests cloud_tests sync_tests widgetkit_tests) ;;
  "")        dir=build; extra=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMENSARO_BENCH=OFF) ;;
  *) echo "setup: unknown option $mode" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" -G Ninja -DMENSARO_WERROR=ON "${extra[@]}" >/dev/null
echo "setup: building in $dir (log: $dir/build.log)"
target_args=()
((${#targets[@]})) && target_args=(--target "${targets[@]}")
if ! cmake --build "$dir" "${target_args[@]}" -- -j"$(nproc)" >"$dir/build.log" 2>&1; then
  grep -v '^\[' "$dir/build.log" | tail -n 60 >&2
  echo "setup: build failed; the whole log is $dir/build.log" >&2
  exit 1
fi
