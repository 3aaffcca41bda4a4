#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints the folder-to-folder include edges of the sources, one "from -> to (count)" per line,
# sorted. Every source folder is one library (its CMakeLists.txt); a folder may include only
# from the folders its library links, directly or through them.
# With --check, fails on an include from a folder its library does not link (a back edge, or a
# dependency CMake does not know of) and on a cycle between the libraries.
set -euo pipefail
cd "$(dirname "$0")/.."

# The library folders: every folder with a CMakeLists.txt that makes a zm_folder_library.
folders=$(find . \( -path './build*' -o -path './.git' \) -prune -o -name CMakeLists.txt -print |
  xargs grep -l 'zm_folder_library(' | grep -v '^\./CMakeLists.txt$' | sed -e 's|^\./||' -e 's|/CMakeLists.txt$||' | sort)
# zm_calendar_widgets <-> calendar/widgets
lib_of() { echo "zm_$(echo "$1" | tr '/' '_')"; }
folder_of() {
  local f
  for f in $folders; do [ "$(lib_of "$f")" = "$1" ] && { echo "$f"; return; }; done
}
# The zm_ libraries a folder's library links directly.
direct_deps() {
  tr '\n' ' ' <"$1/CMakeLists.txt" | grep -o 'target_link_libraries([^)]*)' |
    grep -o 'zm_[a-z_]*' | grep -vx "$(lib_of "$1")" | sort -u || true
}

# "from -> to" for every include of a header of another library folder, where a header's
# folder is the deepest library folder above it.
edges=$(for f in $folders; do
  for src in "$f"/*.cpp "$f"/*.h; do
    [ -e "$src" ] || continue
    { grep -ho '^#include "[a-z][a-z/]*/[A-Za-z0-9_]*\.h"' "$src" || true; } | sed -e 's|#include "||' -e 's|"$||' -e "s|^|$f |"
  done
done | awk -v folders="$folders" '
  BEGIN { n = split(folders, fs, /[ \n]+/) }
  {
    best = ""
    for (i = 1; i <= n; i++)
      if (fs[i] != "" && index($2, fs[i] "/") == 1 && length(fs[i]) > length(best)) best = fs[i]
    if (best != "" && best != $1) print $1 " -> " best
  }' | sort | uniq -c | awk '{printf "%s %s %s (%d)\n", $2, $3, $4, $1}')
printf '%s\n' "$edges"

[ "${1:-}" = --check ] || exit 0

status=0
# Everything a folder's library links, through the libraries it links.
declare -A closure
for f in $folders; do
  seen=" " todo=$(direct_deps "$f")
  while [ -n "$todo" ]; do
    next=""
    for lib in $todo; do
      case "$seen" in *" $lib "*) continue ;; esac
      seen="$seen$lib "
      dep=$(folder_of "$lib")
      [ -n "$dep" ] || continue
      [ "$dep" = "$f" ] && { echo "library cycle: $f links itself through $lib" >&2; status=1; continue; }
      next="$next $(direct_deps "$dep")"
    done
    todo=$next
  done
  closure[$f]=$seen
done
while read -r from _ to _; do
  [ -n "$from" ] || continue
  case "${closure[$from]}" in
    *" $(lib_of "$to") "*) ;;
    *) echo "$from includes from $to, which its library $(lib_of "$from") does not link" >&2; status=1 ;;
  esac
done <<<"$edges"
[ $status -eq 0 ] && echo "include graph: every include follows the library links" >&2
exit $status
