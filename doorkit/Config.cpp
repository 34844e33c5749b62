// The kit's configuration: command-line switches first, then the node's keyword
// file (LORD's node file, or quorin.ctl beside it).
#include "doorkit/Config.h"
#include "doorkit/BbsTypes.h"
#include "doorkit/Door.h"
#include "doorkit/DoorState.h"
#include "base/Number.h"
#include "pc/TextFile.h"
#include "serial/Port.h"
#include "pc/Screen.h"
#include "pc/Dos.h"

bool DropFileWanted = true;
Text<2> ConfigSuffix;
Text<80> ConfigHookKey, ConfigHookValue, ConfigHookRest;
void (*ConfigKeyHook)() = nullptr;

namespace {

// Open while the lines are read, so that a refused value can close it before
// the program ends.
TextFile ConfigFile;
const char* ConfigFileName = "";   // the file being read, for the sysop's note

[[noreturn]] void RefuseLine(const Str& line) {
    TextClose(ConfigFile);
    ConfigInvalidParameter(line);
}

// Word positions in a line: only the space separates words (a tab is a letter).
int SkipSpaces(const Str& line, int i) {
    while (i < line.Len && line[i] == ' ') ++i;
    return i;
}
int SkipWord(const Str& line, int i) {
    while (i < line.Len && line[i] != ' ') ++i;
    return i;
}

// A number from the whole word that must lie in [lo, hi]; the fields never hold
// a value cut to their width, so anything else stops the start-up.
int32_t RangedNumber(const Str& word, int32_t lo, int32_t hi, const Str& line) {
    int32_t v = NumberOrZero(word);
    if (v < lo || v > hi) RefuseLine(line);
    return v;
}

struct BbsTypeWord { const char* Word; const char* OtherWord; uint8_t Code; };
#define KORVEL_BBS_TYPE_WORDS(name, code, kind, word, other, file, reader) {word, other, name},
const BbsTypeWord BbsTypeWords[] = {KORVEL_BBS_TYPES(KORVEL_BBS_TYPE_WORDS)};
#undef KORVEL_BBS_TYPE_WORDS

uint8_t BbsTypeOfWord(const Str& word, const Str& line) {
    for (const BbsTypeWord& t : BbsTypeWords)
        if (word == t.Word || (t.OtherWord && word == t.OtherWord)) return t.Code;
    RefuseLine(line);
}

// One line of the file whose keyword is known; false when the keyword is not ours.
bool ApplyKey(const Str& key, const Str& value, const Str& value2, const Str& rest, const Str& line) {
    DoorStateRecord& d = DoorState;
    if (key == "SYSOPFIRST") d.SysopFirstName = rest;
    else if (key == "SYSOPLAST") d.SysopLastName = rest;
    else if (key == "BBSNAME") d.BbsName = rest;
    else if (key == "PAUSECODE") d.PauseCode = rest;
    else if (key == "BBSTYPE") d.BbsType = BbsTypeOfWord(value, line);
    else if (key == "STATUS") {
        if (value == "ON") d.StatusLineEnabled = true;
        else if (value == "OFF") d.StatusLineEnabled = false;
        else RefuseLine(line);
    }
    else if (key == "FOSSIL") d.UseFossil = true;
    else if (key == "XFOSSIL") { d.UseFossil = true; PortLayer.XFossil = true; }
    else if (key == "LOCKBAUD") d.LockedBaud = NumberOrZero(value);
    else if (key.Len == 5 && key.Sub(0, 4) == "PORT" && key[4] >= '1' && key[4] <= '4') {
        int n = key[4] - '1';
        ParsePortSetting(value, value2, d.PortBaseSetting[n], d.PortIrqSetting[n]);
    }
    else if (key == "STATFORE") d.StatusForeground = (uint8_t)RangedNumber(value, 0, 255, line);
    else if (key == "STATBACK") d.StatusBackground = (uint8_t)RangedNumber(value, 0, 255, line);
    else if (key == "MAXTIME") d.MaxTime = (uint16_t)RangedNumber(value, 0, 65535, line);
    else if (key == "INACTIVITY") d.InactivityMinutes = (uint16_t)RangedNumber(value, 0, 65535, line);
    else if (key == "COLOR") d.LocalColor = true;
    else if (key == "MONO") d.LocalColor = false;
    else if (key == "COLOR1") d.DorinfoGraphicsPlusOne = true;
    else if (key == "COMPORT") d.ComPort = (uint8_t)RangedNumber(value, 0, 255, line);
    else return false;
    return true;
}

void ReadConfigLines(TextFile& f) {
    Str line;
    while (TextReadLine(f, line)) {
        if (ConfigWordCount(line) == 0) continue;
        Text<80> key(ConfigWord(line, 1)), value(ConfigWord(line, 2)), value2(ConfigWord(line, 3));
        Text<80> rest(ConfigRest(line));
        if (ApplyKey(key, value, value2, rest, line)) continue;
        ConfigHookKey = key;
        ConfigHookValue = value;
        ConfigHookRest = rest;
        if (ConfigKeyHook) ConfigKeyHook();
    }
}

void SetConfigDefaults() {
    DoorStateRecord& d = DoorState;
    d.MaxTime = 1440;
    d.InactivityMinutes = 0;
    d.LocalColor = true;
    d.SysopFirstName = "TERVIN";
    d.SysopLastName = "WENDLE";
    d.BbsName = "TERVINS WORLD BBS";
    d.PauseCode = "@PAUSE@";
    d.BbsType = BbsLocal;
    d.StatusLineEnabled = true;
    d.DorinfoGraphicsPlusOne = false;
    d.LocalScreenOff = false;
    d.SliceReleaseOption = false;
    d.UseFossil = false;
    d.LockedBaud = 0;
}

void ApplySwitch(char letter, const Str& value, const Str& arg) {
    DoorStateRecord& d = DoorState;
    switch (letter) {
    case 'B': d.LockedBaud = NumberOrZero(value); break;
    case 'C': d.ComPort = (uint8_t)RangedNumber(value, 0, 255, arg); break;
    case 'L': DropFileWanted = false; break;
    case 'M': ConfigSuffix = value; break;
    case 'N': d.NodeNumber = (uint8_t)RangedNumber(value, 0, 255, arg); break;
    case 'P':
        d.DropFilePath = value;
        if (d.DropFilePath.Empty() || d.DropFilePath[d.DropFilePath.Len - 1] != '\\') {
            // A path that fills the field has no room for its backslash: the
            // drop file's name would be glued onto the last directory's name.
            if (d.DropFilePath.Len == Str::Capacity()) RefuseLine(arg);
            d.DropFilePath.Append('\\');
        }
        break;
    case 'R': d.GraphicsOption = GraphicsRipWanted; break;
    case 'V': d.LocalScreenOff = true; break;
    case 'W': d.SliceReleaseOption = true; break;
    default: break;
    }
}

}  // namespace

int ConfigWordCount(const Str& line) {
    if (line.Empty() || line[0] == ';' || (line.Len >= 2 && line[1] == ';')) return 0;
    int count = 0;
    for (int n = 1; n <= 3; ++n)
        if (!ConfigWord(line, n).Empty()) ++count;
    return count;
}

Str ConfigWord(const Str& line, int n) {
    int i = SkipSpaces(line, 0);
    for (int w = 1; w < n; ++w) i = SkipSpaces(line, SkipWord(line, i));
    int end = SkipWord(line, i);
    return UpperText(line.Sub(i, end - i));
}

Str ConfigRest(const Str& line) {
    int i = SkipSpaces(line, SkipWord(line, SkipSpaces(line, 0)));
    int end = line.Len;
    while (end > i && line[end - 1] == ' ') --end;
    return line.Sub(i, end - i);
}

void ParsePortSetting(const Str& baseText, const Str& irqText, uint16_t& base, uint8_t& irq) {
    Str hex("$");
    hex.Append(baseText);
    int32_t b = NumberOrZero(hex);
    int32_t i = NumberOrZero(irqText);
    if (b < 0 || b > 65535 || i < 0 || i > 255) RefuseLine(baseText);
    base = (uint16_t)b;
    irq = (uint8_t)i;
}

void ParseDoorSwitches() {
    DropFileWanted = true;
    DoorState.DropFilePath.Clear();
    ConfigSuffix.Clear();
    int count = DosParamCount();
    for (int n = 1; n <= count; ++n) {
        Str arg = UpperText(DosParamStr(n));
        if (arg.Len > 1 && arg[0] == '/') ApplySwitch(arg[1], arg.Sub(2), arg);
    }
}

Str AddConfigSuffix(const Str& fileName) {
    Str name = fileName.Sub(0, 79);
    int dirEnd = 0;   // characters of the directory part
    for (int i = 0; i < name.Len; ++i)
        if (name[i] == '\\' || name[i] == '/' || name[i] == ':') dirEnd = i + 1;
    Str rest = name.Sub(dirEnd);
    int dot = rest.Find('.');
    Str base = rest.Sub(0, dot < 0 ? rest.Len : dot).Sub(0, 8);
    Str ext = dot < 0 ? Str() : rest.Sub(dot, 4);
    Str r = name.Sub(0, dirEnd);
    r.Append(base); r.Append(ConfigSuffix); r.Append(ext);
    return r;
}

void ShowStartupError(const Str& text) {
    ShowStartupError(text, nullptr, nullptr);
}

void ShowStartupError(const Str& text, const char* fileName, const char* detail) {
    if (fileName) DosStartupNote(text, fileName, detail);
    LocalWrite("\a\a");
    LocalWrite("ERROR: ");
    LocalWriteLine(text.Data, text.Len);
    LocalWrite("\a\a");
    DosDelay(2000);
}

void ConfigInvalidParameter(const Str& line) {
    // The screen does not show the line; the host's note does.
    Str detail("refused the line \"");
    detail.Append(line.Sub(0, 200)); detail.Append("\"");
    ShowStartupError("Invalid parameter", ConfigFileName, detail.CStr());
    DosHalt(0);
}

void ReadDoorConfig(const Str& fileName) {
    SetConfigDefaults();
    ParseDoorSwitches();
    Str name = AddConfigSuffix(fileName);
    TextFile& f = ConfigFile;
    ConfigFileName = name.CStr();
    if (!TextOpenRead(f, name.CStr()) && !TextOpenRead(f, ConfigFileName = "quorin.ctl")) {
        // Going on with the defaults would run the local logon on a node whose
        // caller is waiting on the line; stop as after a bad value instead.
        Str msg("Configuration file, ");
        msg.Append(name); msg.Append(", is missing!");
        ShowStartupError(msg, name.CStr(), nullptr);
        DosHalt(0);
    }
    ReadConfigLines(f);
    TextClose(f);
    ConfigFileName = "";
    if (!DropFileWanted) DoorState.BbsType = BbsLocal;
}
