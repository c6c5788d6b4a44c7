#!/usr/bin/env bash
# Installs what is missing, builds, and starts ombrixw.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DOMBRIX_TESTS=OFF
exec "$root/build/src/ombrixw/ombrixw" "$@"
