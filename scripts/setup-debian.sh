#!/usr/bin/env bash
# Installs every Debian package that kestrin's build and tests need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libbz2-dev bzip2 libssl-dev openssl libxml2-dev libxml2-utils
  clang libclang-rt-dev clang-format clang-tidy
  # capture: client headers and libraries, and the engines the tests start
  libmariadb-dev libmariadb3 mariadb-server mariadb-client
  unixodbc unixodbc-dev libsqliteodbc sqlite3 tdsodbc
  libfbclient2 firebird3.0-server-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi
