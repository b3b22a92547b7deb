#!/usr/bin/env bash
# Installs, as root on Debian, the tools only the tests use (not needed to build or run the
# program). One Debian package per line below; each is installed only when it is missing.
# Does nothing when everything is present.
set -euo pipefail

packages=(
  chromium          # the browser the report pages are checked in
  chromium-driver   # lets the check drive it (chromedriver)
  python3-selenium  # the check's browser automation
  tabix             # bgzip, for BGZF-compressed test input
  gzip              # gzip-compressed test input
  bedtools          # bedtools getfasta, which reads the BED file of a run back
  clang             # builds the fuzzing harnesses (scripts/fuzz.sh)
  libclang-rt-14-dev  # libFuzzer and the sanitizers' runtimes for clang
  zlib1g-dev        # the FASTA harness compresses its inputs
  snakemake         # the workflow test runs workflow/Snakefile
  samtools          # samtools faidx writes the .fai index a shard scan seeks through
  python3-pytest    # runs the Python module's tests (python/tests)
)

need=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "install-test-deps: missing packages (${need[*]}); run this script as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${need[@]}"
