#!/usr/bin/env bash
# Installs what is needed, builds kestrin in release form and runs the service
# in the foreground from build/release/src/app (its program folder).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup-debian.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRIN_TESTS=OFF
cmake --build build/release -j "${JOBS:-$(nproc)}"
exec build/release/src/app/kestrin "$@"
