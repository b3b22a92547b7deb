#!/usr/bin/env bash
# Installs, as root on Debian, whatever the build and the tests need and is not there yet.
# Does nothing when everything is present.
set -euo pipefail

need=()
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v make >/dev/null 2>&1 || need+=(make)
command -v pkg-config >/dev/null 2>&1 || need+=(pkg-config)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -d /usr/src/googletest ] || [ -f /usr/lib/x86_64-linux-gnu/libgtest.a ] || [ -f /usr/lib/libgtest.a ] || need+=(googletest)
pkg-config --exists libRmath 2>/dev/null || need+=(r-mathlib)
pkg-config --exists htslib 2>/dev/null || need+=(libhts-dev)
# The Python module (python/, `pip install ./python`), for Debian's own interpreter /usr/bin/python3:
# its headers, pybind11, numpy and pandas for the hit tables, pip, setuptools and wheel to build
# and install the package without downloading anything.
for p in python3-dev pybind11-dev python3-numpy python3-pandas python3-pip python3-setuptools python3-wheel; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${need[*]}); run this script as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${need[@]}"
