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
