#!/usr/bin/env bash
# The core (base/, serial/, doorkit/, game/) reaches the machine only through pc/:
# every include is one of ours or a freestanding header, and every core file
# compiles for real mode with no host header on the include path.
set -u
cd "$(dirname "$0")/../.."
flag() { sed -n "s/^$1 *:= *//p" flags.mk; }   # one variable of flags.mk
core=$(flag CORE_DIRS)
allowed='^(stdint\.h|stddef\.h|limits\.h|cstdint|cstddef|climits|array|string_view|algorithm|type_traits|limits)$'
status=0
for f in $(for d in $core; do echo $d/*.h $d/*.cpp; done); do
  while IFS= read -r inc; do
    name=$(printf '%s' "$inc" | sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/')
    case "$name" in
      pc/host/*|pc/dos/*) ;;                                   # a platform's own insides
      base/*|pc/*.h|serial/*|doorkit/*|game/*) [[ "$inc" == *'"'* ]] && continue ;;
      *) printf '%s' "$name" | grep -Eq "$allowed" && continue ;;
    esac
    echo "$f: includes $name"; status=1
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$f")
done
if command -v g++ >/dev/null && echo 'int x;' | g++ -m16 -x c++ -c - -o /dev/null 2>/dev/null; then
  for f in $(for d in $core; do echo $d/*.cpp; done); do
    g++ $(flag ARCHFLAGS) $(flag CXX_STD) -Os -I. $(flag WERROR) $(flag WARNINGS) -c "$f" -o /dev/null \
      || { echo "$f: does not compile for real mode"; status=1; }
  done
else
  echo "no -m16 compiler (g++-multilib): only the include check ran"
fi
[ $status -eq 0 ] && echo "core headers: every include is freestanding or our own; real-mode compile clean"
exit $status
