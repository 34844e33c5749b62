// The daily state: the day reset through korveld.dat, the closed shops for a player
// who has been today, the exit step's merge of day flags, and the files replaced
// whole (with the rule for a replacement left half done).
#include "tests/support/TestSupport.h"
#include "game/Game.h"
#include "doorkit/Door.h"
#include "pc/Dos.h"
#include "pc/Screen.h"
#include "pc/Cpu.h"
#include <errno.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <dirent.h>
#include <strings.h>
#include <cstring>
#include <set>
#include <string>

namespace {

class DailyStateTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        Start();
    }
    // A start of the program over what the directory holds now (for tables of cases).
    void Start() {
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
    // Pending files are KORVELSQ.Nnn and KORVELD.Nnn (nn: the writer's node), a new
    // day's prepared ones KORVELSQ.Pnn and KORVELD.Pnn.
    bool NoPendingOrLockFiles() {
        std::string left;
        if (DIR* d = opendir(Dir().c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                std::string up = n;
                for (char& c : up) c = (char)toupper((unsigned char)c);
                if (up.find(".N") != std::string::npos || up.find(".P") != std::string::npos ||
                    strcasecmp(n.c_str(), "korvelsq.daX") == 0)
                    left += n + " ";
            }
            closedir(d);
        }
        EXPECT_EQ(left, "");
        return left.empty();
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
    WriteFile("KORVELSQ.N07", SquareBytes("C:\\LORD\\", {3}));
    VpcTypeKeys(" ");
    EXPECT_EQ(ShopsClosedExit(), 0) << "the flag in the pending file counts";
    EXPECT_EQ(FlagsOnDisk(), std::set<int>{3});
    EXPECT_TRUE(NoPendingOrLockFiles());
}

TEST_F(DailyStateTest, TornPendingSquareFileIsDropped) {
    WriteSquare({});
    WriteFile("korvelsq.n2a", SquareBytes("C:\\LORD\\", {3}).substr(0, 300));
    EXPECT_EQ(ShopsClosedExit(), -1);
    EXPECT_TRUE(NoPendingOrLockFiles());
    EXPECT_EQ(LordDirOnDisk(), "X:\\OLD\\");
}

TEST_F(DailyStateTest, PendingStampFile) {
    struct { const char* Pending; const char* Stored; bool Resets; } cases[] = {
        {"2060\r\n", nullptr, false},      // complete, the old file already gone: it counts
        {"2060\r\n", "2059\r\n", false},   // complete: it wins over the older stamp
        {"20", "2059\r\n", true},          // torn: dropped, the stored stamp stands
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.Pending) + " / " + (c.Stored ? c.Stored : "none"));
        std::remove(OnDisk("korveld.dat").c_str());
        if (c.Stored) WriteFile("korveld.dat", c.Stored);
        WriteFile("KORVELD.N07", c.Pending);
        WriteSquare({3});
        Restart();   // what a start finds
        Start();
        CheckNewDay();
        EXPECT_EQ(FlagsOnDisk(), c.Resets ? std::set<int>() : std::set<int>{3});
        EXPECT_EQ(ReadFile("korveld.dat"), "2060\r\n");
        EXPECT_TRUE(NoPendingOrLockFiles());
    }
}

// Today's stamp is read without the lock, and once it is there nothing else is done:
// no lock is waited for, and a torn pending stamp beside it (an older copy's end while
// writing it) waits for the next day's reset, which settles it.
TEST_F(DailyStateTest, SameDayTakesNoLock) {
    WriteFile("korveld.dat", "2060\r\n");
    WriteSquare({3});
    WriteFile("KORVELD.N07", "20");
    ASSERT_EQ(mkdir((Dir() + "/KORVELSQ.DAX").c_str(), 0777), 0);   // held by another node
    CheckNewDay();
    EXPECT_EQ(VpcDelayedMs(), 0);
    EXPECT_EQ(FlagsOnDisk(), std::set<int>{3});
    EXPECT_TRUE(Exists("KORVELD.N07"));

    rmdir((Dir() + "/KORVELSQ.DAX").c_str());
    VpcSetClock(2026, 12, 23, 12, 0, 0);
    CheckNewDay();
    EXPECT_EQ(FlagsOnDisk(), std::set<int>());
    EXPECT_EQ(ReadFile("korveld.dat"), "2061\r\n");
    EXPECT_TRUE(NoPendingOrLockFiles());
}

// The pending files of both day files are found by one listing when the program lives
// in LORD's directory, and by one for each directory when it does not; a file of
// neither that the listing also matches is left alone and hides nothing.
TEST_F(DailyStateTest, PendingFilesOfBothDayFilesAreSettled) {
    for (bool ownDirectory : {false, true}) {
        SCOPED_TRACE(ownDirectory ? "program in a directory of its own" : "program in LORD's directory");
        Restart();
        Start();
        std::string dataDir = ".";
        if (ownDirectory) {
            ASSERT_EQ(mkdir((Dir() + "/PROG").c_str(), 0777), 0);
            ProgramDir = (VpcDosPath(Dir() + "/PROG") + "\\").c_str();
            dataDir = "PROG";
        }
        WriteFile("korveld.dat", "2059\r\n");
        WriteFile("KORVELAB.N07", "not ours");
        WriteFile(dataDir + "/KORVELSQ.N07", SquareBytes("C:\\LORD\\", {3, 4}));
        WriteFile("KORVELD.N07", "2060\r\n");   // another node's reset, left at its last step
        CheckNewDay();
        EXPECT_EQ(ReadFile(dataDir + "/korvelsq.dat").substr(OffVisitedToday, 6), std::string("\0\0\0\1\1\0", 6))
            << "that reset stands, and is not made again";
        EXPECT_EQ(ReadFile("korveld.dat"), "2060\r\n");
        EXPECT_EQ(ReadFile("KORVELAB.N07"), "not ours");
        EXPECT_FALSE(Exists(dataDir + "/KORVELSQ.N07"));
        EXPECT_FALSE(Exists("KORVELD.N07"));
        ASSERT_EQ(std::system(("rm -rf '" + Dir() + "'/*").c_str()), 0);
    }
}

// ---- Several nodes over one directory ----------------------------------------------------
class SharedSquareTest : public DailyStateTest {
protected:
    // Another node's own flag raised in place, as its exit step does it.
    void PeerRaisesFlag(int record) {
        std::string b = ReadFile("korvelsq.dat");
        b[OffVisitedToday + record] = 1;
        std::FILE* f = std::fopen(OnDisk("korvelsq.dat").c_str(), "r+b");
        ASSERT_NE(f, nullptr);
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    // Where this node's pending korvelsq.dat would be made.
    std::string PendingOnDisk() {
        std::string p = VpcHostPath(PendingFileName(SquareDataFileName()).Data);
        EXPECT_EQ(p, Dir() + "/KORVELSQ.N01");
        return p;
    }
    ino_t Inode(const std::string& name) {
        struct stat st;
        return stat(OnDisk(name).c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

// Another node holds the lock while it resets the day and raises a flag; this node
// had found yesterday's stamp before it got the lock. Decided under the lock, it sees
// today's stamp and resets nothing.
TEST_F(SharedSquareTest, NewDayDecidedUnderTheLockKeepsFlagsRaisedAfterAnotherNodesReset) {
    WriteFile("korveld.dat", "2059\r\n");
    WriteSquare({3, 9});
    ASSERT_EQ(mkdir((Dir() + "/KORVELSQ.DAX").c_str(), 0777), 0);
    OnEveryWait([&](int64_t ms) {
        if (ms != 100) return;
        WriteFile("korveld.dat", "2060\r\n");
        WriteSquare({5});   // reset by the other node, then its player's flag
        rmdir((Dir() + "/KORVELSQ.DAX").c_str());
    });
    CheckNewDay();
    EXPECT_EQ(VpcDelayedMs(), 100);
    EXPECT_EQ(FlagsOnDisk(), std::set<int>{5});
    EXPECT_EQ(ReadFile("korveld.dat"), "2060\r\n");
    EXPECT_TRUE(NoPendingOrLockFiles());
}

// The other node is replacing korvelsq.dat the DOS way (old file deleted, pending
// one renamed in its place) while this node starts: it waits for the lock and
// then finds the new file, never a missing one.
TEST_F(SharedSquareTest, ReaderWaitsForAReplacementInProgress) {
    WriteFile("KORVELSQ.N05", SquareBytes("C:\\LORD\\", {3}));
    ASSERT_EQ(mkdir((Dir() + "/KORVELSQ.DAX").c_str(), 0777), 0);
    OnEveryWait([&](int64_t ms) {
        if (ms != 100) return;
        rename((Dir() + "/KORVELSQ.N05").c_str(), (Dir() + "/KORVELSQ.DAT").c_str());
        rmdir((Dir() + "/KORVELSQ.DAX").c_str());
    });
    VpcTypeKeys(" ");
    EXPECT_EQ(ShopsClosedExit(), 0) << "the flag in the replaced file counts";
    EXPECT_EQ(VpcDelayedMs(), 100);
    EXPECT_EQ(VpcScreenText().find("Did Not Exist"), std::string::npos);
    EXPECT_FALSE(Exists("error.log"));
}

// This node's lock was broken while it stalled (held more than 450 ms): another node
// raised its own flag in the file at the moment this node opened it to write. Only
// this node's byte is written, so the other flag stays.
TEST_F(SharedSquareTest, StalledHolderCannotLoseAnotherNodesFlag) {
    WriteSquare({9});
    ino_t before = Inode("korvelsq.dat");
    bool peerDone = false;
    VpcSetWriteOpenHook([&](const std::string&) {
        if (!peerDone) { peerDone = true; PeerRaisesFlag(5); }
    });
    SquareDay.Bytes[OffVisitedToday + 3] = 1;
    SaveSquareDay();
    EXPECT_TRUE(peerDone);
    EXPECT_EQ(FlagsOnDisk(), (std::set<int>{3, 5, 9}));
    EXPECT_EQ(Inode("korvelsq.dat"), before) << "written in place, not replaced";
    EXPECT_TRUE(NoPendingOrLockFiles());
}

// The bytes written in place make exactly the file the whole record would: the
// LORD directory's length and characters, this player's flag, and every other
// byte as it was (the rest of the old directory text included). No new space is
// needed: with no room for a pending file the flag still reaches the disk.
TEST_F(SharedSquareTest, InPlaceWriteGivesTheWholeRecordsBytes) {
    std::string old = SquareBytes("X:\\A\\VERY\\LONG\\OLD\\DIRECTORY\\", {9}, 1);
    old[OffVisitedToday + 7] = 2;   // a value no node writes stays too
    WriteFile("korvelsq.dat", old);
    VpcSetDiskFault(PendingOnDisk(), ENOSPC);
    SquareDay.Bytes[OffVisitedToday + 3] = 1;
    SaveSquareDay();
    std::string want = old;
    std::string dir = CwdWithBackslash();
    want[0] = (char)dir.size();
    want.replace(1, dir.size(), dir);
    want[OffVisitedToday + 3] = 1;
    EXPECT_EQ(ReadFile("korvelsq.dat"), want);
    EXPECT_EQ(std::string((const char*)SquareDay.Bytes, SquareDayRecordSize), want) << "memory holds what was written";
}

// A file that cannot be written is told to the sysop, on the screen and in error.log;
// the exit step goes on.
TEST_F(SharedSquareTest, FlagThatCannotBeWrittenIsReported) {
    struct { const char* Why; bool Whole; const char* Faulty; int Err; const char* Line; } cases[] = {
        {"read-only file", true, "korvelsq.dat", EACCES, "could not be written!"},
        {"short file, no room for its replacement", false, nullptr, ENOSPC, "could not be written!"},
        {"no room for the lock", true, "KORVELSQ.DAX", ENOSPC, "could not be locked!"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Why);
        VpcReset(true);
        ScrWindow(1, 1, 80, 24);
        ASSERT_EQ(std::system(("rm -rf '" + Dir() + "'/*").c_str()), 0);
        std::string file = SquareBytes("X:\\OLD\\", {9});
        WriteFile("korvelsq.dat", c.Whole ? file : file.substr(0, 300));
        VpcSetDiskFault(c.Faulty ? Dir() + "/" + c.Faulty : PendingOnDisk(), c.Err);
        SquareDay.Bytes[OffVisitedToday + 3] = 1;
        SaveSquareDay();
        std::string name = VpcDosPath(Dir()) + "\\\\korvelsq.dat";
        EXPECT_EQ(ReadFile("korvelsq.dat"), c.Whole ? file : file.substr(0, 300)) << "left as it was";
        std::string log = ReadFile("error.log");
        EXPECT_NE(log.find(name + " " + c.Line + "\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find(name + " could not be written!\r\n"), std::string::npos) << log;
        EXPECT_NE(VpcScreenText().find(name + " could not be written!"), std::string::npos);
    }
}

// A new day whose stamp cannot be put in (korveld.dat will neither be renamed over nor
// deleted, as a read-only file on DOS): the reset already waiting under this node's
// pending name is taken back, since without today's stamp every start would reset
// again; nothing prepared or pending is left, and the sysop is told.
TEST_F(SharedSquareTest, StampThatCannotBePutInMakesNoReset) {
    WriteFile("korveld.dat", "2059\r\n");
    WriteSquare({3, 9});
    VpcSetDiskFault(Dir() + "/korveld.dat", EACCES);
    CheckNewDay();
    EXPECT_EQ(FlagsOnDisk(), (std::set<int>{3, 9})) << "no reset";
    EXPECT_EQ(ReadFile("korveld.dat"), "2059\r\n");
    EXPECT_EQ(ReadFile("error.log"), "korveld.dat could not be written!\r\n");
    EXPECT_TRUE(NoPendingOrLockFiles());
}

// The daily checks when a file cannot be changed: no reset is made without the new
// stamp (it would be made again at every start, each time clearing the visits before
// it), and without the lock a player is not let in on a guess. Both are reported.
TEST_F(SharedSquareTest, DailyChecksThatCannotWriteOrLockAreReported) {
    WriteFile("korveld.dat", "2059\r\n");
    WriteSquare({3, 9});
    VpcSetDiskFault(Dir() + "/KORVELD.P01", ENOSPC);
    CheckNewDay();
    EXPECT_EQ(FlagsOnDisk(), (std::set<int>{3, 9})) << "no reset";
    EXPECT_EQ(ReadFile("korveld.dat"), "2059\r\n");
    EXPECT_EQ(ReadFile("error.log"), "korveld.dat could not be written!\r\n");

    VpcSetDiskFault(Dir() + "/KORVELSQ.DAX", ENOSPC);
    RecordNumber = 5;   // not visited: still not let in without the lock
    EXPECT_EQ(ShopsClosedExit(), 0);
    std::string name = VpcDosPath(Dir()) + "\\\\korvelsq.dat";
    EXPECT_NE(VpcScreenText().find(name + " could not be locked!"), std::string::npos) << VpcScreenText();
    EXPECT_EQ(ReadFile("error.log"), "korveld.dat could not be written!\r\n" + name + " could not be locked!\r\n");
}
}  // namespace
