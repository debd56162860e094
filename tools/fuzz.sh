#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang into build/fuzz and runs every target
# for SECONDS (default 30), side by side, each against a copy of its seed corpus so the seeds
# in the tree stay as they are. A crash leaves its input in build/fuzz/artifacts/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is not installed; fuzz runs skipped (the seed replays ran as unit tests)"
  exit 0
fi

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELVO_FUZZ=ON -DZELVO_TESTS=OFF -DZELVO_GUI=OFF -DZELVO_BENCH=OFF >/dev/null
cmake --build build/fuzz --target zelvo_fuzzers

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
names=()
pids=()
for bin in build/fuzz/tests/fuzz/fuzz_*; do
  [ -x "$bin" ] || continue
  name=${bin##*/fuzz_}
  work=build/fuzz/runs/$name
  rm -rf "$work"
  mkdir -p "$work/corpus" "build/fuzz/artifacts/$name"
  if [ -d "tests/fuzz/corpus/$name" ]; then cp -r "tests/fuzz/corpus/$name/." "$work/corpus/"; fi
  "$bin" -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="build/fuzz/artifacts/$name/" -print_final_stats=1 "$work/corpus" \
    >"$work/log" 2>&1 &
  names+=("$name")
  pids+=($!)
done

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/runs/${names[$i]}/log" | grep -o '[0-9]*$') runs, no fault"
  else
    failed=1
    echo "fuzz ${names[$i]}: FAULT"
    tail -n 60 "build/fuzz/runs/${names[$i]}/log"
  fi
done
exit "$failed"
