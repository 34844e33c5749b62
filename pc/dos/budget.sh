#!/bin/sh
# The small model's limits, checked on the linked program (its .elf):
#   code segment   at most 64 KiB
#   data segment   at most 64 KiB: constants, data, zeroed data, heap and stack
#   memory at run time  under 128 KiB: the PSP, the code and the data segment
# A .COM holds code and data in its one segment, which starts with the PSP.
# Prints one line per budget; exit status 1 when one is over.
#   pc/dos/budget.sh PROGRAM.elf
set -eu
elf=${1:?usage: pc/dos/budget.sh PROGRAM.elf}
sym() { nm "$elf" | awk -v n="$1" '$3 == n { print $1 }'; }
paras=$(sym __code_paras)
top=$(sym __stack_top)
[ -n "$top" ] || { echo "budget: no __stack_top in $elf" >&2; exit 1; }
if [ -n "$paras" ]; then
    code=$((0x$paras * 16))
    data=$((0x$top))
    memory=$((256 + code + data))
else
    code=$((0x$top))
    data=$code
    memory=$code
fi
status=0
line() {   # NAME USED LIMIT
    printf '%-14s %6d bytes of %6d, %6d to spare\n' "$1" "$2" "$3" $(($3 - $2))
    [ "$2" -le "$3" ] || { echo "budget: $1 over its limit" >&2; status=1; }
}
line "code segment" "$code" 65536
line "data segment" "$data" 65536
line "memory" "$memory" 131071
exit $status
