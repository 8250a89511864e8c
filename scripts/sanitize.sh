#!/usr/bin/env bash
# Runs the tests under the sanitizers: every test but the exhaustive decoder walk under
# AddressSanitizer + UndefinedBehaviorSanitizer, and the tests of the worker, its
# notifications and the hand-over between passes under ThreadSanitizer.
# usage: scripts/sanitize.sh [asan|tsan]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
PRESETS=("$@")
[ ${#PRESETS[@]} -gt 0 ] || PRESETS=(asan tsan)

# The job, the batch front end (which runs the job's workers) and the dialog
# are the only code with more than one thread: their tests carry the CTest
# label "threads" (tests/CMakeLists.txt, tests/ui/CMakeLists.txt).

for preset in "${PRESETS[@]}"; do
  start=$(date +%s)
  scripts/setup.sh "$preset"
  case "$preset" in
    asan) ctest --preset asan -j2 -LE exhaustive ;;
    tsan) ctest --preset tsan -j2 -LE exhaustive -L threads ;;
    *) echo "unknown preset: $preset" >&2; exit 2 ;;
  esac
  echo "sanitize.sh: $preset took $(( $(date +%s) - start )) s" >&2
done
