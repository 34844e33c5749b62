// libFuzzer target for the local ANSI interpreter: what a caller types in the chat
// and what the game sends both reach it. The first byte splits the rest into two
// writes, so sequences cut between texts are covered too. The cursor must stay in
// the window and the kept sequence within its 255 characters.
//   clang++-14 -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -I. fuzz/FuzzAnsi.cpp
//       (with the core and pc/host objects, as fuzz/build.sh links them)
#include <cstdio>
#include <cstdlib>
#include "doorkit/Ansi.h"
#include "pc/Screen.h"
#include "pc/host/VirtualPc.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VpcReset(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    AnsiState = AnsiStateRecord();
    ScrWindow(1, 1, 80, 24);
    ScrSetAttr(7);
    ScrClear();
    size_t split = 1 + (size > 1 ? data[0] % (size - 1) : 0);
    const char* text = reinterpret_cast<const char*>(data);
    AnsiWriteLocal(text + 1, (int)(split - 1));
    AnsiWriteLocal(text + split, (int)(size - split));
    if (ScrWhereX() < 1 || ScrWhereX() > 80 || ScrWhereY() < 1 || ScrWhereY() > 24) {
        std::fprintf(stderr, "cursor left the window: %d,%d\n", ScrWhereX(), ScrWhereY());
        std::abort();
    }
    if (AnsiState.Sequence.Len > 255) std::abort();
    return 0;
}
