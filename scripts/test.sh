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
cmake --preset fuzz
cmake --build --preset fuzz -j"$jobs"

echo "== Windows build (MinGW-w64)"
cmake --preset windows
cmake --build --preset windows -j"$jobs"

status=0
echo "== Linux tests"
ctest --preset linux -j"$jobs" || status=1

echo "== Linux unit tests under AddressSanitizer"
ctest --preset linux-asan -j"$jobs" || status=1

echo "== Fuzz targets, a few seconds each from their seeds"
ctest --preset fuzz -j"$jobs" || status=1

echo "== Windows tests under Wine"
. scripts/wine-env.sh
ctest --preset windows -j"$jobs" || status=1
wineserver -k || true

exit $status
