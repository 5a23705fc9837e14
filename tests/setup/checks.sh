# shellcheck shell=bash
# Sourced by the set-up tests, with what they test as $1: a scratch folder,
# $base, removed at the exit, and failures counted by fail() and reported
# by finish().
#   source checks.sh NAME
base=$(mktemp -d "${TMPDIR:-/tmp}/ondrelle-$1-test-XXXXXX")
trap 'rm -rf "$base"' EXIT
checked=$1
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
finish() {
  ((failures == 0)) && echo "$checked: all passed"
  exit $((failures > 0))
}
