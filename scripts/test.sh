#!/usr/bin/env bash
# The test command: installs what is missing, builds both products (and the
# Linux library once more with AddressSanitizer), and runs every test through
# CTest: natively, and the Windows build under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh

echo "== Linux build"
cmake --preset linux
cmake --build --preset linux -j"$jobs"

echo "== Linux build with AddressSanitizer and UBSan (unit tests)"
cmake --preset linux-asan
cmake --build --preset linux-asan -j"$jobs"

echo "== Fuzz targets (clang, the library instrumented)"
cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DQP_SANITIZE=ON -DQP_FUZZ=ON \
  -DQP_BUILD_TESTS=OFF -DQP_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/fuzz -j"$jobs"

echo "== Windows build (MinGW-w64)"
cmake --preset windows
cmake --build --preset windows -j"$jobs"

status=0
echo "== Linux tests"
ctest --preset linux -j"$jobs" || status=1

echo "== Linux unit tests under AddressSanitizer"
ctest --preset linux-asan -j"$jobs" || status=1

echo "== Fuzz targets, a few seconds each from their seeds"
ctest --test-dir build/fuzz -j"$jobs" --output-on-failure || status=1

echo "== Windows tests under Wine"
. scripts/wine-env.sh
ctest --preset windows -j"$jobs" || status=1
wineserver -k || true

exit $status
