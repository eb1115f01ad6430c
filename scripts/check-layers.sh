#!/usr/bin/env bash
# Holds the tree to the layers of the README's "Layout" section: every #include of a folder of src/
# names its own folder or one below it in the order the README gives (the line that starts with
# "common <"); nothing outside src/data includes the data layer's own headers (session.h and the
# engines' folders sqlite/ and postgresql/); tools/, bench/ and tests/ include the folders of src/,
# their own headers, tests/support and the demonstration office (agencydb/demodata.h), nothing else
# of the tree. Prints each include that breaks a rule and exits 1; exits 0 when none does.
#   scripts/check-layers.sh [ROOT]   (default: the tree this script is in)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

order=$(grep -m1 -E '^[[:space:]]*common <' README.md || true)
if [ -z "$order" ]; then
  echo "README.md states no order of the folders (a line \"common < data < ...\")" >&2
  exit 1
fi

# Each folder's rank: its place among the signs "<" of the order line; folders between the same
# signs share a rank and include none of each other.
declare -A rank
level=0
IFS='<' read -ra groups <<<"$order"
for group in "${groups[@]}"; do
  IFS=',' read -ra names <<<"$group"
  for name in "${names[@]}"; do
    name=$(echo "$name" | tr -d '[:space:].')
    [ -n "$name" ] && rank[$name]=$level
  done
  level=$((level + 1))
done

faults=0
fault() {
  echo "$1: $2" >&2
  faults=$((faults + 1))
}

for dir in src/*/; do
  folder=$(basename "$dir")
  [ -n "${rank[$folder]+set}" ] || fault "src/$folder" "a folder that the README's order does not place"
done

# The data layer's own headers, which only src/data includes.
private='^data/(session\.h|sqlite/|postgresql/)'

# Every include: file, line, its bracket (" or <) and what it names.
include='^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*(["<])([^">]+)'
while IFS= read -r hit; do
  [[ $hit =~ $include ]] || continue
  file=${BASH_REMATCH[1]}
  where="$file:${BASH_REMATCH[2]}"
  quoted=${BASH_REMATCH[3]}
  target=${BASH_REMATCH[4]}
  if [[ $target == ../* || $target == */../* ]]; then
    fault "$where" "includes $target through a parent folder; name it from src/ instead"
    continue
  fi
  [[ $target == */* ]] || continue # a header beside the file (or a system header)
  top=${target%%/*}
  case $file in
  src/*)
    folder=${file#src/}
    folder=${folder%%/*}
    if [ -z "${rank[$top]+set}" ]; then
      # Not a folder of src/: a system or library header in angle brackets is fine; a project
      # header in quotes is not.
      [ "$quoted" = '"' ] && fault "$where" "includes $target, which is no folder of src/"
      continue
    fi
    if [[ $target =~ $private && $folder != data ]]; then
      fault "$where" "includes $target, which only src/data includes"
    elif [ "$top" != "$folder" ] && [ -n "${rank[$folder]+set}" ] && ((rank[$top] >= rank[$folder])); then
      fault "$where" "includes $target: $top is not below $folder in the README's order"
    fi
    ;;
  *)
    if [ -n "${rank[$top]+set}" ]; then
      [[ $target =~ $private ]] && fault "$where" "includes $target, which only src/data includes"
    elif [ "$target" = agencydb/demodata.h ] || [[ $file == tools/* && $top == agencydb ]] ||
      [[ $file == tests/* && $top == support ]]; then
      :
    elif [ "$quoted" = '"' ]; then
      fault "$where" "includes $target, which is neither a folder of src/ nor its own support"
    fi
    ;;
  esac
done < <(grep -rnE --include='*.h' --include='*.cpp' '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' src tools bench tests || true)

if ((faults > 0)); then
  echo "$faults include(s) break the layers of README.md's \"Layout\" section" >&2
  exit 1
fi
echo "layers hold: $(grep -rlE --include='*.h' --include='*.cpp' '#[[:space:]]*include' src tools bench tests | wc -l) files checked against: $(echo "$order" | sed -E 's/^[[:space:]]+//')"
