#!/usr/bin/env bash
# Sets up, builds (the benchmarks too, so that they keep compiling) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh default -DVORENTIX_BUILD_BENCH=ON
ctest --preset default --output-on-failure -j2
scripts/library-test.sh build/default
