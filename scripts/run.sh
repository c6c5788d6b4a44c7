#!/usr/bin/env bash
# Installs what is missing, builds the program, and starts ombrixw.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# Only the program's target is built, so the test settings of the tree stay as scripts/test.sh
# left them (or as their defaults on a fresh clone).
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target ombrixw --parallel "$(nproc)"
exec "$root/build/src/ombrixw/ombrixw" "$@"
