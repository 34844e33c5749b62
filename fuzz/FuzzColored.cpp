// libFuzzer target for the colour-code writers and StripColorCodes. The first byte
// picks the writer (WriteLineColored, WriteColored, LocalWriteLineColored,
// LocalWriteColored) and the rest is the text, cut to 255 characters as a text is.
// On a local call every piece lands on the local screen, so for a text of printable
// characters the screen must show exactly the text without its codes, each character
// in the colour the last code before it chose (light grey before any), and
// StripColorCodes must give the same characters. The local writers are only ever given
// texts whose backticks all start a colour code; other texts there are only run for
// the sanitizers.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "pc/host/VirtualPc.h"
#include "pc/Screen.h"
#include "doorkit/Door.h"
#include "doorkit/DoorState.h"
#include "game/Game.h"

namespace {
int CodeColour(char c) {
    static const char codes[] = "1234567890!@#$%";
    static const int colours[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    for (int i = 0; i < 15; ++i)
        if (codes[i] == c) return colours[i];
    return -1;
}

[[noreturn]] void Broken(const std::string& what, const std::string& text) {
    std::fprintf(stderr, "colour writer: %s (text of %zu bytes)\n", what.c_str(), text.size());
    std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VpcReset(true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    int writer = data[0] % 4;
    std::string text((const char*)data + 1, size - 1 > 255 ? 255 : size - 1);
    Str s(text.c_str());
    s.Len = 0;
    for (char c : text) s.Append(c);

    // The model: what is left of the text, and the colour of each character.
    std::string plain;
    std::vector<int> colour;
    bool printable = true, wellFormed = true;
    int fg = 7;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '`') {
            if (i + 1 < text.size()) {
                int c = CodeColour(text[i + 1]);
                if (c > 0) fg = c; else wellFormed = false;
                ++i;
            } else {
                wellFormed = false;
            }
            continue;
        }
        unsigned char b = (unsigned char)text[i];
        if (b < 32 || b > 126) printable = false;
        plain += text[i];
        colour.push_back(fg);
    }

    Str stripped = StripColorCodes(s);
    if (std::string(stripped.Data, stripped.Len) != plain) Broken("StripColorCodes differs from the rule", text);

    DoorState = DoorStateRecord();
    DoorState.LocalMode = true;
    DoorState.LocalColor = true;
    DoorState.LocalForeground = 7;
    DoorState.CurrentForeground = 7;
    ScrWindow(1, 1, 80, 24);
    ScrSetAttr(7);
    ScrClear();
    switch (writer) {
    case 0: WriteLineColored(s); break;
    case 1: WriteColored(s); break;
    case 2: LocalWriteLineColored(s); break;
    default: LocalWriteColored(s); break;
    }
    if (!printable || (writer >= 2 && !wellFormed)) return 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        int x = 1 + (int)(i % 80), y = 1 + (int)(i / 80);
        if (VpcCharAt(x, y) != (uint8_t)plain[i]) Broken("the screen lacks character " + std::to_string(i), text);
        if ((VpcAttrAt(x, y) & 0x0F) != colour[i])
            Broken("character " + std::to_string(i) + " is in colour " + std::to_string(VpcAttrAt(x, y) & 0x0F) +
                   ", not " + std::to_string(colour[i]), text);
    }
    // Nothing beyond the text: the next cell stays blank.
    int n = (int)plain.size();
    if (n < 80 * 24 && VpcCharAt(1 + n % 80, 1 + n / 80) != ' ') Broken("more than the text on the screen", text);
    bool lineEnd = writer == 0 || writer == 2;
    int wantX = lineEnd ? 1 : 1 + n % 80, wantY = 1 + n / 80 + (lineEnd ? 1 : 0);
    if (ScrWhereX() != wantX || ScrWhereY() != wantY)
        Broken("cursor at " + std::to_string(ScrWhereX()) + "," + std::to_string(ScrWhereY()) + ", not " +
               std::to_string(wantX) + "," + std::to_string(wantY), text);
    return 0;
}
