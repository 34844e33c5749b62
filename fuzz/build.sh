#!/bin/sh
# Builds one libFuzzer program per file reader of the door kit into the directory
# given as the argument: fuzz_config, fuzz_hostinfo, then one per BBS type of the
# kit's table as tools/bbsstub --list names them (clang 14, ASan and UBSan). The
# core and the virtual PC are compiled in directly. bbsstub is built there too.
set -eu
out=${1:?usage: fuzz/build.sh OUTPUT_DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)
CXX=${CXX:-clang++-14}
flag() { sed -n "s/^$1 *:= *//p" "$root/flags.mk"; }   # one variable of flags.mk
flags="$(flag CXX_STD) -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined -I$root"
objs="$out/obj"
rm -rf "$objs"
mkdir -p "$objs"

sources=$(for d in $(flag CORE_DIRS) $(flag PC_SHARED_DIRS) pc/host; do ls "$root/$d"/*.cpp; done | grep -v '/pc/host/Main.cpp$')
list=""
for src in $sources; do
    rel=${src#"$root"/}
    obj="$objs/$(echo "$rel" | tr '/' '_').o"
    "$CXX" $flags -fsanitize=fuzzer-no-link $(pkg-config --cflags ncursesw) -c "$src" -o "$obj" &
    list="$list $obj"
done
wait
# A failed compile leaves no object behind.
for obj in $list; do [ -f "$obj" ] || { echo "build failed: $obj" >&2; exit 1; }; done
ar rcs "$objs/korvel.a" $list

"$CXX" -std=c++17 -O1 -I"$root" "$root/tools/bbsstub.cpp" -o "$out/bbsstub"
readers="config hostinfo $("$out/bbsstub" --list | cut -d' ' -f1 | tr '\n' ' ')"
for kind in $readers; do
    "$CXX" $flags -fsanitize=fuzzer "-DFUZZ_KIND=\"$kind\"" "$root/fuzz/FuzzReader.cpp" \
        -Wl,--start-group "$objs/korvel.a" -Wl,--end-group $(pkg-config --libs ncursesw) \
        -o "$out/fuzz_$kind" &
done
wait
for kind in $readers; do
    [ -x "$out/fuzz_$kind" ] || { echo "link failed: fuzz_$kind" >&2; exit 1; }
done
# The module's own readers, one program per file, and the single-purpose targets.
for kind in info player square day list; do
    "$CXX" $flags -fsanitize=fuzzer "-DFUZZ_KIND=\"$kind\"" "$root/fuzz/FuzzGameFile.cpp" \
        -Wl,--start-group "$objs/korvel.a" -Wl,--end-group $(pkg-config --libs ncursesw) \
        -o "$out/fuzz_$kind" &
done
for target in ansi:FuzzAnsi colored:FuzzColored number:FuzzTypedNumber telnet:FuzzTelnet; do
    "$CXX" $flags -fsanitize=fuzzer "$root/fuzz/${target#*:}.cpp" \
        -Wl,--start-group "$objs/korvel.a" -Wl,--end-group $(pkg-config --libs ncursesw) \
        -o "$out/fuzz_${target%%:*}" &
done
wait
for kind in info player square day list ansi colored number telnet; do
    [ -x "$out/fuzz_$kind" ] || { echo "link failed: fuzz_$kind" >&2; exit 1; }
done
echo "fuzz targets in $out"
