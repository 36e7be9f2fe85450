#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer (a Debug build, -O1, the
# C library's allocator) and runs the whole suite there; the first sanitizer report fails its test.
#   tools/asan_suite.sh [BUILD_DIR] [ctest options...]     (default BUILD_DIR: build-asan)
# KX_JOBS sets the number of parallel compiles and tests (default: the number of cores).
source "$(dirname "$0")/common.sh"
kx_install_missing

build="${1:-$KX_ROOT/build-asan}"
shift || true
jobs="${KX_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$KX_ROOT" CCACHE_NOHASHDIR=true
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$KX_ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKX_ASAN=ON -DKX_BENCH=OFF
elif ! grep -q '^KX_ASAN:BOOL=ON' "$build/CMakeCache.txt"; then
  echo "$build is not a sanitized build (configured without -DKX_ASAN=ON)" >&2
  exit 1
fi
cmake --build "$build" --parallel "$jobs"
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --no-tests=error --parallel "$jobs" "$@"
