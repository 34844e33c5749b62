// The local logon: with no BBS around, the operator types the caller's name at
// the keyboard of the local screen.
#include "doorkit/DropFile.h"
#include "doorkit/DropFileRead.h"
#include "doorkit/Door.h"
#include "doorkit/DoorState.h"
#include "base/Number.h"
#include "pc/Screen.h"
#include "pc/Dos.h"

namespace {

// Code page 437 single-line box pieces.
const char BoxTopLeft = (char)0xDA, BoxTopRight = (char)0xBF;
const char BoxBottomLeft = (char)0xC0, BoxBottomRight = (char)0xD9;
const char BoxHorizontal = (char)0xC4, BoxVertical = (char)0xB3;
const int FrameInside = 31;

void FrameEdge(char left, char right) {
    Str s;
    s.Append(left);
    for (int i = 0; i < FrameInside; ++i) s.Append(BoxHorizontal);
    s.Append(right);
    LocalWriteLine(s.Data, s.Len);
}

void ShowFrame() {
    LocalWriteLine("");
    FrameEdge(BoxTopLeft, BoxTopRight);
    Str middle;
    middle.Append(BoxVertical);
    middle.Append("          Local Logon          ");
    middle.Append(BoxVertical);
    LocalWriteLine(middle.Data, middle.Len);
    FrameEdge(BoxBottomLeft, BoxBottomRight);
    LocalWriteLine("");
}

// The logon's name prompt: one line from the local keyboard with the editing a
// DOS prompt gives. Backspace takes back a character, Enter ends the line,
// function and cursor keys and other control keys do nothing. (CONFIG's path
// prompt is a different editor, SetupReadLine in game/Setup.cpp.)
Str LogonReadLine() {
    Str line;
    for (;;) {
        uint8_t k = KbdReadKey();
        if (k == 13) break;
        if (k == 0) { KbdReadKey(); continue; }
        if (k == 8) {
            if (line.Len > 0) { line.Truncate(line.Len - 1); LocalWrite("\b \b"); }
            continue;
        }
        if (k < 32 || line.Len == Str::Capacity()) continue;
        line.Append((char)k);
        char c = (char)k;
        LocalWrite(&c, 1);
    }
    LocalWriteLine("");
    return line;
}

Str Prompted(const Str& question) {
    LocalWriteLine(question.Data, question.Len);
    LocalWrite(">");
    return LogonReadLine();
}

}  // namespace

void LocalLogon() {
    DoorStateRecord& d = DoorState;
    int32_t n = NumberOrZero(DosParamStr(1));
    if (n > 0) d.NodeNumber = (uint8_t)DropClamp(n, 0, 255);
    d.LocalMode = true;
    // A node without a local screen has nobody to type the name: say so and end,
    // rather than wait for a keyboard that is not there.
    if (!KbdPresent()) DropFileError("No drop file, and no keyboard here for a local logon!");
    ShowFrame();

    Str question("Please enter your name below (or leave blank for ");
    question.Append(d.SysopFirstName);
    question.Append(' ');
    question.Append(d.SysopLastName);
    question.Append("):");
    Str name = Prompted(question);
    if (name.Empty()) {
        d.UserFirstName = UpperText(d.SysopFirstName);
        d.UserLastName = UpperText(d.SysopLastName);
    } else {
        SplitName(UpperText(name), " ", d.UserFirstName, d.UserLastName);
        if (d.UserLastName.Empty())
            d.UserLastName = UpperText(Prompted("Please enter your last name:"));
    }
    d.GraphicsMode = GraphicsAnsi;
    d.MinutesAllowed = 120;
    d.SecurityLevel = 255;
}
