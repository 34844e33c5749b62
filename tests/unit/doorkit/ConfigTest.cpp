// The kit's configuration file and command-line switches.
#include "tests/unit/doorkit/DropFileSupport.h"
#include "doorkit/Config.h"
#include "doorkit/DropFile.h"
#include "doorkit/Door.h"
#include <sys/stat.h>
#include <string>
#include <vector>

namespace {
// Str is a counted string, so the text is built from Data and Len and compared at its exact
// length. Trailing spaces would count as a difference.
std::string S(const Str& t) { return std::string(t.Data, t.Len); }
// The state's text fields have different capacities, and the template takes them all without first
// copying to a Str, which could hide where a value was cut.
template <int N> std::string S(const Text<N>& t) { return std::string(t.Data, t.Len); }

// Global because the hook takes no arguments. A test that installs CountHook sets this to 0 first.
int gHookCalls = 0;
void CountHook() { ++gHookCalls; }
}  // namespace

// ReadConfig serves the tests that need one node1.dat and a set of switches. Tests that need other
// files, or that spoil the state between Fresh and the read, call ReadDoorConfig themselves.
class ConfigTest : public DropFileTest {
protected:
    // Reads node1.dat holding the given text with the given arguments; returns
    // the exit code when the reader ended the program, -1 when it returned.
    int ReadConfig(const std::string& text, const std::vector<std::string>& args = {"1"}) {
        // Tests call this in loops and expect defaults, bell counts and delays for one run alone,
        // so each call has to start from a fresh state.
        Fresh();
        WriteFile("node1.dat", text);
        VpcSetArgs(args);
        try {
            ReadDoorConfig("node1.dat");
        } catch (const ProgramEnded& e) {
            return e.Code;
        }
        // A refused value ends the program with code 0, so 0 cannot stand for a normal return
        // here.
        return -1;
    }
};

// The count stops at 3 however many words follow, and is 0 when the first word holds a semicolon,
// even inside it as in "a;b". A semicolon in a later word changes nothing: "COMPORT 2 ; second
// port" still counts 3.
TEST(ConfigTokens, WordsRestAndCount) {
    struct { const char* line; int count; const char* w1; const char* w2; const char* w3; const char* rest; } rows[] = {
        {"", 0, "", "", "", ""},
        {";COMPORT 2", 0, ";COMPORT", "2", "", "2"},
        {" ;COMPORT 2", 0, ";COMPORT", "2", "", "2"},
        {"a;b", 0, "A;B", "", "", ""},
        {"    ", 0, "", "", "", ""},
        {";", 0, ";", "", "", ""},
        {"FOSSIL", 1, "FOSSIL", "", "", ""},
        {"COMPORT 2 ; second port", 3, "COMPORT", "2", ";", "2 ; second port"},
        {"bbsname   The  Dark  Tower ", 3, "BBSNAME", "THE", "DARK", "The  Dark  Tower"},
        {"  port2 2f8 3 extra", 3, "PORT2", "2F8", "3", "2f8 3 extra"},
        // A tab is an ordinary character, not a separator.
        {"PORT1\t3F8 4", 2, "PORT1\t3F8", "4", "", "4"},
    };
    for (auto& r : rows) {
        Str line(r.line);
        EXPECT_EQ(ConfigWordCount(line), r.count) << r.line;
        EXPECT_EQ(S(ConfigWord(line, 1)), r.w1) << r.line;
        EXPECT_EQ(S(ConfigWord(line, 2)), r.w2) << r.line;
        EXPECT_EQ(S(ConfigWord(line, 3)), r.w3) << r.line;
        // Words come back in capitals, but the rest keeps its case and inner spaces and loses only
        // the blanks at its ends. That is why names with several words are taken from the rest.
        EXPECT_EQ(S(ConfigRest(line)), r.rest) << r.line;
    }
}

// The base is read as hexadecimal and the IRQ as decimal, each on its own: "XYZ" with "5" gives
// base 0 but still IRQ 5. The last row holds the largest values that fit, 16 bits for the base and
// 8 for the IRQ.
TEST(ConfigTokens, PortSetting) {
    struct { const char* base; const char* irq; uint16_t wantBase; uint8_t wantIrq; } rows[] = {
        {"2F8", "3", 0x2F8, 3},
        {"3e8", "", 0x3E8, 0},
        {"", "", 0, 0},
        {"$3F8", "4", 0, 4},     // read as "$$3F8": not a number
        {"XYZ", "5", 0, 5},
        {"FFFF", "255", 0xFFFF, 255},
    };
    for (auto& r : rows) {
        // Both start at 1 so that an expected 0 proves the parser wrote it, rather than left the
        // variable alone.
        uint16_t base = 1;
        uint8_t irq = 1;
        ParsePortSetting(Str(r.base), Str(r.irq), base, irq);
        EXPECT_EQ(base, r.wantBase) << r.base;
        EXPECT_EQ(irq, r.wantIrq) << r.base;
    }
}

// The name is cut to eight characters and the extension to three before the suffix goes in, so
// "verylongname.data" with "2" becomes "verylong2.dat", nine characters before the dot. A drive or
// directory in front is kept.
TEST(ConfigTokens, SuffixGoesBetweenNameAndExtension) {
    struct { const char* suffix; const char* name; const char* want; } rows[] = {
        {"2", "node1.dat", "node12.dat"},
        {"", "node1.dat", "node1.dat"},
        {"AB", "C:\\LORD\\node1.dat", "C:\\LORD\\node1AB.dat"},
        {"2", "noext", "noext2"},
        {"2", "verylongname.data", "verylong2.dat"},
        {"2", "D:node3.dat", "D:node32.dat"},
    };
    for (auto& r : rows) {
        ConfigSuffix = r.suffix;
        EXPECT_EQ(S(AddConfigSuffix(Str(r.name))), r.want) << r.name;
    }
    // The suffix is global and this test has no fixture to reset it. Left set, it would change the
    // file name a later read looks for.
    ConfigSuffix.Clear();
}

TEST_F(ConfigTest, EmptyFileKeepsEveryDefault) {
    Fresh();
    DoorStateRecord& d = DoorState;
    // Each field gets a value other than its default after Fresh, so the checks below pass only if
    // the reader itself writes the defaults, even when the file has no lines.
    d.MaxTime = 5; d.BbsType = 9; d.StatusLineEnabled = false; d.SysopFirstName = "X";
    d.LocalColor = false; d.UseFossil = true; d.LockedBaud = 9600; d.DorinfoGraphicsPlusOne = true;
    WriteFile("node1.dat", "");
    ReadDoorConfig("node1.dat");
    EXPECT_EQ(S(d.SysopFirstName), "TERVIN");
    EXPECT_EQ(S(d.SysopLastName), "WENDLE");
    EXPECT_EQ(S(d.BbsName), "TERVINS WORLD BBS");
    EXPECT_EQ(S(d.PauseCode), "@PAUSE@");
    EXPECT_EQ(d.BbsType, 1);
    // 1440 minutes is 24 hours.
    EXPECT_EQ(d.MaxTime, 1440);
    EXPECT_TRUE(d.StatusLineEnabled);
    EXPECT_TRUE(d.LocalColor);
    EXPECT_FALSE(d.UseFossil);
    EXPECT_EQ(d.LockedBaud, 0);
    EXPECT_FALSE(d.DorinfoGraphicsPlusOne);
}

TEST_F(ConfigTest, EveryKeyOfTheTable) {
    ConfigKeyHook = CountHook;
    gHookCalls = 0;
    ASSERT_EQ(ReadConfig(FixtureBytes("config/full.dat")), -1);
    const DoorStateRecord& d = DoorState;
    EXPECT_EQ(S(d.SysopFirstName), "Ada");
    EXPECT_EQ(S(d.SysopLastName), "Lovelace");
    EXPECT_EQ(S(d.BbsName), "The  Dark  Tower");
    EXPECT_EQ(d.BbsType, 11);
    EXPECT_FALSE(d.StatusLineEnabled);
    EXPECT_EQ(d.LockedBaud, 38400);
    // The port arrays count from 0, so index 1 holds the second port.
    EXPECT_EQ(d.PortBaseSetting[1], 0x2F8);
    EXPECT_EQ(d.PortIrqSetting[1], 3);
    EXPECT_EQ(d.PortBaseSetting[2], 0x3E8);
    EXPECT_EQ(d.PortIrqSetting[2], 0);
    EXPECT_EQ(d.PortBaseSetting[0], 0x3F8);   // entries not named stay
    EXPECT_EQ(d.StatusForeground, 14);
    EXPECT_EQ(d.StatusBackground, 4);
    EXPECT_EQ(d.MaxTime, 90);
    EXPECT_FALSE(d.LocalColor);
    EXPECT_TRUE(d.DorinfoGraphicsPlusOne);
    EXPECT_EQ(d.ComPort, 2);
    // A semicolon starts a comment only in the first word of a line. Later in the line it belongs
    // to the value.
    EXPECT_EQ(S(d.PauseCode), "<more> ; remark kept");
    EXPECT_EQ(S(ConfigHookKey), "SOUND");
    EXPECT_EQ(S(ConfigHookValue), "ON");
    // One call for the whole file: a key the reader handles itself does not reach the hook as
    // well.
    EXPECT_EQ(gHookCalls, 1);
    // The hook is global too, and would otherwise still be called for files read by later tests.
    ConfigKeyHook = nullptr;
}

TEST_F(ConfigTest, CommentsBlanksAndNumbers) {
    ASSERT_EQ(ReadConfig(FixtureBytes("config/comments.dat")), -1);
    const DoorStateRecord& d = DoorState;
    EXPECT_EQ(d.ComPort, 0);
    // Text that is not a number counts as 0 and replaces the default of 1440. It does not end the
    // program as an out-of-range number does.
    EXPECT_EQ(d.MaxTime, 0);          // 'MAXTIME abc'
    EXPECT_TRUE(d.UseFossil);
    EXPECT_FALSE(PortLayer.XFossil);
    EXPECT_EQ(d.PortBaseSetting[0], 0);
    EXPECT_EQ(d.PortIrqSetting[0], 4);
}

TEST_F(ConfigTest, LastLineWinsAndFlagsOnlyTurnOn) {
    // $5A is hexadecimal, 5 * 16 + 10 = 90. FOSSIL comes after XFOSSIL to show that it does not
    // clear the XFossil flag, and "B C" shows that a first name may contain a space.
    ASSERT_EQ(ReadConfig("COMPORT 1\r\nXFOSSIL\r\nMAXTIME $5A\r\nCOMPORT 3\r\nFOSSIL\r\nCOLOR\r\nSYSOPFIRST A\r\nSYSOPFIRST B C\r\n"), -1);
    EXPECT_EQ(DoorState.ComPort, 3);
    EXPECT_EQ(DoorState.MaxTime, 90);
    EXPECT_TRUE(DoorState.UseFossil);
    EXPECT_TRUE(PortLayer.XFossil);
    EXPECT_TRUE(DoorState.LocalColor);
    EXPECT_EQ(S(DoorState.SysopFirstName), "B C");
}

// The inactivity time-out is off unless a line sets it; the last line wins, and
// "INACTIVITY 0" turns it off again.
TEST_F(ConfigTest, InactivityMinutes) {
    struct { const char* file; uint16_t minutes; } rows[] = {
        {"", 0}, {"INACTIVITY 5\r\n", 5}, {"inactivity $0A\r\n", 10},
        {"INACTIVITY 5\r\nINACTIVITY 0\r\n", 0}, {"INACTIVITY\r\n", 0},
    };
    for (auto& r : rows) {
        // No row expects 77, so a value surviving from before the read would fail the check.
        DoorState.InactivityMinutes = 77;
        ASSERT_EQ(ReadConfig(r.file), -1) << r.file;
        EXPECT_EQ(DoorState.InactivityMinutes, r.minutes) << r.file;
    }
}

TEST_F(ConfigTest, LongValuesAreCutToTheirFields) {
    std::string name(100, 'N');
    // The value is longer than all three fields. Text that is too long is shortened and the read
    // goes on, whereas a number that is too large is refused.
    ASSERT_EQ(ReadConfig("BBSNAME " + name + "\r\nSYSOPLAST " + name + "\r\nPAUSECODE " + name + "\r\n"), -1);
    EXPECT_EQ(S(DoorState.BbsName), std::string(70, 'N'));
    EXPECT_EQ(S(DoorState.SysopLastName), std::string(30, 'N'));
    EXPECT_EQ(S(DoorState.PauseCode), std::string(80, 'N'));   // the rest of a line is taken to 80
}

TEST_F(ConfigTest, BbsTypeWords) {
    // Several words may share a code, as RBBS and RBBS16+ do, and case does not matter because the
    // word is compared in capitals.
    struct { const char* word; int code; } rows[] = {
        {"LOCAL", 1}, {"local", 1}, {"QUICK", 3}, {"PCB12", 4}, {"WWIV", 5}, {"PCB15", 6},
        {"RBBS", 7}, {"RBBS16+", 7}, {"Phoenix", 8}, {"CALLINFO", 9}, {"PCB14", 10},
        {"WC30", 11}, {"doorsys", 11}, {"SPITFIRE", 12}, {"2AM", 13}, {"TRIBBS", 14},
    };
    for (auto& r : rows) {
        ASSERT_EQ(ReadConfig(std::string("BBSTYPE ") + r.word + "\r\n"), -1) << r.word;
        EXPECT_EQ(DoorState.BbsType, r.code) << r.word;
    }
}

// A value the kit cannot use, or one that does not fit its field, is refused at
// start-up instead of being cut to the field's width.
TEST_F(ConfigTest, BadValuesEndTheProgram) {
    // Many rows sit one step outside a limit: 256 for a byte, 65536 for a word, and hexadecimal
    // 10000, which is 65536 again. The rows with an empty file show that numbers in switches are
    // held to the same limits. STATUS and BBSTYPE also refuse a missing value, while INACTIVITY
    // takes it as 0.
    struct { const char* file; std::vector<std::string> args; } rows[] = {
        {"BBSTYPE PCB16\r\n", {"1"}}, {"BBSTYPE\r\n", {"1"}}, {"STATUS 0\r\n", {"1"}},
        {"status\r\n", {"1"}}, {"COMPORT 300\r\n", {"1"}}, {"COMPORT -1\r\n", {"1"}},
        {"MAXTIME -1\r\n", {"1"}}, {"MAXTIME 65536\r\n", {"1"}}, {"STATFORE 256\r\n", {"1"}},
        {"STATBACK -2\r\n", {"1"}}, {"PORT1 10000 4\r\n", {"1"}}, {"PORT2 2F8 256\r\n", {"1"}},
        {"PORT2 2F8 -3\r\n", {"1"}}, {"", {"1", "/C256"}}, {"", {"1", "/N-1"}},
        {"INACTIVITY -5\r\n", {"1"}}, {"INACTIVITY 65536\r\n", {"1"}},
    };
    for (auto& r : rows) {
        std::string what = r.file + (r.args.size() > 1 ? r.args[1] : "");
        EXPECT_EQ(ReadConfig(r.file, r.args), 0) << what;
        std::string screen = Screen();
        EXPECT_NE(screen.find("ERROR: Invalid parameter"), std::string::npos) << what << screen;
        EXPECT_EQ(VpcBellCount(), 4) << what;
        EXPECT_EQ(VpcDelayedMs(), 2000) << what;
    }
}

TEST_F(ConfigTest, SwitchesComeBeforeTheFile) {
    // A line in the file replaces what /C or /B set, but /L holds against BBSTYPE and keeps type
    // 1. The sixth row shows that a bare slash and a switch number that is not numeric do not stop
    // the start-up.
    struct { std::vector<std::string> args; const char* file; int com; int32_t locked; int type; } rows[] = {
        {{"1", "/C2"}, "COMPORT 1\r\n", 1, 0, 1},
        {{"1", "/C2"}, "", 2, 0, 1},
        {{"1", "/B38400"}, "", 0, 38400, 1},
        {{"1", "/B38400"}, "LOCKBAUD 19200\r\n", 0, 19200, 1},
        {{"1", "/L"}, "BBSTYPE DOORSYS\r\n", 0, 0, 1},
        {{"1", "/l", "/E", "/", "/Cx"}, "BBSTYPE DOORSYS\r\n", 0, 0, 1},
        {{"1"}, "BBSTYPE DOORSYS\r\n", 0, 0, 11},
    };
    for (auto& r : rows) {
        ASSERT_EQ(ReadConfig(r.file, r.args), -1) << r.args.back();
        EXPECT_EQ(DoorState.ComPort, r.com) << r.args.back() << " " << r.file;
        EXPECT_EQ(DoorState.LockedBaud, r.locked) << r.args.back() << " " << r.file;
        EXPECT_EQ(DoorState.BbsType, r.type) << r.args.back() << " " << r.file;
    }
}

TEST_F(ConfigTest, SwitchFlagsAndPath) {
    ASSERT_EQ(ReadConfig("", {"1", "/n7", "/R", "/v", "/W", "/pc:\\bbs"}), -1);
    const DoorStateRecord& d = DoorState;
    EXPECT_EQ(d.NodeNumber, 7);
    EXPECT_EQ(d.GraphicsOption, 4);
    EXPECT_TRUE(d.LocalScreenOff);
    EXPECT_TRUE(d.SliceReleaseOption);
    EXPECT_EQ(S(d.DropFilePath), "C:\\BBS\\");
    // The path is put in capitals and ends in exactly one backslash: one is added when missing,
    // not doubled when present, and an empty path becomes a lone backslash.
    struct { const char* arg; const char* path; } paths[] = {
        {"/P", "\\"}, {"/Pc:\\bbs\\", "C:\\BBS\\"}, {"/Pnodes\\1", "NODES\\1\\"},
    };
    for (auto& p : paths) {
        ASSERT_EQ(ReadConfig("", {"1", p.arg}), -1);
        EXPECT_EQ(S(DoorState.DropFilePath), p.path) << p.arg;
    }
}

TEST_F(ConfigTest, SuffixSwitchPicksTheNodeFile) {
    Fresh();
    // Both files exist with different ports, so port 2 can only come from the suffixed one. The
    // switches must therefore be read before the file is opened.
    WriteFile("node1.dat", "COMPORT 1\r\n");
    WriteFile("node12.dat", "COMPORT 2\r\n");
    VpcSetArgs({"1", "/m2"});
    ReadDoorConfig("node1.dat");
    EXPECT_EQ(DoorState.ComPort, 2);
    EXPECT_EQ(S(ConfigSuffix), "2");
}

TEST_F(ConfigTest, FallbackFileAndMissingFile) {
    Fresh();
    // Only the fallback is written, so it is read when node12.dat cannot be found.
    WriteFile("quorin.ctl", "COMPORT 4\r\n");
    VpcSetArgs({"1", "/M2"});
    ReadDoorConfig("node1.dat");
    EXPECT_EQ(DoorState.ComPort, 4);

    Fresh();
    // Removed by hand because the fallback from the first half would otherwise be read again and
    // the error never reached.
    std::remove("quorin.ctl");
    VpcSetArgs({"1", "/M2"});
    int code = VpcRun([] { ReadDoorConfig("node1.dat"); });
    EXPECT_EQ(code, 0);
    // The message names the file with its suffix, not the plain name passed in or the fallback.
    EXPECT_NE(Screen().find("ERROR: Configuration file, node12.dat, is missing!"), std::string::npos) << Screen();
    EXPECT_EQ(VpcBellCount(), 4);
}

TEST_F(ConfigTest, ProgramStartPathThroughDoorStart) {
    // The switch path reaches the drop-file reader: DOOR.SYS is looked for in C:\...\BBS.
    Fresh();
    // The directory and file are made in small letters while the switch path is put in capitals,
    // so the lookup has to ignore case as DOS does.
    mkdir((Dir() + "/bbs").c_str(), 0777);
    WriteFile("bbs/door.sys", FixtureBytes("doorsys/com0.sys"));
    WriteFile("node1.dat", "BBSTYPE DOORSYS\r\nMAXTIME 20\r\n");
    VpcSetArgs({"1", "/P" + VpcDosPath(Dir()) + "\\bbs"});
    DoorStart("node1.dat");
    EXPECT_TRUE(DoorState.LocalMode);
    EXPECT_EQ(DoorState.MinutesAllowed, 20);
    // Neither the switches nor node1.dat give a user name, so this one shows that door.sys was
    // found and read.
    EXPECT_EQ(S(DoorState.UserFirstName), "RED");
}
