// libFuzzer target for the colour-code writers and StripColorCodes. The first byte
// picks the writer (WriteLineColored, WriteColored, LocalWriteLineColored,
// LocalWriteColored) and the rest is the text, cut to 255 characters as a text is.
// The call is remote, with the caller on an in-memory line. For a text of printable
// characters the local screen must show exactly the text without its codes, each
// character in the colour the last code before it chose (light grey before any); the
// caller, reading the colour sequences as an ANSI terminal does, must see the same
// characters in the same colours (the kit writers only); and StripColorCodes must give
// the same characters. The local writers are only ever given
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
#include "pc/host/Lines.h"
#include "serial/Port.h"
#include "serial/Uart.h"
#include "tests/support/RemoteCall.h"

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

// The caller's terminal: SGR sequences set the colour (ANSI colour order, 1 bright),
// every other byte is a character in the colour of the moment.
void CallerSees(const std::string& bytes, std::string& chars, std::vector<int>& colours) {
    static const int pcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    int fg = 7;
    bool bright = false;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = bytes.find('m', i);
            if (end == std::string::npos) Broken("an unfinished sequence sent", bytes);
            std::string params = bytes.substr(i + 2, end - i - 2);
            size_t at = 0;
            do {
                size_t semi = params.find(';', at);
                int n = std::atoi(params.substr(at, semi == std::string::npos ? std::string::npos : semi - at).c_str());
                if (n == 0) { fg = 7; bright = false; }
                else if (n == 1) bright = true;
                else if (n >= 30 && n <= 37) fg = pcColour[n - 30];
                at = semi == std::string::npos ? params.size() + 1 : semi + 1;
            } while (at <= params.size());
            i = end;
            continue;
        }
        chars += bytes[i];
        colours.push_back(fg + (bright ? 8 : 0));
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    VpcReset(true);
    FreshDoorState();
    OpenRemoteCall(CallDriver::Internal, 1, 38400);
    if (!PortLayer.PortOpened) { std::fprintf(stderr, "the caller's port did not open\n"); std::abort(); }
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

    DoorState.LocalColor = true;
    DoorState.LocalScreenOff = false;
    DoorState.AnsiLocalOutput = false;
    DoorState.LocalForeground = 7;
    DoorState.LocalBackground = 0;
    DoorState.CurrentForeground = 7;
    DoorState.CurrentBackground = 0;
    LineCallerTake();
    ScrWindow(1, 1, 80, 24);
    ScrSetAttr(7);
    ScrClear();
    switch (writer) {
    case 0: WriteLineColored(s); break;
    case 1: WriteColored(s); break;
    case 2: LocalWriteLineColored(s); break;
    default: LocalWriteColored(s); break;
    }
    PortFlushOutput();
    std::string sent = LineCallerTake();
    if (writer >= 2 && !sent.empty()) Broken("a local writer sent bytes to the caller", text);
    if (!printable || (writer >= 2 && !wellFormed)) return 0;
    if (writer < 2) {
        std::string chars;
        std::vector<int> seen;
        CallerSees(sent, chars, seen);
        std::string want = plain + (writer == 0 ? "\r\n" : "");
        if (chars != want) Broken("the caller was sent other characters", text);
        for (size_t i = 0; i < plain.size(); ++i)
            if (seen[i] != colour[i])
                Broken("the caller sees character " + std::to_string(i) + " in colour " + std::to_string(seen[i]) +
                       ", not " + std::to_string(colour[i]), text);
    }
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
