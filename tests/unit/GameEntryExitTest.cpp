// The whole program over a small LORD directory: the player's record is loaded,
// changed by the visit and written back at every end, and only its own 236 bytes of
// player.dat change; a call the module cannot serve touches no record at all.
#include "tests/unit/TestSupport.h"
#include "game/Game.h"
#include "doorkit/Door.h"
#include "pc/Dos.h"
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>

void ProgramStart();

namespace {
const int Players = 9;
const int Record = 7;   // the eighth record, at byte offset 1652

// Every byte of every record differs from its neighbours, so a shifted or foreign
// write shows up; the named fields hold plain values.
std::string PlayerFile() { return PatternPlayerFile(Players, 0xA5, 37, 11); }
std::string WithExperience(std::string file, int record, int32_t exp) {
    PlayerRecord p;
    std::copy(file.begin() + record * PlayerRecordSize, file.begin() + (record + 1) * PlayerRecordSize, p.Bytes);
    SetExperience(p, exp);
    file.replace(record * PlayerRecordSize, PlayerRecordSize, (const char*)p.Bytes, PlayerRecordSize);
    return file;
}
// Names the records and byte offsets in which two player files differ.
std::string Difference(const std::string& want, const std::string& got) {
    if (want.size() != got.size())
        return "size " + std::to_string(want.size()) + " -> " + std::to_string(got.size());
    std::string out;
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i])
            out += "record " + std::to_string(i / PlayerRecordSize) + " byte " + std::to_string(i % PlayerRecordSize) + "; ";
    return out;
}

class GameEntryExitTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        FreshDoorState();
        VpcSetClock(2026, 12, 22, 12, 0, 0);
        MakeLordDirectory(PlayerFile(), {std::to_string(Record), "`%Bob"});
    }
    void WriteInfo(const std::string& line1) { WriteLordInfo({line1, "`%Bob"}); }
    void WriteSquare(const std::vector<int>& visited) {
        std::string b(SquareDayRecordSize, '\0');
        for (int r : visited) b[OffVisitedToday + r] = 1;
        WriteFile("korvelsq.dat", b);
    }
    bool Visited(int r) {
        std::string b = ReadFile("korvelsq.dat");
        return (int)b.size() == SquareDayRecordSize && b[OffVisitedToday + r] == 1;
    }
    // Runs the program for node 1 with the keys typed; when they have run out and the
    // program waits for another key, atWait runs (once).
    int Run(const std::string& keys, std::function<void()> atWait = nullptr) {
        VpcSetArgs({"1"});
        VpcTypeKeys(keys);
        bool done = false;
        int waitsWithoutKeys = 0;
        VpcSetIntHandler(0x28, [&](Registers&) {
            if (VpcKeysWaiting()) return;
            if (atWait && !done) { done = true; atWait(); }
            // Nothing left to do and still waiting: the script is short of keys.
            if (++waitsWithoutKeys > 100000) DosHalt(99);
        });
        return VpcRun(ProgramStart);
    }
    bool NoLocksLeft() { return !Exists("player.daX") && !Exists("korvelsq.daX"); }
};

// A prayer in the church (experience +100), then the end comes one way or another.
const std::string Pray = "yAD ";
struct EndCase {
    const char* Name;
    std::string Keys;
    std::function<void()> AtWait;
    int ExitCode;
};
const EndCase kEnds[] = {
    {"LeavingTheSquare", Pray + "RR ", nullptr, 0},
    {"CarrierLost", Pray, [] { HandleCarrierLoss(); }, 0},
    {"TimeUsedUp", Pray, [] { VpcAdvanceClock(61LL * 60 * 1000); }, 0},
    {"RunTimeError", Pray, [] { DosRunError(201, 0x0000, 0x1234); }, 201},
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.Name; }

class EveryEnd : public GameEntryExitTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EveryEnd, VisitReachesPlayerDatAndOnlyThePlayersRecordChanges) {
    const EndCase& c = GetParam();
    std::string before = ReadFile("player.dat");
    EXPECT_EQ(Run(c.Keys, c.AtWait), c.ExitCode);
    EXPECT_EQ(VpcKeysWaiting(), 0u);
    EXPECT_EQ(Difference(WithExperience(before, Record, 200), ReadFile("player.dat")), "");
    EXPECT_TRUE(Visited(Record));
    EXPECT_TRUE(NoLocksLeft());
}

INSTANTIATE_TEST_SUITE_P(Ends, EveryEnd, ::testing::ValuesIn(kEnds),
                         [](const ::testing::TestParamInfo<EndCase>& i) { return std::string(i.param.Name); });

TEST_F(GameEntryExitTest, AlreadyVisitedWritesTheRecordBackUnchanged) {
    WriteSquare({2, Record});
    std::string before = ReadFile("player.dat");
    EXPECT_EQ(Run(" "), 0);
    EXPECT_NE(VpcScreenText().find("The Shops in Korvel Square look like they are all closed"), std::string::npos);
    EXPECT_EQ(Difference(before, ReadFile("player.dat")), "");
    EXPECT_TRUE(Visited(2));
    EXPECT_TRUE(Visited(Record));
    EXPECT_TRUE(NoLocksLeft());
}

TEST_F(GameEntryExitTest, SquareFileMadeAtTheEndWhenMissing) {
    EXPECT_EQ(Run("yR "), 0);
    EXPECT_EQ(VpcKeysWaiting(), 0u);
    EXPECT_TRUE(Visited(Record));
    std::string b = ReadFile("korvelsq.dat");
    std::string dir = VpcDosPath(Dir()) + "\\";
    EXPECT_EQ(b.substr(1, (uint8_t)b[0]), dir);
}

// Calls the module cannot serve: the sysop is told, nothing of player.dat changes.
struct BadCall {
    const char* Name;
    const char* Line1;       // nullptr: no info file at all
    const char* Report;      // on the local screen and in error.log
};
const BadCall kBadCalls[] = {
    {"LineOneNotANumber", "Bob", "info.1 line 1 holds no record number: \"Bob\""},
    {"LineOneEmpty", "", "info.1 line 1 holds no record number: \"\""},
    {"LineOneHexadecimal", "$7", "info.1 line 1 holds no record number: \"$7\""},
    {"NegativeRecord", "-1", "info.1 gives record -1, outside 0 to 149!"},
    {"RecordWithoutADayFlag", "150", "info.1 gives record 150, outside 0 to 149!"},
    {"RecordPastTheEndOfPlayerDat", "9", "Record 9 is not in player.dat!"},
    {"NoInfoFile", nullptr, "info.1 does not exist!"},
};

void PrintTo(const BadCall& c, std::ostream* os) { *os << c.Name; }

class BadCalls : public GameEntryExitTest, public ::testing::WithParamInterface<BadCall> {};

TEST_P(BadCalls, ReportedAndNoRecordTouched) {
    const BadCall& c = GetParam();
    if (c.Line1) WriteInfo(c.Line1);
    else std::remove((Dir() + "/info.1").c_str());
    WriteSquare({4});
    std::string before = ReadFile("player.dat");
    // Without an info file the kit asks the sysop for a name first.
    EXPECT_EQ(Run(c.Line1 ? "" : "Bob\rY\r"), 0);
    EXPECT_EQ(ReadFile("player.dat"), before);
    EXPECT_NE(VpcScreenText().find(c.Report), std::string::npos) << VpcScreenText();
    std::string log = ReadFile("error.log");
    std::string report = c.Line1 ? c.Report : "info.1 Did Not Exist!";
    EXPECT_NE(log.find(report + "\r\n"), std::string::npos) << log;
    EXPECT_TRUE(Visited(4)) << "the other players' flags stay";
    EXPECT_TRUE(NoLocksLeft());
}

INSTANTIATE_TEST_SUITE_P(Cases, BadCalls, ::testing::ValuesIn(kBadCalls),
                         [](const ::testing::TestParamInfo<BadCall>& i) { return std::string(i.param.Name); });

// A write-back that fails is told to the sysop, on the local screen and in error.log,
// and not passed off as done; the other file is still written and the exit code is
// the end's own. The fault comes after the record was loaded (at the first wait).
struct WriteBackFault {
    const char* Name;
    const char* Faulty;      // the host name that refuses changes
    int Err;
    std::vector<std::string> Lines;   // "@" stands for the square file's DOS name
    bool PlayerSaved, FlagSaved;
};
const WriteBackFault kWriteBackFaults[] = {
    {"PlayerFileReadOnly", "player.dat", EACCES, {"player.dat could not be written!"}, false, true},
    {"NoRoomForThePlayersLock", "PLAYER.DAX", ENOSPC,
     {"player.dat could not be locked!", "player.dat could not be written!"}, false, true},
    {"SquareFileReadOnly", "korvelsq.dat", EACCES, {"@ could not be written!"}, true, false},
    {"NoRoomForTheSquaresLock", "KORVELSQ.DAX", ENOSPC,
     {"@ could not be locked!", "@ could not be written!"}, true, false},
};

void PrintTo(const WriteBackFault& c, std::ostream* os) { *os << c.Name; }

class WriteBackFaults : public GameEntryExitTest, public ::testing::WithParamInterface<WriteBackFault> {};

TEST_P(WriteBackFaults, ReportedOnTheScreenAndInTheLog) {
    const WriteBackFault& c = GetParam();
    WriteSquare({4});
    std::string before = ReadFile("player.dat");
    std::string faulty = Dir() + "/" + c.Faulty;
    EXPECT_EQ(Run(Pray, [&] { VpcSetDiskFault(faulty, c.Err); VpcTypeKeys("RR "); }), 0);
    EXPECT_EQ(VpcKeysWaiting(), 0u);
    std::string square = VpcDosPath(Dir()) + "\\\\korvelsq.dat";
    std::string screen = VpcScreenText(), log = ReadFile("error.log");
    std::string logWant;
    for (std::string line : c.Lines) {
        if (line[0] == '@') line = square + line.substr(1);
        EXPECT_NE(screen.find(line), std::string::npos) << line << "\n" << screen;
        logWant += line + "\r\n";
    }
    EXPECT_EQ(log, logWant);
    std::string after = ReadFile("player.dat");
    EXPECT_EQ(Difference(c.PlayerSaved ? WithExperience(before, Record, 200) : before, after), "");
    EXPECT_EQ(Visited(Record), c.FlagSaved);
    EXPECT_TRUE(Visited(4));
    EXPECT_TRUE(NoLocksLeft());
}

INSTANTIATE_TEST_SUITE_P(Cases, WriteBackFaults, ::testing::ValuesIn(kWriteBackFaults),
                         [](const ::testing::TestParamInfo<WriteBackFault>& i) { return std::string(i.param.Name); });

TEST_F(GameEntryExitTest, MissingPlayerFileIsReportedAtStartAndAgainAtTheEnd) {
    std::remove((Dir() + "/player.dat").c_str());
    EXPECT_EQ(Run(""), 0);
    std::string screen = VpcScreenText();
    size_t first = screen.find("player.dat does not exist!");
    ASSERT_NE(first, std::string::npos) << screen;
    EXPECT_NE(screen.find("player.dat does not exist!", first + 1), std::string::npos) << screen;
    EXPECT_FALSE(Exists("player.dat")) << "no record is written into a new file";
    EXPECT_TRUE(Exists("korvelsq.dat"));
    EXPECT_TRUE(NoLocksLeft());
}
// Two nodes over one LORD directory, overlapping in time: node 1 is in the square's
// menu when node 2 (another process) starts, visits and ends. Node 1 ends last; both
// day flags must be in korvelsq.dat afterwards.
TEST_F(GameEntryExitTest, OverlappingNodesBothLeaveTheirDayFlags) {
    WriteFile("info.2", "2\r\n3\r\n0\r\n0\r\n60\r\n`%Ann\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n0\r\n");
    WriteFile("node2.dat", "BBSTYPE LOCAL\r\n");
    int nodeTwo = -1;
    EXPECT_EQ(Run("y", [&] {
        pid_t pid = fork();
        if (pid == 0) {
            VpcReset(true);
            FreshDoorState();
            VpcSetClock(2026, 12, 22, 12, 5, 0);
            VpcSetArgs({"2"});
            VpcTypeKeys("yR ");
            int code = VpcRun(ProgramStart);
            _exit(code == 0 && VpcKeysWaiting() == 0 ? 0 : 1);
        }
        int st = 0;
        if (pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st)) nodeTwo = WEXITSTATUS(st);
        VpcTypeKeys("R ");
    }), 0);
    EXPECT_EQ(nodeTwo, 0);
    EXPECT_TRUE(Visited(Record));
    EXPECT_TRUE(Visited(2));
    EXPECT_TRUE(NoLocksLeft());
}
}  // namespace
