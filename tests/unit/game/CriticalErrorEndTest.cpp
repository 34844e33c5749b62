// A LORD directory on a write-protected or failing disk: the first write the program
// tries ends it with the critical error's code, and the exit steps that follow still
// run to their end, at once: no lock and no open of the error log is tried again on a
// drive that has failed. Their own writes fail on the same disk without ending the
// program again, so the sysop still sees the error record on the local screen and no
// record of player.dat is touched.
#include "tests/support/TestSupport.h"
#include "game/Game.h"
#include "doorkit/Door.h"
#include "pc/Dos.h"
#include "pc/Program.h"
#include <cctype>
#include <cerrno>
#include <string>

namespace {
struct DiskCase { const char* Name; int Err; int Code; const char* Text; };
const DiskCase kDisks[] = {
    {"WriteProtected", EROFS, 150, "CRITICAL ERROR :Disk is write-protected"},
    {"WriteFault", EIO, 160, "CRITICAL ERROR :Device write fault"},
};

class CriticalErrorEnd : public MachineTest, public ::testing::WithParamInterface<DiskCase> {
protected:
    // A LORD directory for node 1 with the player on record 1, a fresh machine
    // started on today's date; returns player.dat as written.
    std::string MakeLordDirectory() {
        std::string players(3 * PlayerRecordSize, '\x5A');
        MachineTest::MakeLordDirectory(players, {"1", "`%Bob"});
        VpcReset(true);
        VpcSetClock(2026, 12, 22, 12, 0, 0);
        VpcSetArgs({"1"});
        FreshDoorState();
        return players;
    }
};

TEST_P(CriticalErrorEnd, ExitStepsFinishAndTheRecordIsShown) {
    const DiskCase& c = GetParam();
    const std::string players = MakeLordDirectory();
    VpcSetDiskFault(Dir(), c.Err);
    int64_t waited = 0;
    OnEveryWait([&](int64_t ms) { waited = ms; });
    int logOpens = 0;
    VpcSetWriteOpenHook([&](const std::string& p) {
        std::string base = p.substr(p.find_last_of('/') + 1);
        for (char& ch : base) ch = (char)toupper((unsigned char)ch);
        if (base == "ERROR.LOG") ++logOpens;
    });
    VpcTypeKeys("yRR ");
    EXPECT_EQ(VpcRun(ProgramStart), c.Code);
    std::string screen = VpcScreenText();
    EXPECT_NE(screen.find("Run-time error occurred"), std::string::npos) << screen;
    EXPECT_NE(screen.find(c.Text), std::string::npos) << screen;
    EXPECT_EQ(ReadFile("player.dat"), players);
    EXPECT_FALSE(Exists("player.daX"));
    EXPECT_FALSE(Exists("korvelsq.dat"));
    EXPECT_EQ(waited, 0) << "no lock is tried again on the disk that failed";
    // One try for each of the end's three records (the lock given up, the square's
    // file not written, the run-time error): the drive's failure is not retried.
    EXPECT_EQ(logOpens, 3) << screen;
}

// The disk goes bad during the visit: the program ends cleanly, and the exit step's
// writes are the first to fail. The end takes the error's code and shows its record
// rather than passing for a clean end.
TEST_P(CriticalErrorEnd, DiskFailingAtWriteBackIsNoCleanEnd) {
    const DiskCase& c = GetParam();
    const std::string players = MakeLordDirectory();
    VpcTypeKeys("y");
    bool failed = false;
    std::string dir = Dir();
    int err = c.Err;
    VpcSetIntHandler(0x28, [&](Registers&) {
        if (VpcKeysWaiting() || failed) return;
        failed = true;                 // at the square's menu
        VpcSetDiskFault(dir, err);
        VpcTypeKeys("R ");
    });
    EXPECT_EQ(VpcRun(ProgramStart), c.Code);
    EXPECT_TRUE(failed);
    std::string screen = VpcScreenText();
    EXPECT_NE(screen.find(c.Text), std::string::npos) << screen;
    EXPECT_EQ(ReadFile("player.dat"), players);
}

INSTANTIATE_TEST_SUITE_P(Disks, CriticalErrorEnd, ::testing::ValuesIn(kDisks),
                         [](const ::testing::TestParamInfo<DiskCase>& i) { return std::string(i.param.Name); });
}  // namespace
