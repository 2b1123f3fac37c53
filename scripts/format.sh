#!/usr/bin/env bash
# Formats the C++ sources of the tree (src, tools, tests, bench, fuzz), new files not yet added
# to git included, with clang-format-14 and the style in .clang-format.
#   scripts/format.sh            rewrites every file that differs from the style
#   scripts/format.sh --check    changes nothing; lists the files that differ and fails if any do
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
check=false
case "${1:-}" in
  --check) check=true ;;
  '') ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac
command -v clang-format-14 >/dev/null || { echo "format.sh: clang-format-14 is missing (scripts/setup.sh installs it)" >&2; exit 2; }

mapfile -t files < <(git ls-files --cached --others --exclude-standard -- 'src/*.cpp' 'src/*.h' 'tools/*.cpp' 'tools/*.h' 'tests/*.cpp' 'tests/*.h' \
                                     'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h')
if ! $check; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 clang-format-14 -i --style=file
  exit 0
fi

differ=$(mktemp)
trap 'rm -f "$differ"' EXIT
# One clang-format per file: it writes the formatted text, which must equal the file.
printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -I{} sh -c \
  'clang-format-14 --style=file "$1" | cmp -s - "$1" || echo "$1"' sh {} >"$differ"
if [ -s "$differ" ]; then
  echo "format.sh: these files differ from .clang-format (scripts/format.sh rewrites them):" >&2
  sort "$differ" | sed 's/^/  /' >&2
  exit 1
fi
echo "format.sh: ${#files[@]} files match .clang-format"
