#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# Said outright, whatever an earlier configure of this tree left in its cache.
"$root/scripts/build.sh" "$root/build" -DOMBRIX_TESTS=ON -DOMBRIX_SANITIZE= -DOMBRIX_FUZZ=OFF
cd "$root/build"
# A tree that holds no test is a failure, not an empty success.
ctest --output-on-failure --no-tests=error --timeout 600 -j "$(nproc)"
