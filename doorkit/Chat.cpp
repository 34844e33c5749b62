// The sysop's chat with the caller in the bottom six rows of the window: a header
// row, then two bands of three rows that are cleared in turn as the talk goes on.
#include "doorkit/Door.h"
#include "doorkit/Ansi.h"
#include "pc/Screen.h"

namespace {
const uint8_t HeaderRow = 19, UpperBandEnd = 21, LowerBandStart = 22, LastChatRow = 24;
const uint8_t LastTypingColumn = 75;
const uint8_t SysopColor = 11, CallerColor = 14;
enum : uint8_t { KeyBackspace = 8, KeyReturn = 13, KeyEscape = 27, KeySpace = 32 };

const char Prompt[] = "\xAF";

void WritePrompt() { DoorWrite(Prompt, 1); }

// Carriage return: the next row gets a prompt; past the last row the upper band
// (header included) is reused.
void ChatReturn() {
    if (ScrWhereY() >= LastChatRow) {
        ChatNewLine(false);
        return;
    }
    DoorWrite("\n", 1);
    if (ScrWhereY() == LowerBandStart) ChatNewLine(false);
    WritePrompt();
}

// The typing passed the right margin. After a space the unfinished word moves to
// the next line; without one the line simply breaks.
void ChatWrap(uint8_t& wrapColumn, const Str& word) {
    if (wrapColumn == 0) {
        ChatNewLine(true);
        return;
    }
    while (ScrWhereX() > wrapColumn) DoorWrite("\b \b", 3);
    ChatNewLine(true);
    DoorWrite(word);
    // The new line holds no space yet: a later overflow breaks it, and must not
    // erase back to a column of the line above.
    wrapColumn = 0;
}
}  // namespace

void ClearRows(uint8_t column, uint8_t firstRow, uint8_t lastRow) {
    for (int row = firstRow; row <= lastRow; ++row) {
        DoorGotoXY(column, (uint8_t)row);
        DoorClearToEol();
    }
}

void ChatNewLine(bool wrapping) {
    if (ScrWhereY() == LastChatRow) {
        ClearRows(1, HeaderRow, UpperBandEnd);
        DoorGotoXY(1, HeaderRow);
        WritePrompt();
    } else if (wrapping) {
        DoorWriteLine("");
    }
    if (ScrWhereY() == LowerBandStart) {
        ClearRows(1, LowerBandStart, LastChatRow);
        DoorGotoXY(1, LowerBandStart);
    }
}

void SysopChat() {
    DoorStateRecord& d = DoorState;
    DoorGotoXY(1, HeaderRow);
    DoorSetColors(0, 6);
    DoorWrite(" The SYSOP wants to chat with you.       [ESC] to exit.");
    DoorClearToEol();
    DoorSetColors(7, 0);
    ClearRows(1, HeaderRow + 1, LastChatRow);
    DoorGotoXY(1, HeaderRow + 1);
    WritePrompt();
    DoorSetForeground(SysopColor);

    bool lastRemote = false;
    uint8_t wrapColumn = 0;
    Str word;
    uint8_t c;
    do {
        DoorReadKey(c);
        if (d.LastKeyRemote != lastRemote) {
            DoorSetForeground(d.LastKeyRemote ? CallerColor : SysopColor);
            lastRemote = d.LastKeyRemote;
        }
        DoorWrite((const char*)&c, 1);
        if (c == KeyBackspace) {
            DoorWrite(" \b", 2);
            if (!word.Empty()) word.Truncate(word.Len - 1);
        }
        if (c == KeyReturn) {
            ChatReturn();
            wrapColumn = 0;
            word.Clear();
        }
        if (c != KeyReturn && c != KeyBackspace && c != KeySpace) word.Append((char)c);
        if (c == KeySpace) {
            wrapColumn = ScrWhereX();
            word.Clear();
        }
        if (ScrWhereX() > LastTypingColumn) ChatWrap(wrapColumn, word);
    } while (c != KeyEscape);
    // The echoed Escape opened a sequence on the local interpreter that nothing
    // will finish; left pending it would swallow the game's next character.
    if (d.AnsiLocalOutput) AnsiResetParser();
    DoorSetColors(7, 0);
    ClearRows(1, HeaderRow, LastChatRow);
}
