#!/usr/bin/env bash
# scripts/sanitizer-options.sh: the options scripts/test.sh gives the
# sanitized suites are read as meant by AddressSanitizer, LeakSanitizer and
# ThreadSanitizer wherever the clone sits, its folder's name holding spaces
# or colons; a suppressions file that is not there fails the run.
#   sanitizer_options_test.sh SOURCE_DIR
set -uo pipefail
src=$1
# shellcheck source=tests/setup/checks.sh
source "$(dirname "$0")/checks.sh" sanitizer-options

# A program with nothing to find: it ends well only if its sanitizer took
# the options and read every suppressions file they name.
for kind in address,undefined thread; do
  c++ -fsanitize="$kind" -x c++ -o "$base/${kind%%,*}" - <<<'int main() { return 0; }' ||
    { echo "FAIL: cannot build with -fsanitize=$kind" >&2; exit 1; }
done

# Runs both programs with the options for a clone at $1: "ok" or "failed"
# for each.
run() {
  (
    root=$1
    # shellcheck source=scripts/sanitizer-options.sh
    source "$src/scripts/sanitizer-options.sh"
    for p in address thread; do
      if "$base/$p"; then echo -n "ok "; else echo -n "failed "; fi
    done
  )
}

# name | folder the clone is in | its suppressions files there | outcomes
cases=(
  "plain|clone|yes|ok ok "
  "space|my clone|yes|ok ok "
  "colon|clone:2|yes|ok ok "
  "both|my projects: clone|yes|ok ok "
  "no suppressions|other clone|no|failed failed "
)
for c in "${cases[@]}"; do
  IFS='|' read -r name folder supp want <<<"$c"
  clone=$base/$folder
  mkdir -p "$clone/tests"
  [[ $supp == no ]] || cp "$src/tests/asan.supp" "$src/tests/lsan.supp" "$src/tests/tsan.supp" "$clone/tests/"
  : >"$base/log"
  got=$(run "$clone" 2>>"$base/log")
  [[ $got == "$want" ]] || fail "$name: $got, not $want: $(cat "$base/log")"
done

# A double quote cannot be carried: said, and nothing is run.
got=$(run "$base/a \"quoted\" clone" 2>&1)
[[ $got == *"double quote"* ]] || fail "quote: not refused: $got"

finish
