# shellcheck shell=bash
# Sourced by scripts/test.sh with $root set to the clone: the sanitizers'
# options for the suites, with the suppressions in $root/tests. The
# sanitizers split their options at spaces and colons, so each path is in
# quotes: a clone may sit in a folder whose name holds either.
: "${root:?sanitizer-options.sh: set root to the clone first}"
if [[ $root == *\"* ]]; then
  echo "test.sh: the clone's path holds a double quote, which the sanitizers' options cannot carry: $root" >&2
  exit 1
fi
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=\"$root/tests/asan.supp\""
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=\"$root/tests/lsan.supp\":print_suppressions=0"
# Qt, libpulse and the other system libraries are not instrumented: their
# own accesses are invisible, and the memory functions they call are not
# checked either (ignore_noninstrumented_modules), so no suppressions are needed.
export TSAN_OPTIONS="suppressions=\"$root/tests/tsan.supp\":halt_on_error=1:second_deadlock_stack=1:ignore_noninstrumented_modules=1"
