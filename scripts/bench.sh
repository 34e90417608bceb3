#!/usr/bin/env bash
# Builds the benchmark, tessmire.exe and Dear ImGui's own Win32/DirectX 11
# example (release builds, in build-bench/), then prints one table of figures,
# each measured side by side with its reference in this one run. A benchmark,
# not a test: it asserts nothing, and CI does not run it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BENCH_BUILD_DIR:-$ROOT/build-bench}"

bash "$ROOT/scripts/setup.sh" >/dev/null
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTESSMIRE_BUILD_BENCH=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target tessmire imgui_example tessmire_bench >/dev/null

# A prefix (and so a profile folder) and a display of the bench's own.
source "$ROOT/scripts/wine-env.sh"
source "$ROOT/scripts/xvfb.sh"
xvfb_start
trap 'wineserver -k >/dev/null 2>&1 || true; xvfb_stop' EXIT
wine_prefix_init
wine_server_start

cd "$BUILD"
wine "$BUILD/tessmire_bench.exe" "$(winepath -w "$BUILD/tessmire.exe")" "$(winepath -w "$BUILD/imgui_example.exe")"
