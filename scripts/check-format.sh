#!/usr/bin/env bash
# Checks that every C++ file of the tree is as .clang-format lays it out,
# with Debian 12's clang-format (14): another version may lay the same code
# out differently. With --fix, formats them instead.
set -euo pipefail
cd "$(dirname "$0")/.."

fix=0
for opt in "$@"; do
  case $opt in
    --fix) fix=1 ;;
    *) echo "check-format: unknown option $opt (see the top of $0)" >&2; exit 2 ;;
  esac
done

tool=$(command -v clang-format-14 || command -v clang-format || true)
if [[ -z $tool ]] || ! "$tool" --version | grep -q 'version 14\.'; then
  echo "check-format: needs clang-format 14 (Debian 12's clang-format package)" >&2
  exit 2
fi

# A list that cannot be had, or an empty one, is a failure, not a pass.
list=$(git ls-files '*.cpp' '*.h')
mapfile -t files <<<"$list"
if [[ -z $list ]]; then
  echo "check-format: found no C++ files to check (it needs git and a git checkout)" >&2
  exit 2
fi
if ((fix)); then
  "$tool" -i "${files[@]}"
  exit 0
fi
if ! "$tool" --dry-run --Werror "${files[@]}"; then
  echo "check-format: the files above are not formatted; scripts/check-format.sh --fix formats them" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted as .clang-format says"
