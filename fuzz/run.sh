#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and UBSan (the library
# instrumented too, so the fuzzer steers by its coverage) and runs each target
# for SECONDS (default 60), from its seeds in fuzz/corpus/<target>, growing a
# corpus of its own under build/fuzz/corpus/<target>. RUNS, when given, stops a
# target after that many executions instead. FUZZ_JOBS (default 1) fuzz
# processes run at once for each target, and the targets run one after another.
#
#   fuzz/run.sh [SECONDS] [RUNS]        e.g. fuzz/run.sh 3600 10000000
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
runs=${2:--1}
jobs=${FUZZ_JOBS:-1}
targets=(fuzz_encoders fuzz_header_text fuzz_lists fuzz_reply fuzz_intake fuzz_token_response)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j6 --target "${targets[@]}"
mkdir -p build/fuzz/findings
for target in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$target"
  echo "== $target ($seconds s, runs $runs, jobs $jobs)"
  options=(-max_total_time="$seconds" -runs="$runs" -max_len=4096 -timeout=20 -print_final_stats=1
           -artifact_prefix="build/fuzz/findings/$target-")
  if [ "$jobs" -gt 1 ]; then
    options+=(-jobs="$jobs" -workers="$jobs")
  fi
  "build/fuzz/bin/$target" "${options[@]}" "build/fuzz/corpus/$target" "fuzz/corpus/$target"
done
