#!/usr/bin/env bash
# The test suite under AddressSanitizer with UndefinedBehaviorSanitizer, and again under
# ThreadSanitizer, each in a build tree of its own. The smoke tests, which start the real program
# in an X server and close it, run in the plain build only; the user tests (keys, arguments,
# settings) run the sanitized program in the X server too.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=$root/scripts/sanitizers/asan.supp
export LSAN_OPTIONS=suppressions=$root/scripts/sanitizers/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
"$root/scripts/build.sh" "$root/build-asan" -DOMBRIX_TESTS=ON -DOMBRIX_SANITIZE=address,undefined
(cd "$root/build-asan" && ctest --output-on-failure --no-tests=error --timeout 900 -j "$jobs" -E 'smoke')

export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/scripts/sanitizers/tsan.supp
"$root/scripts/build.sh" "$root/build-tsan" -DOMBRIX_TESTS=ON -DOMBRIX_SANITIZE=thread
(cd "$root/build-tsan" && ctest --output-on-failure --no-tests=error --timeout 900 -j "$jobs" -E 'smoke')
