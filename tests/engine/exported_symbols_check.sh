#!/bin/sh
# Usage: exported_symbols_check.sh dovekC.h libdovekC.so
# The shared engine exports every function that the flat interface header declares, and no
# other symbol whose name begins with Dovek.
set -eu
header=$1
library=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Declarations may span lines: read the header as one line.
tr '\n' ' ' < "$header" | grep -o 'DOVEKC_API[^;(]*(' | grep -o 'Dovek[A-Za-z0-9_]*($' |
  tr -d '(' | sort -u > "$work/declared"
nm -D --defined-only "$library" | awk '{print $NF}' | grep '^Dovek' | sort -u \
  > "$work/exported" || true

declared=$(wc -l < "$work/declared")
if [ "$declared" -eq 0 ]; then
  echo "no function declarations found in $header" >&2
  exit 1
fi
status=0
missing=$(comm -23 "$work/declared" "$work/exported")
extra=$(comm -13 "$work/declared" "$work/exported")
if [ -n "$missing" ]; then
  echo "declared in the header but not exported:" >&2
  echo "$missing" >&2
  status=1
fi
if [ -n "$extra" ]; then
  echo "exported but not declared in the header:" >&2
  echo "$extra" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "all $declared functions of the header are exported, and nothing else"
exit "$status"
