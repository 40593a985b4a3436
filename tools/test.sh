#!/usr/bin/env bash
# Installs what is missing, builds Zelk4 and runs every test: once in a normal build and once
# built with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/tools/install-deps.sh"
jobs="$(nproc)"
# A compiler cache, when one is installed, makes the second and later runs much faster.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$top")}"
fi
run_suite() {
  local dir="$1"; shift
  cmake -S "$top" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs")
}
echo "== Tests: normal build"
run_suite "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== Tests: AddressSanitizer + UndefinedBehaviorSanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  run_suite "$top/build-asan" -DCMAKE_BUILD_TYPE=Debug -DZELK4_SANITIZE=ON -DZELK4_BENCH=OFF
echo "== The emulation core alone (no window, no host), and the program without the window"
cmake -S "$top" -B "$top/build-core" -G Ninja "${launcher[@]}" -DZELK4_SDL=OFF -DZELK4_TESTS=OFF -DZELK4_BENCH=OFF >/dev/null
cmake --build "$top/build-core" -j "$jobs" --target zelk4core zelk4_core_alone zelk4
"$top/build-core/zelk4_core_alone"
echo "== Fuzz targets: a short run of each (clang and libFuzzer)"
if command -v clang++ >/dev/null && echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
     clang++ -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  cmake -S "$top" -B "$top/build-fuzz" -G Ninja "${launcher[@]}" -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DZELK4_FUZZ=ON -DZELK4_SDL=OFF -DZELK4_TESTS=OFF -DZELK4_BENCH=OFF >/dev/null
  cmake --build "$top/build-fuzz" -j "$jobs" --target tidata_fuzz input_script_fuzz noise_fuzz
  for target in tidata input_script noise; do
    # New inputs go to a scratch corpus; the seeds in the tree stay as they are.
    corpus="$(mktemp -d)"
    ASAN_OPTIONS=detect_leaks=1 "$top/build-fuzz/fuzz/${target}_fuzz" -runs=20000 \
      -max_total_time=20 -seed=1 -artifact_prefix="$corpus/" "$corpus" "$top/fuzz/seeds/$target" 2>"$corpus/log" ||
      { tail -40 "$corpus/log"; echo "fuzz target $target failed; its input is in $corpus" >&2; exit 1; }
    echo "$target: $(grep -o 'Done [0-9]* runs.*' "$corpus/log")"
    rm -rf "$corpus"
  done
else
  echo "clang++ with libFuzzer not found: fuzz targets skipped"
fi
