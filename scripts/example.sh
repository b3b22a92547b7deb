#!/usr/bin/env bash
# Installs what is missing, builds the optimised program and runs it on the example data.
# The results land in example-output/ at the top of the repository.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh

cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release
cmake --build build/release --target Tivra -j"$(nproc)"

rm -rf example-output
mkdir example-output
cd example-output
echo
echo "Running: Tivra --report report ../example/sequences.fa ../example/Tivra.conf (in $root/example-output)"
status=0
"$root/build/release/Tivra" --report report ../example/sequences.fa ../example/Tivra.conf || status=$?
echo
if [ "$status" -eq 0 ]; then
  echo "Tivra finished. Results are in $root/example-output:"
else
  echo "Tivra stopped with exit status $status. What it wrote is in $root/example-output:"
fi
ls -1 "$root/example-output" | head -n 40
count=$(ls -1 "$root/example-output" | wc -l)
if [ "$count" -gt 40 ]; then echo "... ($count files)"; fi
if [ "$status" -eq 0 ]; then
  echo
  echo "The HTML report: file://$root/example-output/report/index.html (open it in any browser)"
fi
echo
echo "The program: $root/build/release/Tivra"
echo "To put it on PATH: cmake --install $root/build/release --component program   (to /usr/local/bin)"
exit "$status"
