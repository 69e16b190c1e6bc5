#!/usr/bin/env bash
# Installs the packages, builds everything and runs every test:
#  1. the engine's tests and those of the plot window's library (record
#     copying, background readers) in a build with AddressSanitizer and
#     UBSan, so the readers and decoders are checked for memory faults on bad
#     input;
#  2. every libFuzzer target (clang, ASan and UBSan): the RTCM 3 and RTCM 2
#     input functions, the receiver raw-data input, the TLE reader, the
#     shapefile reader, the HTTP head readers and chunked decoder, the
#     stream path masking, the RINEX readers, the compact RINEX decoder, the
#     SP3 and IONEX readers, the ANTEX and NGS antenna readers, the solution
#     and solution-status readers, the points CSV, the camera time marks and
#     the JPEG metadata reader, side by side on all cores for about five
#     minutes (tools/run-fuzz.sh); a finding stops the run and leaves its
#     input as build-fuzz/<target>-*;
#  3. all tests of the normal build (last, so its summary closes the output).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs="$(nproc)"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXAL_SANITIZE=ON -DVEXAL_ENGINE_ONLY=ON -DVEXAL_BUILD_BENCH=OFF
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$jobs" --timeout 900

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVEXAL_SANITIZE=ON -DVEXAL_ENGINE_ONLY=ON -DVEXAL_BUILD_BENCH=OFF -DVEXAL_BUILD_TESTS=OFF \
  -DVEXAL_FUZZ=ON -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
cmake --build build-fuzz -j"$jobs" --target rtcm3_fuzz rtcm2_fuzz rcv_fuzz tle_fuzz shp_fuzz http_fuzz strpath_fuzz \
  rinex_fuzz crx_fuzz precise_fuzz antex_fuzz solution_fuzz points_csv_fuzz mrk_fuzz jpeg_fuzz
bash tools/run-fuzz.sh build-fuzz

bash tools/build.sh
cd build
# Qt programs need a display: the tests run under a private X server. The
# server must not reset when its last client leaves: short test programs come
# and go all the time, and a connection made during a reset is dropped.
xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --output-on-failure -j"$jobs" --timeout 600
