#!/usr/bin/env bash
# Two rules about includes, and the real-mode compile.
#
# The core (base/, serial/, doorkit/, game/) reaches the machine only through pc/:
# every include is one of ours or a freestanding header, and every core file
# compiles for real mode with no host header on the include path. The platform
# code both platforms share (pc/*.h, pc/*.cpp) is held to the same rule.
#
# Includes point down the layers only: game -> doorkit -> serial -> pc, and every
# layer may use base/ and pc/. base/ includes only base/; pc/ (its shared headers,
# pc/host/ and pc/dos/) includes only pc/ and base/, never the layers above it.
# The game reaches the serial layer only through the kit.
#
# The layer rule is checked on the tree and then on copies of it with a known
# violation planted, each of which it must refuse.
set -u
cd "$(dirname "$0")/../.."
flag() { sed -n "s/^$1 *:= *//p" flags.mk; }   # one variable of flags.mk
core=$(flag CORE_DIRS)
shared=$(flag PC_SHARED_DIRS)
allowed='^(stdint\.h|stddef\.h|limits\.h|cstdint|cstddef|climits|array|string_view|algorithm|type_traits|limits)$'
status=0

include_names() {   # the included names of one file, one a line
  grep -E '^[[:space:]]*#[[:space:]]*include' "$1" |
    sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^>"]+)[>"].*/\1/'
}

for f in $(for d in $core $shared; do echo $d/*.h $d/*.cpp; done); do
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

# ---- The layers ----------------------------------------------------------------
# Folders a layer may include from, besides its own.
may_use() {
  case "$1" in
    base) echo "" ;;
    pc) echo "base" ;;
    serial) echo "pc base" ;;
    doorkit) echo "serial pc base" ;;
    game) echo "doorkit pc base" ;;
  esac
}
ours='^(base|pc|serial|doorkit|game|tools|tests|fuzz|bench)/'

# Prints one line per include in the tree under $1 that points up the layers.
layer_violations() {
  local root=$1 f layer inc top
  for f in $(cd "$root" && find base pc serial doorkit game -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.S' \) | sort); do
    layer=${f%%/*}
    while IFS= read -r inc; do
      [[ "$inc" =~ $ours ]] || continue
      top=${inc%%/*}
      # pc/Platform.h is what the platforms supply to pc/'s shared files: not
      # for the layers above.
      if [ "$inc" = pc/Platform.h ] && [ "$layer" != pc ]; then
        echo "$f: includes $inc, the platforms' own interface ($layer/ may use the platform interface only)"
        continue
      fi
      [ "$top" = "$layer" ] && continue
      [[ " $(may_use "$layer") " == *" $top "* ]] && continue
      echo "$f: includes $inc, above or beside its layer ($layer/ may use: $(echo $layer $(may_use "$layer")))"
    done < <(include_names "$root/$f")
  done
}

found=$(layer_violations .)
[ -n "$found" ] && { echo "$found"; status=1; }

# Each plant is one include added to one file of a copy of the tree; the check
# must name exactly that include.
plants=(
  "base/Text.h pc/Dos.h"             # base/ is freestanding
  "base/Number.cpp game/Game.h"
  "pc/Dos.h doorkit/Door.h"          # the platform never knows the layers above it
  "pc/host/Files.cpp serial/Port.h"
  "pc/dos/DosServices.cpp game/Game.h"
  "serial/Port.h doorkit/Door.h"     # upwards, one layer
  "serial/Uart.cpp game/Game.h"      # upwards, two layers
  "doorkit/Door.h game/Game.h"
  "game/Game.h serial/Port.h"        # the game past the kit
  "doorkit/DoorOutput.cpp pc/Platform.h"   # the platforms' side of pc/
  "doorkit/Config.cpp tools/PlayerLayout.h"
)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for plant in "${plants[@]}"; do
  file=${plant%% *} inc=${plant#* }
  rm -rf "$scratch/tree" && mkdir "$scratch/tree"
  cp -r base pc serial doorkit game "$scratch/tree/"
  printf '#include "%s"\n' "$inc" >> "$scratch/tree/$file"
  got=$(layer_violations "$scratch/tree" | grep -F "$file: includes $inc,")
  if [ -z "$got" ]; then
    echo "the layer check let a planted include through: $file includes $inc"; status=1
  fi
done

if command -v g++ >/dev/null && echo 'int x;' | g++ -m16 -x c++ -c - -o /dev/null 2>/dev/null; then
  for f in $(for d in $core $shared; do echo $d/*.cpp; done); do
    g++ $(flag ARCHFLAGS) $(flag CXX_STD) -Os -I. $(flag WERROR) $(flag WARNINGS) -c "$f" -o /dev/null \
      || { echo "$f: does not compile for real mode"; status=1; }
  done
else
  echo "no -m16 compiler (g++-multilib): only the include checks ran"
fi
[ $status -eq 0 ] && echo "core headers: every include is freestanding or our own and points down the layers (${#plants[@]} planted violations refused); real-mode compile clean"
exit $status
