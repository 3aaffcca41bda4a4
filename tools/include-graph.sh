#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the folder-to-folder include edges of the sources, one "from -> to (count)" per
# line, sorted. With --check, fails when a subsystem folder includes from app/ (the
# controller depends on the subsystems, never the other way round).
set -euo pipefail
cd "$(dirname "$0")/.."
folders="app core input scene packs appearance calendar login ui sound tools"
edges=$(for from in $folders; do
  [ -d "$from" ] || continue
  grep -ho '#include "[a-z]*/' -r "$from" --include='*.cpp' --include='*.h' 2>/dev/null |
    sed -e 's|#include "||' -e 's|/$||' | while read -r to; do
      [ "$to" != "$from" ] && echo "$from -> $to"
    done
done | sort | uniq -c | awk '{printf "%s %s %s (%d)\n", $2, $3, $4, $1}')
printf '%s\n' "$edges"
if [ "${1:-}" = --check ]; then
  back=$(printf '%s\n' "$edges" | awk '$3 == "app" && $1 != "tools"' || true)
  if [ -n "$back" ]; then
    echo "subsystem folders that include from app/:" >&2
    printf '%s\n' "$back" >&2
    exit 1
  fi
fi
