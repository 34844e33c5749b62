// The drop files that are text files of lines: DORINFOn.DEF, CHAIN.TXT, INFO.BBS,
// CALLINFO.BBS, DOOR.SYS, SFDOORS.DAT, JUMPER.DAT and TRIBBS.SYS. Each reader walks
// its file line by line and takes the lines it knows by their number.
#include "doorkit/DropFile.h"
#include "doorkit/BbsTypes.h"
#include "doorkit/DropFileRead.h"
#include "doorkit/Door.h"
#include "doorkit/DoorState.h"
#include "base/Number.h"

namespace {

// 1-based position of word in text, 0 when absent.
int Position(const Str& text, const char* word) {
    int n = (int)CStrLen(word);
    // The bound keeps the compared piece inside the text, so a text shorter than the word skips
    // the loop and gives 0. "BAUD" in "2400 BAUD" gives 6.
    for (int i = 0; i + n <= text.Len; ++i)
        if (text.Sub(i, n).Equals(word, (size_t)n)) return i + 1;
    return 0;
}

// Opens the file after showing the reader's opening line; ends the program when
// it cannot be opened.
void OpenWithNotice(TextFile& f, const char* notice, const char* name, const char* failText) {
    // The notice goes out before the open, because OpenDropText does not return when the file
    // cannot be opened.
    LocalWriteLine(notice);
    OpenDropText(f, name, failText);
}

// These four hold the number within the range of the target type before the cast, so 40000 minutes
// become 32767 instead of wrapping to a negative value.
int16_t Minutes(const Str& line) { return (int16_t)DropLineNumber(line, INT16_MIN, INT16_MAX); }
uint8_t Byte(const Str& line) { return (uint8_t)DropLineNumber(line, 0, 255); }
uint16_t Word(const Str& line) { return (uint16_t)DropLineNumber(line, 0, 65535); }
int32_t Long(const Str& line) { return DropLineNumber(line, INT32_MIN, INT32_MAX); }

// The first blank starts the last name and later blanks are dropped, so "MARY ANN LEE" gives
// "MARY" and "ANNLEE". A name without a blank leaves the last name empty.
void SplitCaller(const Str& name) {
    SplitName(name, " ", DoorState.UserFirstName, DoorState.UserLastName);
}

}  // namespace

// NodeNumber must be known beforehand because it is part of the file name: node 2 reads
// DORINFO2.DEF. Lines are counted from 1, and a file that ends early supplies empty lines for the
// rest, so the loop needs no end-of-file test.
void ReadDorinfo(uint8_t bbsType) {
    DoorStateRecord& d = DoorState;
    if (bbsType == BbsQuick) d.DorinfoGraphicsPlusOne = true;
    Str name("DORINFO");
    name.Append(DecimalText(d.NodeNumber));
    name.Append(".DEF");
    Str fail("Can't open ");
    fail.Append(name);
    TextFile f;
    OpenDropText(f, name.CStr(), fail.CStr());
    d.LocalMode = false;
    for (int n = 1; n <= 12; ++n) {
        Str line = DropNextLine(f);
        switch (n) {
        case 4:
            // Index 3 is the fourth character, so "COM2" gives 2 and "COM0" gives 0, a local call.
            d.ComPort = DropDigitAt(line, 3);
            if (d.ComPort == 0) d.LocalMode = true;
            break;
        case 5: {
            // '2400 BAUD,N,8,1': the speed is what stands before " BAUD".
            Str upper = UpperText(line);
            int p = Position(upper, "BAUD");
            // Position counts from 1, so p - 2 is the length of the text before the blank: in
            // '2400 BAUD,N,8,1' p is 6 and the first 4 characters are kept. Below 3 nothing can
            // stand before the blank, and the empty text makes the speed 0.
            Str s = p >= 3 ? upper.Sub(0, p - 2) : Str();
            if (s.Len > 0 && s[0] == ' ') s = s.Sub(1);
            d.BaudRate = Long(s);
            // "LOCA" is what the cut leaves of "LOCALBAUD", where no blank stands before the word:
            // p is 6 and again 4 characters are kept.
            if (s == "LOCAL" || s == "LOCA" || d.BaudRate == 0) d.LocalMode = true;
            break;
        }
        case 7: d.UserFirstName = line; break;
        case 8: d.UserLastName = line; break;
        case 10: {
            // The file counts from one lower than GraphicsModeCode: 2 becomes 3, GraphicsAnsi.
            // With DorinfoGraphicsPlusOne set, 1 already gives 3. The sum can reach 257, so it is
            // clamped again before the cast to a byte.
            int32_t v = DropTrimmedNumber(line, 0, 255) + 1;
            if (d.DorinfoGraphicsPlusOne) ++v;
            d.GraphicsMode = (uint8_t)DropClamp(v, 0, 255);
            break;
        }
        case 11: d.SecurityLevel = (uint16_t)DropTrimmedNumber(line, 0, 65535); break;
        case 12: d.MinutesAllowed = (int16_t)DropTrimmedNumber(line, INT16_MIN, INT16_MAX); break;
        default: break;
        }
    }
    TextClose(f);
}

void ReadChainTxt() {
    DoorStateRecord& d = DoorState;
    TextFile f;
    OpenWithNotice(f, "Opening file \"Chain.txt\"", "chain.txt", "Error in opening \"Chain.txt\"");
    for (int n = 1; n <= 23; ++n) {
        Str line = DropNextLine(f);
        switch (n) {
        case 2: SplitCaller(line); break;
        case 11: d.SecurityLevel = Word(line); break;
        case 14: d.GraphicsMode = line == "0" ? GraphicsPlain : GraphicsAnsi; break;
        case 15: d.LocalMode = line == "0"; break;
        case 16: {
            // Seconds written with two decimals ('5400.00'): the point and the
            // first decimal go, the last digit stays, as the BBS has always been read.
            int i = 0;
            while (i < line.Len && line[i] == ' ') ++i;
            Str t = line.Sub(i);
            Str s = t.Len > 4 ? t.Sub(0, t.Len - 4) : Str();
            if (t.Len > 0) s.Append(t[t.Len - 1]);
            // For '5400.00' the head is "540" and the last digit "0", which makes 5400 seconds or
            // 90 minutes. The upper limit of 65535 seconds gives 1092 minutes, so the result
            // always fits the signed field; a part of a minute is dropped.
            d.MinutesAllowed = (int16_t)(DropLineNumber(s, 0, 65535) / 60);
            break;
        }
        case 20: d.BaudRate = Long(line); break;
        case 21: d.ComPort = Byte(line); break;
        case 22: d.BbsName = line; break;
        case 23: SplitName(line, " ", d.SysopFirstName, d.SysopLastName); break;
        default: break;
        }
    }
    TextClose(f);
}

void ReadInfoBbs() {
    DoorStateRecord& d = DoorState;
    TextFile f;
    OpenWithNotice(f, "Opening file \"info.bbs\"", "info.bbs", "Error in opening \"info.bbs\"");
    // The zero byte separates names as well as the blank, so the set is passed with its count;
    // measured as a C string it would end after the blank.
    static const char nameSeparators[2] = {' ', 0};
    for (int n = 1; n <= 9; ++n) {
        Str line = DropNextLine(f);
        switch (n) {
        // Only the first 25 characters of the line are taken as the name.
        case 1: SplitName(line.Sub(0, 25), nameSeparators, 2, d.UserFirstName, d.UserLastName); break;
        case 2: d.BaudRate = DropLineNumber(line, INT16_MIN, INT16_MAX); break;
        case 3: d.ComPort = Byte(line); break;
        case 4: d.SecurityLevel = (uint16_t)DropLineNumber(line, 0, 32767); break;
        case 5: d.LocalMode = UpperText(line) == "TRUE"; break;
        case 7: d.MinutesAllowed = Minutes(line); break;
        case 8: d.GraphicsMode = line == "TRUE" ? GraphicsAnsi : GraphicsPlain; break;
        default: break;
        }
    }
    TextClose(f);
}

void ReadCallinfoBbs() {
    DoorStateRecord& d = DoorState;
    TextFile f;
    OpenWithNotice(f, "Opening file \"Callinfo.bbs\".", "callinfo.bbs", "Error in opening \"Callinfo.bbs\"");
    for (int n = 1; n <= 31; ++n) {
        Str line = DropNextLine(f);
        switch (n) {
        case 1: SplitCaller(line); break;
        case 4: d.SecurityLevel = Word(line); break;
        case 5: d.MinutesAllowed = (int16_t)DropLineNumber(line, 0, 32767); break;
        case 6: d.GraphicsMode = UpperText(line) == "COLOR" ? GraphicsAnsi : GraphicsPlain; break;
        // Anything but "REMOTE" makes the call local, including the empty line of a file that ends
        // early, so DoorStart then opens no port.
        case 28: d.LocalMode = UpperText(line) != "REMOTE"; break;
        case 29: d.ComPort = DropDigitAt(line, 3); break;
        case 31: d.BaudRate = Long(line); break;
        default: break;
        }
    }
    TextClose(f);
}

void ReadDoorSys() {
    DoorStateRecord& d = DoorState;
    TextFile f;
    OpenWithNotice(f, "Opening \"DOOR.SYS\".", "DOOR.SYS", "Cannot load DOOR.SYS");
    for (int n = 1; n <= 20; ++n) {
        Str line = DropNextLine(f);
        switch (n) {
        case 1: {
            // 'COM1:' - the port digit stands between "COM" and the colon.
            Str rest = line.Sub(3);
            Str port = rest.Sub(0, 1);
            port.Append(rest.Sub(2));
            d.ComPort = Byte(port);
            d.LocalMode = d.ComPort == 0;
            break;
        }
        case 5: d.BaudRate = Long(line); break;
        case 10: SplitCaller(UpperText(line)); break;
        case 15: d.SecurityLevel = Word(line); break;
        case 19: d.MinutesAllowed = Minutes(line); break;
        case 20:
            // The match is exact and in capitals; any other text, an empty line included, falls
            // back to plain text.
            d.GraphicsMode = line == "GR" ? GraphicsAnsi : line == "RIP" ? GraphicsRip : GraphicsPlain;
            break;
        default: break;
        }
    }
    TextClose(f);
}

void ReadSfdoorsDat() {
    DoorStateRecord& d = DoorState;
    TextFile f;
    OpenWithNotice(f, "Opening \"SFDOORS.DAT\".", "SFDOORS.DAT", "Cannot load SFDOORS.DAT");
    for (int n = 1; n <= 11; ++n) {
        Str line = DropNextLine(f);
        switch (n) {
        case 2: SplitCaller(UpperText(line)); break;
        case 5: d.BaudRate = Long(line); d.LocalMode = d.BaudRate == 0; break;
        case 6: d.ComPort = Byte(line); d.LocalMode = d.ComPort == 0; break;
        case 7: d.MinutesAllowed = Minutes(line); break;
        // The word is compared in capitals, so "True" counts as well; everything else gives plain
        // text.
        case 10: d.GraphicsMode = UpperText(line) == "TRUE" ? GraphicsAnsi : GraphicsPlain; break;
        case 11: d.SecurityLevel = Word(line); break;
        default: break;
        }
    }
    TextClose(f);
}

void ReadJumperDat() {
    DoorStateRecord& d = DoorState;
    // Reset first because the port and speed lines can only set LocalMode, never clear it; a value
    // left from earlier would otherwise stay.
    d.LocalMode = false;
    d.SecurityLevel = 0;
    TextFile f;
    OpenWithNotice(f, "Opening JUMPER.DAT", "JUMPER.DAT", "Cannot open JUMPER.DAT");
    bool ansiWithoutColour = false;   // line 15 "TRUE"
    for (int n = 1; n <= 16; ++n) {
        Str line = DropNextLine(f);
        switch (n) {
        case 5: d.UserFirstName = line; break;
        case 6: d.UserLastName = line; break;
        case 8: d.MinutesAllowed = Minutes(line); break;
        case 9: d.ComPort = Byte(line); if (d.ComPort == 0) d.LocalMode = true; break;
        case 10: d.BaudRate = Long(line); if (d.BaudRate == 0) d.LocalMode = true; break;
        case 15: ansiWithoutColour = line == "TRUE"; break;
        case 16:
            d.GraphicsMode = line == "TRUE" ? GraphicsAnsi
                             : (line == "FALSE" && ansiWithoutColour) ? GraphicsBelowAnsi : GraphicsPlain;
            break;
        default: break;
        }
    }
    TextClose(f);
}

void ReadTribbsSys() {
    DoorStateRecord& d = DoorState;
    d.LocalMode = false;
    d.SecurityLevel = 0;
    TextFile f;
    OpenWithNotice(f, "Opening TRIBBS.SYS", "TRIBBS.SYS", "Cannot open TRIBBS.SYS");
    for (int n = 1; n <= 14; ++n) {
        Str line = DropNextLine(f);
        switch (n) {
        case 2: SplitCaller(UpperText(line)); break;
        case 6: d.GraphicsMode = line == "Y" ? GraphicsAnsi : GraphicsPlain; break;
        case 7: d.MinutesAllowed = Minutes(line); break;
        // This replaces the node number set before the drop file was read. A 0 is raised to 1
        // later by ReadDropFile.
        case 11: d.NodeNumber = Byte(line); break;
        case 12: d.ComPort = Byte(line); if (d.ComPort == 0) d.LocalMode = true; break;
        case 13: d.BaudRate = Long(line); if (d.BaudRate == 0) d.LocalMode = true; break;
        case 14:
            d.BaudRate = d.LockedBaud = Long(line);
            if (d.BaudRate == 0) d.LocalMode = true;
            break;
        default: break;
        }
    }
    TextClose(f);
}
