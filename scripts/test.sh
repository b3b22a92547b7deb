#!/usr/bin/env bash
# Installs what is missing (what the build needs and the tools only the tests use), builds,
# and runs the whole test suite twice: once optimised, once with AddressSanitizer and
# UndefinedBehaviorSanitizer (any report fails the run); between the two the Python module's
# tests (pytest); then each fuzzing harness for 30 s.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/install-test-deps.sh
jobs=$(nproc)

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release -j"$jobs"
(cd build/release && ctest --output-on-failure -j"$jobs")

# The Python module: installed with pip (as the README shows) into a scratch folder, from a
# build of its own (position-independent code), then its tests with Debian's interpreter
# against the program just built.
python_target=$(mktemp -d)
trap 'rm -rf "$python_target"' EXIT
TIVRA_CMAKE_BUILD_DIR="$PWD/build/python" TIVRA_BUILD_JOBS="$jobs" \
  /usr/bin/python3 -m pip install --quiet --root-user-action=ignore --no-build-isolation --no-index --target "$python_target" ./python
TIVRA_BINARY="$PWD/build/release/Tivra" PYTHONPATH="$python_target" \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider python/tests

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIVRA_SANITIZE=ON
cmake --build build/asan -j"$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
(cd build/asan && ctest --output-on-failure -j"$jobs")

# Every fuzzing harness for 30 seconds on its seed corpus, without a finding.
bash scripts/fuzz.sh 30
