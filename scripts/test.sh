#!/usr/bin/env bash
# Installs what is missing, builds Morvex and runs the whole test suite:
#   1. an optimised build with assertions on: every test;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build: the unit tests;
#   3. a ThreadSanitizer build: the threading tests;
#   4. a build of the code paths for processors without SSE2 and AVX2 (MORVEX_NO_SIMD): the unit tests.
# A skipped test fails the run: install-deps.sh provides every tool the tests need (Xvfb, xdotool,
# PulseAudio), so a skip here means a missing install step, not a test that may be left out.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

JOBS=${JOBS:-$(nproc)}
export SDL_NO_SIGNAL_HANDLERS=1

echo "== Release build (assertions on)"
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DMORVEX_ASSERTS=ON >/dev/null
cmake --build build/release -j"$JOBS"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build (unit tests)"
cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_SANITIZE=address -DMORVEX_UNIT_TESTS_ONLY=ON >/dev/null
cmake --build build/asan -j"$JOBS"

echo "== ThreadSanitizer build (threading tests)"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVEX_SANITIZE=thread -DMORVEX_UNIT_TESTS_ONLY=ON >/dev/null
cmake --build build/tsan -j"$JOBS"

echo "== Build without the SSE2 and AVX2 paths (unit tests)"
cmake -S . -B build/nosimd -DCMAKE_BUILD_TYPE=Release -DMORVEX_ASSERTS=ON -DMORVEX_NO_SIMD=ON -DMORVEX_UNIT_TESTS_ONLY=ON >/dev/null
cmake --build build/nosimd -j"$JOBS"

# Runs the given ctest command line; fails when a test fails or any test was skipped.
run_ctest() {
  local log rc=0
  log=$(mktemp)
  "$@" 2>&1 | tee "$log" || rc=1
  if grep -q "The following tests did not run:" "$log"; then
    echo "FAILED: tests were skipped (a tool the install provides is missing)"
    rc=1
  fi
  rm -f "$log"
  return $rc
}

status=0
echo "== Tests under AddressSanitizer + UndefinedBehaviorSanitizer"
(cd build/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest ctest -L unit --output-on-failure -j"$JOBS") || status=1
echo "== Tests under ThreadSanitizer"
# ThreadSanitizer needs the classic address-space layout; high mmap randomisation makes it abort.
NORAND=""
if setarch "$(uname -m)" -R true 2>/dev/null; then
  NORAND="setarch $(uname -m) -R"
fi
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 run_ctest $NORAND ctest -L threads --output-on-failure -j"$JOBS") || status=1
echo "== Unit tests without the SSE2 and AVX2 paths"
(cd build/nosimd && run_ctest ctest -L unit --output-on-failure -j"$JOBS") || status=1
echo "== All tests (Release build)"
(cd build/release && run_ctest ctest --output-on-failure -j"$JOBS") || status=1
exit $status
