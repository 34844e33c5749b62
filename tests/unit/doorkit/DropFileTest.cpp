// The facts of the call as each drop-file reader takes them from its file, the
// common fix-ups after it, and the ends of the program when a file is missing.
#include "tests/unit/doorkit/DropFileSupport.h"
#include "doorkit/Door.h"
#include "doorkit/DropFile.h"
#include "fuzz/ReaderTargets.h"
#include <cstdio>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Fields {
    const char* First;
    const char* Last;
    int Minutes;
    int ComPort;
    int32_t Baud;
    int32_t LockedBaud;
    bool Local;
    int Graphics;
    int Security;
    int Node;
};

struct Row {
    const char* Fixture;   // <kind>/<file> under tests/fixtures/dropfiles
    uint8_t BbsType;
    Fields Want;
    uint16_t MaxTime = 1440;
    bool PlusOne = false;  // COLOR1 in the configuration
};

std::string Show(const Fields& f) {
    std::ostringstream s;
    s << "'" << f.First << "' '" << f.Last << "' min " << f.Minutes << " com " << f.ComPort
      << " baud " << f.Baud << " locked " << f.LockedBaud << " local " << f.Local << " gr "
      << f.Graphics << " sec " << f.Security << " node " << f.Node;
    return s.str();
}

Fields Read() {
    const DoorStateRecord& d = DoorState;
    static std::string first, last;
    first.assign(d.UserFirstName.Data, d.UserFirstName.Len);
    last.assign(d.UserLastName.Data, d.UserLastName.Len);
    return {first.c_str(), last.c_str(), d.MinutesAllowed, d.ComPort, d.BaudRate, d.LockedBaud,
            d.LocalMode, d.GraphicsMode, d.SecurityLevel, d.NodeNumber};
}

}  // namespace

class DropFileReaders : public DropFileTest {
protected:
    void Check(const Row& r) {
        Fresh();
        std::string fixture = r.Fixture;
        const ReaderTarget* t = FindReaderTarget(fixture.substr(0, fixture.find('/')));
        ASSERT_NE(t, nullptr) << fixture;
        WriteFile(t->FileName, FixtureBytes(fixture));
        DoorState.MaxTime = r.MaxTime;
        DoorState.DorinfoGraphicsPlusOne = r.PlusOne;
        try {
            ReadDropFile(r.BbsType);
        } catch (const ProgramEnded&) {
            ADD_FAILURE() << fixture << " ended the program: " << Screen();
        }
        std::remove(t->FileName);
        EXPECT_EQ(Show(Read()), Show(r.Want)) << fixture << " as type " << int(r.BbsType);
    }
};

TEST_F(DropFileReaders, HostInfoFile) {
    // Type 11 with no DOOR.SYS about: reading anything but the info file would end the program.
    const Row rows[] = {
        {"hostinfo/remote.1", 11, {"`%GRIM REAPER", "", 55, 2, 19200, 38400, false, 3, 0, 1}},
        // An empty line gives the number on the next one; what follows a number is not read.
        {"hostinfo/shifted.1", 11, {"WOLF", "", 40, 1, 2400, 0, false, 3, 0, 1}},
        {"hostinfo/short.1", 11, {"WOLF", "", 20, 0, 0, 0, true, 1, 0, 1}},
        {"hostinfo/remote.1", 11, {"`%GRIM REAPER", "", 30, 2, 19200, 38400, false, 3, 0, 1}, 30},
    };
    for (const Row& r : rows) Check(r);
}

TEST_F(DropFileReaders, PcboardSys12) {
    const Row rows[] = {
        // (5400 - (7200 - 3600)) / 60 = 30
        {"pcb12/remote19200.sys", 4, {"JOHN", "QPUBLIC", 30, 0, 19200, 0, false, 3, 0, 1}},
        // 90 s is 1.5 minutes and 150 s 2.5: both halves go to the even 2.
        {"pcb12/half90.sys", 4, {"ANN", "LEE", 2, 0, 1200, 0, false, 1, 0, 1}},
        {"pcb12/half150.sys", 4, {"ANN", "LEE", 2, 0, 300, 0, true, 3, 0, 1}},
        // 5430.7 is cut to 5430 before the formula: 90.5 goes to 90, not 91.
        {"pcb12/fraction.sys", 4, {"ANN", "LEE", 90, 0, 2400, 0, false, 3, 0, 1}},
        {"pcb12/signed.sys", 4, {"ANN", "LEE", 59, 0, 4800, 0, false, 3, 0, 1}},
        {"pcb12/negative.sys", 4, {"ANN", "LEE", 0, 0, 9600, 0, false, 3, 0, 1}},
        {"pcb12/large.sys", 4, {"ANN", "LEE", 255, 0, 300, 0, false, 3, 0, 1}},
        {"pcb12/zeropad.sys", 4, {"WOLF", "MAN", 10, 0, 2400, 0, false, 3, 0, 1}},
    };
    for (const Row& r : rows) Check(r);
}

TEST_F(DropFileReaders, PcboardSys14And15) {
    const Row rows[] = {
        {"pcb15/rip.sys", 6, {"JOHN", "PUBLIC", 45, 2, 2400, 0, false, 5, 50, 1}},
        {"pcb15/rip.sys", 10, {"JOHN", "PUBLIC", 45, 2, 2400, 0, false, 3, 50, 1}},
        {"pcb15/local.sys", 10, {"ANN", "LEE", 30, 0, 0, 0, true, 1, 50, 1}},
        {"pcb15/nospace.sys", 6, {"WOLF", "WOLF", 20, 3, 9600, 0, false, 1, 50, 1}},
        {"pcb15/blanks.sys", 10, {" ", " ", 10, 1, 19200, 0, false, 3, 50, 1}},
        // An unknown graphics letter gets plain text; a port that is no digit is none.
        {"pcb15/letter.sys", 10, {"ANN", "LEE", -5, 0, 1200, 0, true, 1, 50, 1}},
        // As bbsstub writes the PCB14 layout: a one-word name is also the last name.
        {"pcb14/oneword.sys", 10, {"WOLF", "WOLF", 30, 3, 9600, 0, false, 3, 50, 1}},
        {"pcb14/local.sys", 10, {"JOHN", "PUBLIC", 30, 0, 0, 0, true, 1, 50, 1}},
    };
    for (const Row& r : rows) Check(r);
}

TEST_F(DropFileReaders, Dorinfo) {
    const Row rows[] = {
        {"dorinfo/ansi.def", 7, {"JOHN", "PUBLIC", 60, 2, 2400, 0, false, 2, 100, 1}},
        {"dorinfo/ansi.def", 3, {"JOHN", "PUBLIC", 60, 2, 2400, 0, false, 3, 100, 1}},
        {"dorinfo/ansi.def", 7, {"JOHN", "PUBLIC", 60, 2, 2400, 0, false, 3, 100, 1}, 1440, true},
        {"dorinfo/plain.def", 7, {"JOHN", "PUBLIC", 30, 1, 19200, 0, false, 1, 10, 1}},
        {"dorinfo/plain.def", 3, {"JOHN", "PUBLIC", 30, 1, 19200, 0, false, 2, 10, 1}},
        {"dorinfo/com0.def", 7, {"JOHN", "PUBLIC", 30, 0, 0, 0, true, 3, 10, 1}},
        {"dorinfo/localbaud.def", 7, {"JOHN", "PUBLIC", 30, 1, 0, 0, true, 2, 10, 1}},
        {"dorinfo/blanks.def", 7, {"JOHN", "PUBLIC", 45, 3, 9600, 0, false, 2, 200, 1}},
        {"dorinfo/short.def", 7, {"", "", 0, 0, 0, 0, true, 1, 0, 1}},
        // As bbsstub writes it for QUICK: plain text read one level up.
        {"quick/plain.def", 3, {"ANN", "LEE", 45, 1, 19200, 0, false, 2, 50, 1}},
        {"quick/local.def", 3, {"JOHN", "PUBLIC", 30, 0, 0, 0, true, 3, 50, 1}},
    };
    for (const Row& r : rows) Check(r);
}

TEST_F(DropFileReaders, ChainTxt) {
    const Row rows[] = {
        {"chain/remote.txt", 5, {"BIG", "BADWOLF", 90, 1, 19200, 0, false, 3, 30, 1}},
        // '3599.99' reads as 3599 seconds: 59 minutes.
        {"chain/local.txt", 5, {"BIG", "BADWOLF", 59, 0, 0, 0, true, 1, 30, 1}},
        {"chain/shortsecs.txt", 5, {"WOLF", "", 0, 1, 19200, 0, false, 3, 30, 1}},
        {"chain/short.txt", 5, {"LONE", "WOLF", 0, 0, 0, 0, false, 3, 0, 1}},
    };
    for (const Row& r : rows) Check(r);
}

TEST_F(DropFileReaders, ChainTxtBbsAndSysop) {
    WriteFile("CHAIN.TXT", FixtureBytes("chain/remote.txt"));
    ReadDropFile(5);
    EXPECT_EQ(std::string(DoorState.BbsName.CStr()), "Night Owl BBS");
    EXPECT_EQ(std::string(DoorState.SysopFirstName.CStr()), "Night");
    EXPECT_EQ(std::string(DoorState.SysopLastName.CStr()), "OwlBoard");
}

TEST_F(DropFileReaders, InfoAndCallinfoBbs) {
    const Row rows[] = {
        {"infobbs/remote.bbs", 8, {"JOHN", "PUBLIC", 45, 1, 2400, 0, false, 3, 20, 1}},
        // 25 characters of the name line; "true" is local but not ANSI (compared exactly);
        // a speed past the line's range is held at 32767, a negative level at 0.
        {"infobbs/local.bbs", 8, {"ABCDEFGHIJKLMNOPQRSTUVWXY", "", 300, 0, 32767, 0, true, 1, 0, 1}},
        {"callinfo/remote.bbs", 9, {"JOHN", "PUBLIC", 50, 2, 9600, 0, false, 3, 110, 1}},
        {"callinfo/local.bbs", 9, {"JOHN", "PUBLIC", 50, 0, 9600, 0, true, 1, 110, 1}},
        {"callinfo/short.bbs", 9, {"LONE", "WOLF", 20, 0, 0, 0, true, 1, 5, 1}},
    };
    for (const Row& r : rows) Check(r);
}

TEST_F(DropFileReaders, DoorSysAndSfdoorsDat) {
    const Row rows[] = {
        {"doorsys/com1.sys", 11, {"RED", "FOXDEN", 30, 1, 19200, 0, false, 3, 50, 1}},
        {"doorsys/com0.sys", 11, {"RED", "FOXDEN", 30, 0, 0, 0, true, 5, 50, 1}},
        {"doorsys/lowergr.sys", 11, {"RED", "FOXDEN", 30, 1, 19200, 0, false, 1, 50, 1}},
        // 99999 minutes: held at the field's 32767, then capped by MAXTIME.
        {"doorsys/ng.sys", 11, {"RED", "FOXDEN", 1440, 1, 19200, 0, false, 1, 50, 1}},
        {"doorsys/com1.sys", 11, {"RED", "FOXDEN", 30, 1, 19200, 0, false, 3, 50, 1}, 90},
        {"doorsys/ng.sys", 11, {"RED", "FOXDEN", 90, 1, 19200, 0, false, 1, 50, 1}, 90},
        // A MAXTIME past the signed field's range can never be exceeded.
        {"doorsys/ng.sys", 11, {"RED", "FOXDEN", 32767, 1, 19200, 0, false, 1, 50, 1}, 40000},
        // Speed 0 on line 5 but port 2 on line 6: line 6 decides, the call is remote.
        {"sfdoors/port2.dat", 12, {"JOHN", "PUBLIC", 40, 2, 0, 0, false, 3, 25, 1}},
        {"sfdoors/local.dat", 12, {"JOHN", "PUBLIC", 40, 0, 2400, 0, true, 1, 25, 1}},
    };
    for (const Row& r : rows) Check(r);
}

TEST_F(DropFileReaders, JumperDatAndTribbsSys) {
    const Row rows[] = {
        {"jumper/nocolour.dat", 13, {"JOHN", "PUBLIC", 35, 2, 9600, 0, false, 2, 0, 1}},
        {"jumper/colour.dat", 13, {"JOHN", "PUBLIC", 35, 2, 9600, 0, false, 3, 0, 1}},
        {"jumper/lowercase.dat", 13, {"JOHN", "PUBLIC", 35, 2, 9600, 0, false, 1, 0, 1}},
        {"jumper/local.dat", 13, {"JOHN", "PUBLIC", 35, 0, 0, 0, true, 1, 0, 1}},
        {"tribbs/remote.sys", 14, {"JOHN", "PUBLIC", 60, 1, 38400, 38400, false, 3, 0, 3}},
        // "y" is not "Y"; node 0 becomes 1.
        {"tribbs/local.sys", 14, {"JOHN", "PUBLIC", 60, 0, 0, 0, true, 1, 0, 1}},
    };
    for (const Row& r : rows) Check(r);
}

TEST_F(DropFileTest, SplitNameKeepsFirstWordAndGluesTheRest) {
    struct { const char* text; const char* first; const char* last; } rows[] = {
        {"BIG BAD WOLF", "BIG", "BADWOLF"},
        {"WOLF", "WOLF", ""},
        {" WOLF", "", "WOLF"},
        {"A  B", "A", "B"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567 X", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123", "X"},
    };
    for (auto& r : rows) {
        Text<30> first, last;
        SplitName(Str(r.text), " ", first, last);
        EXPECT_EQ(std::string(first.CStr()), r.first) << r.text;
        EXPECT_EQ(std::string(last.CStr()), r.last) << r.text;
    }
}

TEST_F(DropFileTest, HostInfoFileComesBeforeTheLocalLogon) {
    WriteFile("info.1", FixtureBytes("hostinfo/remote.1"));
    ReadDropFile(1);   // the local logon would wait for keys that never come
    EXPECT_EQ(Screen().find("Local Logon"), std::string::npos);
    EXPECT_EQ(DoorState.MinutesAllowed, 55);
}

TEST_F(DropFileTest, InfoFileIsLookedUpInTheCurrentDirectoryOnly) {
    // A node argument holding a path must not lead the kit to a file elsewhere.
    mkdir((Dir() + "/info.d").c_str(), 0777);
    WriteFile("info.d/x", FixtureBytes("hostinfo/remote.1"));
    VpcSetArgs({"d\\x"});
    EXPECT_THROW(ReadDropFile(11), ProgramEnded);
    EXPECT_NE(Screen().find("ERROR: Cannot load DOOR.SYS"), std::string::npos);
    EXPECT_NE(DoorState.MinutesAllowed, 55);
}

TEST_F(DropFileTest, DropFilePathPrefixesTheName) {
    mkdir((Dir() + "/bbs").c_str(), 0777);
    WriteFile("bbs/door.sys", FixtureBytes("doorsys/com1.sys"));
    DoorState.DropFilePath = (VpcDosPath(Dir()) + "\\BBS\\").c_str();
    ReadDropFile(11);
    EXPECT_EQ(DoorState.MinutesAllowed, 30);
}

TEST_F(DropFileTest, TooLongPathIsRefusedRatherThanCut) {
    // 248 characters of ".\" and "DOOR.SYS" would be cut to "...DOOR.SY": that
    // file exists, and must not be read in place of DOOR.SYS.
    WriteFile("DOOR.SY", FixtureBytes("doorsys/com1.sys"));
    std::string path;
    while (path.size() < 248) path += ".\\";
    DoorState.DropFilePath = path.c_str();
    EXPECT_THROW(ReadDropFile(11), ProgramEnded);
    EXPECT_NE(Screen().find("ERROR: Cannot load DOOR.SYS"), std::string::npos);
}

TEST_F(DropFileTest, ReadOnlyDropFileIsRead) {
    // A drop file on a read-only share. Root may open anything, so the reading is
    // done by a child process that has given up root.
    WriteFile("DOOR.SYS", FixtureBytes("doorsys/com1.sys"));
    WriteFile("PCBOARD.SYS", FixtureBytes("pcb15/rip.sys"));
    chmod(Dir().c_str(), 0755);
    chmod((Dir() + "/DOOR.SYS").c_str(), 0444);
    chmod((Dir() + "/PCBOARD.SYS").c_str(), 0444);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        try {
            ReadDropFile(11);
            if (DoorState.MinutesAllowed != 30) _exit(1);
            ReadDropFile(6);
            _exit(DoorState.MinutesAllowed == 45 ? 0 : 1);
        } catch (const ProgramEnded&) {
            _exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong fields, 2: the reader ended the program, 3: no user to drop to";
}

// Each missing (or unusable) drop file ends the program at start-up with exit
// code 0, after the reader's notice and the error, before any port is opened.
class DropFileMissing : public DropFileTest {};

TEST_F(DropFileMissing, EndsBeforeThePortIsOpened) {
    struct { const char* bbsType; const char* present; const char* fixture; const char* notice; const char* error; } rows[] = {
        {"QUICK", nullptr, nullptr, nullptr, "Can't open DORINFO1.DEF"},
        {"RBBS", nullptr, nullptr, nullptr, "Can't open DORINFO1.DEF"},
        {"PCB12", nullptr, nullptr, nullptr, "Can't read system file PCBOARD.SYS"},
        {"PCB12", "PCBOARD.SYS", "pcb12/short.sys", nullptr, "Can't read system file PCBOARD.SYS"},
        {"PCB14", nullptr, nullptr, nullptr, "... Unable to open pcboard.sys file..."},
        {"PCB15", "PCBOARD.SYS", "pcb15/short.sys", nullptr, "... Unable to read pcboard.sys file..."},
        {"WWIV", nullptr, nullptr, "Opening file \"Chain.txt\"", "Error in opening \"Chain.txt\""},
        {"PHOENIX", nullptr, nullptr, "Opening file \"info.bbs\"", "Error in opening \"info.bbs\""},
        {"CALLINFO", nullptr, nullptr, "Opening file \"Callinfo.bbs\".", "Error in opening \"Callinfo.bbs\""},
        {"DOORSYS", nullptr, nullptr, "Opening \"DOOR.SYS\".", "Cannot load DOOR.SYS"},
        {"SPITFIRE", nullptr, nullptr, "Opening \"SFDOORS.DAT\".", "Cannot load SFDOORS.DAT"},
        {"2AM", nullptr, nullptr, "Opening JUMPER.DAT", "Cannot open JUMPER.DAT"},
        {"TRIBBS", nullptr, nullptr, "Opening TRIBBS.SYS", "Cannot open TRIBBS.SYS"},
    };
    for (auto& r : rows) {
        Fresh();
        std::remove("PCBOARD.SYS");
        WriteFile("node1.dat", std::string("BBSTYPE ") + r.bbsType + "\r\nCOMPORT 1\r\n");
        if (r.present) WriteFile(r.present, FixtureBytes(r.fixture));
        int code = VpcRun([] { DoorStart("node1.dat"); });
        std::string screen = Screen();
        EXPECT_EQ(code, 0) << r.bbsType;
        size_t error = screen.find(std::string("ERROR: ") + r.error);
        EXPECT_NE(error, std::string::npos) << r.bbsType << "\n" << screen;
        if (r.notice) { EXPECT_LT(screen.find(r.notice), error) << r.bbsType << "\n" << screen; }
        EXPECT_EQ(VpcBellCount(), 4) << r.bbsType;
        EXPECT_GE(VpcDelayedMs(), 2000) << r.bbsType;
        EXPECT_FALSE(DoorState.PortOpenFlag) << r.bbsType;
        EXPECT_FALSE(PortLayer.PortOpened) << r.bbsType;
        for (const IntCall& c : VpcIntLog()) EXPECT_NE(c.Vector, 0x14) << r.bbsType;
    }
}
