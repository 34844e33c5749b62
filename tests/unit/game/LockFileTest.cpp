// Lock files: names, existence tests, the wait and the stale-lock break measured on
// the fake clock, the missing-file report, and exclusive creation between processes.
#include "tests/support/TestSupport.h"
#include "game/Game.h"
#include "game/LockFile.h"
#include "doorkit/DoorState.h"
#include "pc/Cpu.h"
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct HeldLock { const char* Why; const char* Name; bool Dir; const char* Mark; };

class LockFileTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        FreshDoorState();
        DoorState.LocalMode = true;
        VpcSetClock(2026, 12, 22, 10, 0, 0);
    }
    bool IsDir(const std::string& name) {
        struct stat st;
        return lstat(OnDisk(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    void Hold(const HeldLock& h) {
        if (!h.Dir) { WriteFile(h.Name, "left over"); return; }
        ASSERT_EQ(mkdir((Dir() + "/" + h.Name).c_str(), 0777), 0);
        if (h.Mark) { ASSERT_EQ(mkdir((Dir() + "/" + h.Name + "/" + h.Mark).c_str(), 0777), 0); }
    }
    // The entries inside a lock directory (its holder's mark).
    std::vector<std::string> Inside(const std::string& lock) {
        std::vector<std::string> r;
        if (DIR* d = opendir(OnDisk(lock).c_str())) {
            while (dirent* e = readdir(d)) if (e->d_name[0] != '.') r.push_back(e->d_name);
            closedir(d);
        }
        return r;
    }
};

TEST(LockFileName, LastCharacterBecomesX) {
    struct { const char* In; const char* Out; } cases[] = {
        {"player.dat", "player.daX"},
        {"a", "X"},
        {"C:\\LORD\\\\korvelsq.dat", "C:\\LORD\\\\korvelsq.daX"},
    };
    for (auto& c : cases) EXPECT_EQ(std::string(LockFileName(c.In).Data), c.Out) << c.In;
}

TEST_F(LockFileTest, FileExistsOnlyForFiles) {
    WriteFile("here.dat", "x");
    ASSERT_EQ(mkdir((Dir() + "/adir").c_str(), 0777), 0);
    EXPECT_TRUE(FileExists("here.dat"));
    EXPECT_TRUE(FileExists("HERE.DAT")) << "DOS names are case-blind";
    EXPECT_FALSE(FileExists("adir"));
    EXPECT_FALSE(FileExists("gone.dat"));
    DeleteIfExists("adir");
    DeleteIfExists("gone.dat");
    DeleteIfExists("here.dat");
    EXPECT_TRUE(Exists("adir"));
    EXPECT_FALSE(Exists("here.dat"));
}

TEST_F(LockFileTest, FreeLockIsTakenAtOnceAsADirectoryAndReleased) {
    WriteFile("player.dat", "");
    EXPECT_TRUE(AcquireFileLock("player.dat", true));
    EXPECT_EQ(VpcDelayedMs(), 0);
    EXPECT_TRUE(IsDir("PLAYER.DAX")) << "made in one step, in capitals";
    std::vector<std::string> mark = Inside("PLAYER.DAX");
    ASSERT_EQ(mark.size(), 1u) << "the holder's mark";
    EXPECT_EQ(mark[0].substr(0, 3), "K01") << "node 1's";
    EXPECT_EQ(mark[0].size(), 12u) << "an 8.3 name";
    ReleaseFileLock("player.dat");
    EXPECT_FALSE(Exists("player.daX"));
    EXPECT_FALSE(Exists("error.log")) << "its own lock, released without a report";
    EXPECT_TRUE(Exists("player.dat"));
    ReleaseFileLock("player.dat");   // already gone: nothing happens
    EXPECT_TRUE(Exists("player.dat"));
}

// A lock made by this program (a directory) and one made by an older copy (a plain
// file, any case) are waited for alike.
const HeldLock kHeldLocks[] = {
    {"directory with its holder's mark", "PLAYER.DAX", true, "K0512345.678"},
    {"directory without a mark", "PLAYER.DAX", true, nullptr},
    {"older copy's file", "player.daX", false, nullptr},
    {"older copy's file, capitals", "PLAYER.DAX", false, nullptr},
};

TEST_F(LockFileTest, LockNeverRemovedIsBrokenAfterTheNinthWait) {
    for (const HeldLock& h : kHeldLocks) {
        SCOPED_TRACE(h.Why);
        VpcReset(true);
        VpcSetClock(2026, 12, 22, 10, 0, 0);
        WriteFile("player.dat", "");
        Hold(h);
        std::vector<int64_t> waits;
        OnEveryWait([&](int64_t ms) { waits.push_back(ms); });
        EXPECT_TRUE(AcquireFileLock("player.dat", true));
        EXPECT_EQ(VpcDelayedMs(), 450);
        EXPECT_EQ(waits.size(), 9u);
        EXPECT_TRUE(IsDir("player.daX")) << "the stale lock was replaced by our own";
        std::vector<std::string> mark = Inside("player.daX");
        EXPECT_EQ(mark.size(), 1u);
        if (h.Mark && !mark.empty()) { EXPECT_NE(mark[0], h.Mark) << "the stale holder's mark is gone"; }
        ReleaseFileLock("player.dat");
        EXPECT_FALSE(Exists("player.daX"));
    }
}

TEST_F(LockFileTest, StaleLockOnTheRealClockWaitsAtLeast450Ms) {
    VpcUseRealClock();
    WriteFile("player.dat", "");
    WriteFile("player.daX", "left over");
    auto start = std::chrono::steady_clock::now();
    AcquireFileLock("player.dat", true);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 450);
    EXPECT_LT(ms, 5000) << "broken once, not waited for";
    EXPECT_TRUE(IsDir("player.daX"));
}

TEST_F(LockFileTest, LockRemovedByItsOwnerIsTakenAfterTheThirdWait) {
    for (const HeldLock& h : kHeldLocks) {
        SCOPED_TRACE(h.Why);
        VpcReset(true);
        VpcSetClock(2026, 12, 22, 10, 0, 0);
        WriteFile("player.dat", "");
        Hold(h);
        std::string lock = Dir() + "/" + h.Name;
        bool dir = h.Dir;
        std::string mark = h.Mark ? lock + "/" + h.Mark : "";
        OnEveryWait([&](int64_t ms) {
            if (ms < 120) return;
            if (!mark.empty()) rmdir(mark.c_str());
            dir ? rmdir(lock.c_str()) : unlink(lock.c_str());
        });
        EXPECT_TRUE(AcquireFileLock("player.dat", true));
        EXPECT_EQ(VpcDelayedMs(), 150);
        EXPECT_TRUE(IsDir("player.daX"));
        ReleaseFileLock("player.dat");
    }
}

// After the one forced removal the lock is there again (another node took it): it
// is waited for, not broken a second time.
TEST_F(LockFileTest, LockRetakenAfterTheBreakIsWaitedFor) {
    WriteFile("player.dat", "");
    WriteFile("player.daX", "left over");
    std::string lock = Dir() + "/PLAYER.DAX";
    OnEveryWait([&](int64_t ms) {
        if (ms == 450) mkdir(lock.c_str(), 0777);   // right after our break
        if (ms == 1200) rmdir(lock.c_str());
    });
    EXPECT_TRUE(AcquireFileLock("player.dat", true));
    EXPECT_EQ(VpcDelayedMs(), 1200);
}

// Holders hand the lock on from one to the next every 150 ms while this node waits,
// so it never finds the lock gone: none of them is broken, though the wait is far
// past the stale age. The last one stalls and is broken once it has been seen with
// the same mark for 450 ms (first seen at the look at 1350 ms, broken at 1800 ms).
TEST_F(LockFileTest, QueueOfHoldersIsWaitedForAndOnlyTheOneThatStallsIsBroken) {
    WriteFile("player.dat", "");
    std::string lock = Dir() + "/PLAYER.DAX";
    auto mark = [&](int n) { return lock + "/K0" + "23456789ABCD"[n] + "00000.000"; };
    int holder = 0;
    std::vector<int> lost;
    ASSERT_EQ(mkdir(lock.c_str(), 0777), 0);
    ASSERT_EQ(mkdir(mark(0).c_str(), 0777), 0);
    OnEveryWait([&](int64_t ms) {
        if (ms % 150 != 0 || holder == 8) return;
        if (rmdir(mark(holder).c_str()) != 0) lost.push_back(holder);
        rmdir(lock.c_str());
        ++holder;
        mkdir(lock.c_str(), 0777);
        mkdir(mark(holder).c_str(), 0777);
    });
    EXPECT_TRUE(AcquireFileLock("player.dat", true));
    EXPECT_TRUE(lost.empty()) << "holder " << lost.front() << " found its lock broken";
    EXPECT_EQ(holder, 8);
    EXPECT_EQ(VpcDelayedMs(), 1800);
    std::vector<std::string> inside = Inside("PLAYER.DAX");
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0].substr(0, 3), "K01") << "the stalled holder's lock is now ours";
}

// Each holder is seen first between making its lock and making its mark inside it (a
// DOS node is slow between the two): a lock without a mark is looked at again at every
// wait, so two holders each seen unmarked are never taken for one stale holder.
TEST_F(LockFileTest, HoldersSeenBeforeTheirMarksAreNotBroken) {
    WriteFile("player.dat", "");
    std::string lock = Dir() + "/PLAYER.DAX";
    auto mark = [&](int n) { return lock + "/K0" + "23456789ABCD"[n] + "00000.000"; };
    int holder = 0;
    std::vector<int> lost;
    ASSERT_EQ(mkdir(lock.c_str(), 0777), 0);
    OnEveryWait([&](int64_t ms) {
        if (ms % 150 == 50 && holder < 8) mkdir(mark(holder).c_str(), 0777);
        if (ms % 150 != 0 || holder == 8) return;
        if (rmdir(mark(holder).c_str()) != 0) lost.push_back(holder);
        rmdir(lock.c_str());
        if (++holder < 8) mkdir(lock.c_str(), 0777);
    });
    EXPECT_TRUE(AcquireFileLock("player.dat", true));
    EXPECT_TRUE(lost.empty()) << "holder " << lost.front() << " found its lock broken";
    EXPECT_EQ(holder, 8);
    EXPECT_EQ(VpcDelayedMs(), 1200);
}

// A node whose lock was broken while it held it (it stalled past the stale age)
// releases: the lock another node has taken since stays, and the broken lock is
// reported to the sysop.
TEST_F(LockFileTest, HolderWhoseLockWasBrokenLeavesTheNextOneAndReportsIt) {
    for (bool retaken : {true, false}) {
        SCOPED_TRACE(retaken ? "taken by another node" : "gone");
        VpcReset(true);
        VpcSetClock(2026, 12, 22, 10, 0, 0);
        ASSERT_EQ(std::system(("rm -rf '" + Dir() + "'/*").c_str()), 0);
        WriteFile("player.dat", "");
        ASSERT_TRUE(AcquireFileLock("player.dat", true));
        ASSERT_EQ(std::system(("rm -rf '" + Dir() + "/PLAYER.DAX'").c_str()), 0);
        std::string other = Dir() + "/PLAYER.DAX/K0300000.001";
        if (retaken) {
            ASSERT_EQ(mkdir((Dir() + "/PLAYER.DAX").c_str(), 0777), 0);
            ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
        }
        ReleaseFileLock("player.dat");
        EXPECT_EQ(IsDir("PLAYER.DAX/K0300000.001"), retaken) << "the other node's lock stays";
        EXPECT_EQ(ReadFile("error.log"), "player.dat lock was broken by another node while in use!\r\n");
        ReleaseFileLock("player.dat");   // given back already: nothing more
        EXPECT_EQ(IsDir("PLAYER.DAX/K0300000.001"), retaken);
    }
}

// A link at the lock's name (one left dangling, or one planted to a directory that
// holds files) is a stale lock: the link goes at the stale age, never what it points
// to, and the lock is taken.
TEST_F(LockFileTest, LinkAtTheLockNameIsAStaleLockThatGoes) {
    struct { const char* Why; const char* Target; } cases[] = {
        {"dangling link", "nowhere"},
        {"link to a directory with files", "elsewhere"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Why);
        VpcReset(true);
        VpcSetClock(2026, 12, 22, 10, 0, 0);
        ASSERT_EQ(std::system(("rm -rf '" + Dir() + "'/*").c_str()), 0);
        WriteFile("player.dat", "");
        ASSERT_EQ(std::system(("mkdir -p '" + Dir() + "/elsewhere/inside'").c_str()), 0);
        ASSERT_EQ(symlink(c.Target, (Dir() + "/PLAYER.DAX").c_str()), 0);
        EXPECT_TRUE(AcquireFileLock("player.dat", true));
        EXPECT_EQ(VpcDelayedMs(), 450);
        EXPECT_TRUE(IsDir("PLAYER.DAX"));   // our own lock now, a directory of its own
        struct stat st;
        EXPECT_EQ(lstat((Dir() + "/PLAYER.DAX").c_str(), &st), 0);
        EXPECT_FALSE(S_ISLNK(st.st_mode));
        EXPECT_TRUE(IsDir("elsewhere/inside"));
        ReleaseFileLock("player.dat");
        EXPECT_TRUE(IsDir("elsewhere/inside"));
    }
}

// A lock that cannot be made at all: a full disk or no inodes left (ENOSPC), no
// right to write (EACCES), or a stale lock that will not go. Tried for 2 s by the
// clock in 50 ms steps, however long each try takes (a slow disk: 0.4 s a try), then
// refused and reported on the screen and in error.log; never a hang.
TEST_F(LockFileTest, LockThatCannotBeMadeIsRefusedAndReportedAfterTwoSeconds) {
    struct { const char* Why; int Err; const char* StuckDir; int64_t SlowMs, Ms; } cases[] = {
        {"disk full or no inodes", ENOSPC, nullptr, 0, 2000},
        {"disk full, each try slow", ENOSPC, nullptr, 400, 5 * 50},
        {"no right to write", EACCES, nullptr, 0, 2000},
        {"stale lock that will not go", 0, "PLAYER.DAX/inside", 0, 450 + 2000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.Why);
        VpcReset(true);
        VpcSetClock(2026, 12, 22, 10, 0, 0);
        ASSERT_EQ(std::system(("rm -rf '" + Dir() + "'/*").c_str()), 0);
        WriteFile("player.dat", "");
        if (c.Err) VpcSetDiskFault(Dir() + "/PLAYER.DAX", c.Err);
        if (c.StuckDir) {
            ASSERT_EQ(std::system(("mkdir -p '" + Dir() + "/" + c.StuckDir + "'").c_str()), 0);
        }
        int64_t slow = c.SlowMs;
        OnEveryWait([slow](int64_t) { VpcAdvanceClock(slow); });
        EXPECT_FALSE(AcquireFileLock("player.dat", true));
        EXPECT_EQ(VpcDelayedMs(), c.Ms);
        EXPECT_EQ(VpcScreenRow(1).substr(0, 32), "player.dat could not be locked! ");
        EXPECT_EQ(ReadFile("error.log"), "player.dat could not be locked!\r\n");
    }
}

TEST_F(LockFileTest, MissingDataFileNotNeededStillTakesTheLock) {
    AcquireFileLock("korvelsq.dat", false);
    EXPECT_TRUE(IsDir("KORVELSQ.DAX"));
    EXPECT_FALSE(Exists("korvelsq.dat"));
}

TEST_F(LockFileTest, MissingDataFileIsReportedAndEndsTheProgram) {
    // Earlier records (on DOS the kit's ERROR.LOG is the same file) are kept.
    WriteFile("error.log", "an earlier record\r\n");
    int code = VpcRun([] { AcquireFileLock("player.dat", true); });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(VpcScreenRow(1).substr(0, 27), "player.dat does not exist! ");
    EXPECT_EQ(ReadFile("error.log"), "an earlier record\r\nplayer.dat Did Not Exist!\r\n");
    EXPECT_FALSE(Exists("player.daX"));
}

TEST_F(LockFileTest, ReportGoesWhereTheLogsEndOfFileMarkWas) {
    WriteFile("error.log", "old\r\n\x1a");
    EXPECT_EQ(VpcRun([] { AcquireFileLock("gone.dat", true); }), 0);
    EXPECT_EQ(ReadFile("error.log"), "old\r\ngone.dat Did Not Exist!\r\n");
}

// The report is added as the kit adds its records: a line of its own after a last
// line that lacks its end, and in place of a mark that has bytes after it.
TEST_F(LockFileTest, ReportIsALineOfItsOwnAfterAnyLogEnd) {
    struct { std::string before, after; } cases[] = {
        {"old", "old\r\n"},
        {"old\r\n\x1a" + std::string(40, 'j'), "old\r\n"},
        {"", ""},
    };
    for (auto& c : cases) {
        WriteFile("error.log", c.before);
        EXPECT_EQ(VpcRun([] { AcquireFileLock("gone.dat", true); }), 0);
        EXPECT_EQ(ReadFile("error.log"), c.after + "gone.dat Did Not Exist!\r\n") << c.before;
        VpcReset(true);
    }
}

// Many processes released at one instant on an absent lock: exactly one creates it,
// every other one finds it taken and starts to wait. A child's first lock step ends
// it (code 2) before the stale-lock rule could come into play; a child that gets the
// lock without waiting ends with code 1.
TEST(LockFileRace, ExactlyOneOfManyTakesAnAbsentLock) {
    char tmpl[] = "/tmp/korvel-race-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    const int Children = 6, Rounds = 1000;
    int badRounds = 0;
    std::string firstBad;
    for (int round = 0; round < Rounds; ++round) {
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> kids;
        for (int c = 0; c < Children; ++c) {
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                close(gate[1]);
                if (chdir(dir.c_str()) != 0) _exit(9);
                VpcReset(true);
                VpcSetClock(2026, 12, 22, 10, 0, 0);
                VpcSetInterruptController([] { _exit(2); return -1; });   // asked at every wait
                if (!VpcInterruptsEnabled()) _exit(7);
                char b;
                if (read(gate[0], &b, 1) != 0) _exit(8);   // the gate opens for all at once
                AcquireFileLock("player.dat", false);
                _exit(1);
            }
            kids.push_back(pid);
        }
        close(gate[0]);
        close(gate[1]);
        int won = 0, waited = 0;
        for (pid_t k : kids) {
            int st = 0;
            waitpid(k, &st, 0);
            int code = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            if (code == 1) ++won; else if (code == 2) ++waited;
        }
        if (won != 1 || waited != Children - 1) {
            if (!badRounds) firstBad = "round " + std::to_string(round) + ": " + std::to_string(won) +
                                       " took the lock, " + std::to_string(waited) + " waited";
            ++badRounds;
        }
        ASSERT_EQ(std::system(("rm -rf '" + dir + "/PLAYER.DAX'").c_str()), 0);   // the lock and its mark
    }
    EXPECT_EQ(badRounds, 0) << firstBad;
    rmdir(dir.c_str());
}

// The whole protocol on the real clock: processes that each add to a counter file
// under the lock lose no addition.
TEST(LockFileRace, ReadModifyWriteUnderTheLockLosesNothing) {
    char tmpl[] = "/tmp/korvel-count-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    const int Children = 3, Each = 8;
    {
        FILE* f = fopen((dir + "/count.dat").c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("0", f);
        fclose(f);
    }
    std::vector<pid_t> kids;
    for (int c = 0; c < Children; ++c) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(9);
            VpcReset(true);
            VpcSetInterruptController(nullptr);
            VpcUseRealClock();
            for (int i = 0; i < Each; ++i) {
                AcquireFileLock("count.dat", true);
                FILE* f = fopen("count.dat", "r+");
                int n = 0;
                if (!f || fscanf(f, "%d", &n) != 1) _exit(7);
                usleep(2000);   // hold it a little, far below the 450 ms break
                rewind(f);
                fprintf(f, "%d", n + 1);
                fclose(f);
                ReleaseFileLock("count.dat");
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t k : kids) {
        int st = 0;
        waitpid(k, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    FILE* f = fopen((dir + "/count.dat").c_str(), "r");
    ASSERT_NE(f, nullptr);
    int n = -1;
    EXPECT_EQ(fscanf(f, "%d", &n), 1);
    fclose(f);
    EXPECT_EQ(n, Children * Each);
    unlink((dir + "/count.dat").c_str());
    rmdir(dir.c_str());
}
}  // namespace
