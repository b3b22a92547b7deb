#!/usr/bin/env bash
# Installs, as root on Debian, the programs only the tests use, when they are missing.
# One line per program: the command the tests run and the Debian package that provides it.
set -euo pipefail

need=()
command -v bgzip >/dev/null 2>&1 || need+=(tabix)
command -v gzip >/dev/null 2>&1 || need+=(gzip)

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
