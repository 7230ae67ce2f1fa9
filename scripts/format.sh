#!/usr/bin/env bash
# Formats every C++ file of the repository with clang-format and the
# repository's .clang-format, or with --check lists the files that differ
# and fails (CI runs the check).
#
#   scripts/format.sh           rewrite the files in place
#   scripts/format.sh --check   change nothing; status 1 when a file differs
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CHECK=0
case "${1:-}" in
  --check) CHECK=1 ;;
  "") ;;
  --help|-h) sed -n '2,7p' "$0"; exit 0 ;;
  *) echo "format.sh: unknown option '$1' (try --help)" >&2; exit 2 ;;
esac
FORMAT="${CLANG_FORMAT:-clang-format}"
command -v "$FORMAT" > /dev/null || { echo "format.sh: $FORMAT not found (setup.sh installs clang-format)" >&2; exit 1; }

cd "$ROOT"
mapfile -d '' FILES < <(git ls-files -z -- '*.cpp' '*.h' '*.cc' '*.hpp' '*.h.in')
if ((CHECK == 0)); then
  "$FORMAT" -i -- "${FILES[@]}"
  echo "format.sh: formatted ${#FILES[@]} files"
  exit 0
fi
differ=()
for file in "${FILES[@]}"; do
  if ! "$FORMAT" "$file" | cmp -s - "$file"; then differ+=("$file"); fi
done
if ((${#differ[@]})); then
  printf 'format.sh: %s is not formatted\n' "${differ[@]}" >&2
  echo "format.sh: ${#differ[@]} of ${#FILES[@]} files differ; run scripts/format.sh (or cmake --build build --target format)" >&2
  exit 1
fi
echo "format.sh: all ${#FILES[@]} files formatted"
