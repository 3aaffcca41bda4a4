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

# "from -> to" for every include of a header of another library folder. A file belongs to the
# deepest library folder above it (input/helper/ is input's), and so does a header; includes
# are read in every spelling the compiler takes: "a/b.h" or <a/b.h>, spaces around the #,
# paths relative to the including file ("../a/b.h") and paths with . or .. inside them.
deepest() {
  awk -v folders="$folders" '
    BEGIN { n = split(folders, fs, /[ \n]+/) }
    {
      best = ""
      for (i = 1; i <= n; i++)
        if (fs[i] != "" && index($2, fs[i] "/") == 1 && length(fs[i]) > length(best)) best = fs[i]
      print $1, best, $3
    }'
}
edges=$(find . \( -path './build*' -o -path './.git' -o -path './tests' -o -path './bench' -o -path './tools' -o -path './fuzz' \) -prune -o \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print |
  sed 's|^\./||' | while read -r src; do
    { grep -hE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"][^>"]+[>"]' "$src" || true; } |
      sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/' |
      while read -r inc; do
        case "$inc" in
          ../* | ./*) inc=$(realpath -m --relative-to=. "$(dirname "$src")/$inc") ;;
          # A path with . or .. inside ("core/../app/a.h") is found from the project root.
          */./* | */../*) inc=$(realpath -m --relative-to=. "$inc") ;;
        esac
        echo "x $src $inc"
      done
  done | awk '{ print $1, $2, $3 }' | deepest | awk '{ print "x", $3, $2 }' | deepest |
  awk '$2 != "" && $3 != "" && $2 != $3 { print $3 " -> " $2 }' | sort | uniq -c | awk '{printf "%s %s %s (%d)\n", $2, $3, $4, $1}')
printf '%s\n' "$edges"

[ "${1:-}" = --check ] || exit 0

status=0
# The layers, bottom up: a library links only libraries of lower layers, so no edge can point
# back up (packs -> ui, say, though CMake would allow it once linked). Only the widgets folders
# and app link Qt Widgets; the others are display-free.
declare -A layer=(
  [core]=0
  [ui]=1 [packs]=1 [sound]=1 [login]=1
  [input]=2 [scene]=2 [appearance]=2 [calendar]=2
  [ui/widgets]=3
  [appearance/widgets]=4 [calendar/widgets]=4
  [app]=5
)
for f in $folders; do
  if [ -z "${layer[$f]:-}" ]; then
    echo "$f has no layer: add it to the layers in $0" >&2; status=1; continue
  fi
  for lib in $(direct_deps "$f"); do
    dep=$(folder_of "$lib")
    [ -n "$dep" ] && [ -n "${layer[$dep]:-}" ] || continue
    if [ "${layer[$dep]}" -ge "${layer[$f]}" ]; then
      echo "$f (layer ${layer[$f]}) links $dep (layer ${layer[$dep]}): a library links only lower layers" >&2; status=1
    fi
  done
  case "$f" in
    */widgets | app) ;;
    *) if tr '\n' ' ' <"$f/CMakeLists.txt" | grep -o 'target_link_libraries([^)]*)' | grep -q 'Qt6::Widgets'; then
         echo "$f links Qt Widgets: only the widgets folders and app may" >&2; status=1
       fi ;;
  esac
done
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
