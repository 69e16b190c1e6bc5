#!/usr/bin/env bash
# Installs the packages, builds everything and runs every test; then runs the
# engine's tests once more in a build with AddressSanitizer and UBSan, so the
# readers and decoders are checked for memory faults on bad input.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
bash tools/build.sh
(
  cd build
  # Qt programs need a display: the tests run under a private X server.
  xvfb-run -a ctest --output-on-failure -j"$(nproc)" --timeout 600
)
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXAL_SANITIZE=ON -DVEXAL_ENGINE_ONLY=ON -DVEXAL_BUILD_BENCH=OFF
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 900
