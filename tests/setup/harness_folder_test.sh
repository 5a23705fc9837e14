#!/usr/bin/env bash
# The test harness's session folders: a path whose characters could change
# what the harness's commands do is refused before anything is made or
# started, a plain one is taken, and --remove takes only a fresh folder.
#   harness_folder_test.sh HARNESS
set -uo pipefail
harness=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
# shellcheck source=tests/setup/checks.sh
source "$(dirname "$0")/checks.sh" harness-folder

# Starts a session with nothing in it but the harness's watcher, owned by
# this script: owned by the subshell, it could be taken down before it is
# looked at.
up() { (cd "$1" && "$harness" up "$2" --display none --sound missing --owner $$ "${@:3}" 2>&1); }

# name | the folder as given | the working folder, under $base
refused=(
  "a quote|it's/session|quote"
  "an ampersand|a&b/session|ampersand"
  "a command substitution|\$(touch made)/session|substitution"
  "a colon|a:b/session|colon"
  "a space|a b/session|space"
  "a relative path from a folder with a space|session|with space"
)
for c in "${refused[@]}"; do
  IFS='|' read -r name dir cwd <<<"$c"
  mkdir -p "$base/$cwd"
  out=$(up "$base/$cwd" "$dir")
  status=$?
  [[ $status == 2 ]] || fail "$name: exit status $status, not 2: $out"
  grep -q 'not supported' <<<"$out" || fail "$name: no reason given: $out"
  [[ -z $(ls -A "$base/$cwd") ]] || fail "$name: made $(ls -A "$base/$cwd")"
done

# A plain folder, of every character allowed, is taken.
mkdir -p "$base/plain"
out=$(up "$base/plain" "p-1_2.3+4@5%6,7/session")
if [[ $? == 0 && -f $base/plain/p-1_2.3+4@5%6,7/session/env ]]; then
  "$harness" down "$base/plain/p-1_2.3+4@5%6,7/session" >/dev/null 2>&1 || fail "plain: down failed"
else
  fail "plain: refused: $out"
fi

# --remove would delete the folder with the session: one that holds files
# is refused, and keeps them.
mkdir -p "$base/full" && : >"$base/full/keep"
out=$(up "$base" full --remove)
[[ $? == 2 ]] || fail "--remove on a folder with files: taken: $out"
[[ -f $base/full/keep ]] || fail "--remove on a folder with files: its file is gone"
[[ -e $base/full/env ]] && fail "--remove on a folder with files: a session was made in it"

finish
