#!/usr/bin/env bash
# Builds everything and runs every test, headless; then the tests of the threaded parts
# (streaming core, player, encoders) once more under ThreadSanitizer, in build-tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
# Warnings fail the build here, as in CI.
bash scripts/build.sh -DTESVANO_WERROR=ON
export QT_QPA_PLATFORM=offscreen
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 600)

# The ThreadSanitizer tree builds only those tests (target tesvano_tsan_tests, label
# tsan), and runs every one of them.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESVANO_TSAN=ON >/dev/null
cmake --build build-tsan --parallel "$(nproc)" --target tesvano_tsan_tests
export TSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/tsan.supp halt_on_error=1 second_deadlock_stack=1"
cd build-tsan
ctest --output-on-failure --parallel "$(nproc)" --timeout 600 -L tsan
