// The daily state: the day reset through korveld.dat, the closed shops for a player
// who has been today, the exit step's merge of day flags, and the files replaced
// whole (with the rule for a replacement left half done).
#include "tests/unit/TestSupport.h"
#include "game/Game.h"
#include "doorkit/Door.h"
#include "pc/Dos.h"
#include "pc/Screen.h"
#include <cstring>
#include <set>
#include <string>

namespace {

class DailyStateTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        FreshDoorState();
        DoorState.LocalMode = true;
        DoorState.MinutesAllowed = 60;
        DoorState.StartHour = 12;
        VpcSetClock(2026, 12, 22, 12, 0, 0);
        ScrWindow(1, 1, 80, 24);
        // The program's own directory as the host shows it, with its trailing
        // backslash, so the data file's name has the doubled backslash.
        ProgramDir = (VpcDosPath(Dir()) + "\\").c_str();
        RecordNumber = 3;
        SquareDay = SquareDayRecord();
    }

    static std::string SquareBytes(const std::string& dir, const std::set<int>& visited, int flag = 1) {
        std::string b(SquareDayRecordSize, '\0');
        b[0] = (char)dir.size();
        b.replace(1, dir.size(), dir);
        for (int r : visited) b[OffVisitedToday + r] = (char)flag;
        return b;
    }
    void WriteSquare(const std::set<int>& visited, int flag = 1) {
        WriteFile("korvelsq.dat", SquareBytes("X:\\OLD\\", visited, flag));
    }
    std::set<int> FlagsOnDisk() {
        std::string b = ReadFile("korvelsq.dat");
        std::set<int> r;
        EXPECT_EQ(b.size(), (size_t)SquareDayRecordSize);
        for (int i = 0; i < SquareDayPlayers && OffVisitedToday + i < (int)b.size(); ++i)
            if (b[OffVisitedToday + i]) r.insert(i);
        return r;
    }
    std::string LordDirOnDisk() {
        std::string b = ReadFile("korvelsq.dat");
        return b.empty() ? "" : b.substr(1, (uint8_t)b[0]);
    }
    std::string CwdWithBackslash() { return VpcDosPath(Dir()) + "\\"; }
    bool NoPendingOrLockFiles() {
        return !Exists("korvelsq.daN") && !Exists("korveld.daN") && !Exists("korvelsq.daX");
    }
    // Runs CheckShopsClosed as the program would; returns the exit code, or -1 when
    // it let the player in.
    int ShopsClosedExit() {
        return VpcRun([] { CheckShopsClosed(); DosHalt(-1); });
    }
};

TEST(DayStamp, PlainSumOfTheDate) {
    EXPECT_EQ(std::string(DayStampText(2026, 12, 22).Data), "2060");
    EXPECT_EQ(std::string(DayStampText(2026, 1, 3).Data), std::string(DayStampText(2026, 3, 1).Data));
    EXPECT_EQ(std::string(DayStampText(1999, 1, 1).Data), "2001");
}

// korveld.dat as found (nullptr: missing) and the date of the run.
struct DayCase {
    const char* Name;
    const char* Stored;
    int Year, Month, Day;
    bool Resets;
};
const DayCase kDayCases[] = {
    {"NoStampFileResets", nullptr, 2026, 12, 22, true},
    {"SameDateKeeps", "2060\r\n", 2026, 12, 22, false},
    {"NextDateResets", "2060\r\n", 2026, 12, 23, true},
    {"EarlierStampResets", "2059\r\n", 2026, 12, 22, true},
    {"ThirdOfJanuaryAndFirstOfMarchShareTheSum", "2030\r\n", 2026, 3, 1, false},
    {"BlankBeforeTheNumberNeverMatches", " 2060\r\n", 2026, 12, 22, true},
    {"LineEndedByLfAlone", "2060\n", 2026, 12, 22, false},
    {"LineWithoutLineEnd", "2060", 2026, 12, 22, false},
    {"LeadingZeroNeverMatches", "02060\r\n", 2026, 12, 22, true},
    {"EmptyFileResets", "", 2026, 12, 22, true},
};

class DayResetTable : public DailyStateTest, public ::testing::WithParamInterface<DayCase> {};

TEST_P(DayResetTable, ResetsOnlyWhenTheStampDiffers) {
    const DayCase& c = GetParam();
    VpcSetClock(c.Year, c.Month, c.Day, 12, 0, 0);
    if (c.Stored) WriteFile("korveld.dat", c.Stored);
    WriteSquare({3, 149});
    std::string before = ReadFile("korvelsq.dat");
    CheckNewDay();
    std::string stamp = std::to_string(c.Year + c.Month + c.Day) + "\r\n";
    if (c.Resets) {
        EXPECT_EQ(ReadFile("korveld.dat"), stamp);
        EXPECT_EQ(FlagsOnDisk(), std::set<int>());
        EXPECT_EQ(LordDirOnDisk(), CwdWithBackslash());
    } else {
        EXPECT_EQ(ReadFile("korveld.dat"), c.Stored) << "the stamp file is left alone";
        EXPECT_EQ(ReadFile("korvelsq.dat"), before);
    }
    EXPECT_TRUE(NoPendingOrLockFiles());
}

INSTANTIATE_TEST_SUITE_P(Cases, DayResetTable, ::testing::ValuesIn(kDayCases),
                         [](const ::testing::TestParamInfo<DayCase>& i) { return std::string(i.param.Name); });

TEST_F(DailyStateTest, SecondRunOnTheSameDateDoesNotReset) {
    CheckNewDay();                       // first run after installation: no korveld.dat
    EXPECT_EQ(ReadFile("korveld.dat"), "2060\r\n");
    WriteSquare({5});                    // a player visited meanwhile
    CheckNewDay();
    EXPECT_EQ(FlagsOnDisk(), std::set<int>{5});
}

TEST_F(DailyStateTest, ResetHonoursTheSquaresLock) {
    WriteFile("korvelsq.daX", "");       // held by another node, never released
    CheckNewDay();
    EXPECT_EQ(VpcDelayedMs(), 450);
    EXPECT_TRUE(Exists("korvelsq.dat"));
}

// A flag of 1 closes the shops; any other value lets the player in.
TEST_F(DailyStateTest, ShopsClosedOnlyForFlagOne) {
    struct { int Flag; bool Closed; } cases[] = {{1, true}, {2, false}, {0, false}, {255, false}};
    for (auto& c : cases) {
        SCOPED_TRACE("flag " + std::to_string(c.Flag));
        VpcReset(true);
        VpcSetClock(2026, 12, 22, 12, 0, 0);
        VpcTypeKeys(" ");
        WriteFile("korvelsq.dat", SquareBytes("C:\\LORD\\", {3}, c.Flag));
        EXPECT_EQ(ShopsClosedExit(), c.Closed ? 0 : -1);
        EXPECT_EQ(SquareDay.Bytes[OffVisitedToday + 3], c.Flag) << "the record is in memory";
        EXPECT_EQ(VpcKeysWaiting(), c.Closed ? 0u : 1u);
        EXPECT_FALSE(Exists("korvelsq.daX"));
    }
}

TEST_F(DailyStateTest, ClosedShopsText) {
    WriteSquare({3});
    VpcTypeKeys(" ");
    ASSERT_EQ(ShopsClosedExit(), 0);
    EXPECT_EQ(VpcScreenRow(1).substr(0, 58), "The Shops in Korvel Square look like they are all closed  ");
    EXPECT_EQ(VpcAttrAt(1, 1) & 15, 10);
    EXPECT_EQ(VpcAttrAt(20, 1) & 15, 2);    // from " Square" on in green
    const std::string second = "for the day. You decide it would be better to come back tomorrow.";
    EXPECT_EQ(VpcScreenRow(2), second + std::string(80 - second.size(), ' '));
    EXPECT_EQ(VpcAttrAt(1, 2) & 15, 2);
    EXPECT_EQ(VpcScreenRow(3).substr(0, 7), "<MORE> ");
}

TEST_F(DailyStateTest, NoSquareFileLetsEveryoneIn) {
    std::memset(SquareDay.Bytes + OffVisitedToday, 1, SquareDayPlayers);
    EXPECT_EQ(ShopsClosedExit(), -1);
    for (int i = 0; i < SquareDayPlayers; ++i) ASSERT_EQ(SquareDay.Bytes[OffVisitedToday + i], 0) << i;
    EXPECT_FALSE(Exists("korvelsq.dat")) << "made at the end of the run, not here";
}

TEST_F(DailyStateTest, ExitStepCreatesTheFileWithThisPlayersFlag) {
    ShopsClosedExit();
    SquareDay.Bytes[OffVisitedToday + 3] = 1;   // the square's menu was reached
    SaveSquareDay();
    EXPECT_EQ(FlagsOnDisk(), std::set<int>{3});
    EXPECT_EQ(LordDirOnDisk(), CwdWithBackslash());
    EXPECT_TRUE(NoPendingOrLockFiles());
}

// Node A (record 3) and node B (record 5) both load the day record before either
// ends; B ends first. A's write-back must keep B's flag, and the flags of the
// players stopped at the door stay as they were.
TEST_F(DailyStateTest, OverlappingNodesKeepEachOthersFlags) {
    WriteSquare({9});
    RecordNumber = 3;
    ASSERT_EQ(ShopsClosedExit(), -1);
    SquareDayRecord nodeA = SquareDay;
    nodeA.Bytes[OffVisitedToday + 3] = 1;

    RecordNumber = 5;
    ASSERT_EQ(ShopsClosedExit(), -1);
    SquareDay.Bytes[OffVisitedToday + 5] = 1;
    SaveSquareDay();
    EXPECT_EQ(FlagsOnDisk(), (std::set<int>{5, 9}));

    RecordNumber = 3;
    SquareDay = nodeA;
    SaveSquareDay();
    EXPECT_EQ(FlagsOnDisk(), (std::set<int>{3, 5, 9}));
}

TEST_F(DailyStateTest, ExitStepNeverClearsAFlag) {
    WriteSquare({3});
    SquareDay = SquareDayRecord();   // this node holds 0 for the player
    SaveSquareDay();
    EXPECT_EQ(FlagsOnDisk(), std::set<int>{3});
}

// What a start finds after an end between writing a replacement and renaming it.
TEST_F(DailyStateTest, CompletePendingSquareFileTakesTheMissingFilesPlace) {
    WriteFile("korvelsq.daN", SquareBytes("C:\\LORD\\", {3}));
    VpcTypeKeys(" ");
    EXPECT_EQ(ShopsClosedExit(), 0) << "the flag in the pending file counts";
    EXPECT_EQ(FlagsOnDisk(), std::set<int>{3});
    EXPECT_TRUE(NoPendingOrLockFiles());
}

TEST_F(DailyStateTest, TornPendingSquareFileIsDropped) {
    WriteSquare({});
    WriteFile("korvelsq.daN", SquareBytes("C:\\LORD\\", {3}).substr(0, 300));
    EXPECT_EQ(ShopsClosedExit(), -1);
    EXPECT_TRUE(NoPendingOrLockFiles());
    EXPECT_EQ(LordDirOnDisk(), "X:\\OLD\\");
}

TEST_F(DailyStateTest, PendingStampFile) {
    struct { const char* Pending; const char* Stored; bool Resets; } cases[] = {
        {"2060\r\n", nullptr, false},      // complete, the old file already gone: it counts
        {"2060\r\n", "2059\r\n", false},   // complete: it wins over the older stamp
        {"20", "2060\r\n", false},         // torn: dropped, the stored stamp stands
        {"20", "2059\r\n", true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.Pending) + " / " + (c.Stored ? c.Stored : "none"));
        std::remove((Dir() + "/korveld.dat").c_str());
        if (c.Stored) WriteFile("korveld.dat", c.Stored);
        WriteFile("korveld.daN", c.Pending);
        WriteSquare({3});
        CheckNewDay();
        EXPECT_EQ(FlagsOnDisk(), c.Resets ? std::set<int>() : std::set<int>{3});
        EXPECT_EQ(ReadFile("korveld.dat"), "2060\r\n");
        EXPECT_TRUE(NoPendingOrLockFiles());
    }
}
}  // namespace
