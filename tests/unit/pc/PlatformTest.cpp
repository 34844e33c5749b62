// The virtual PC's platform calls: the exit chain, DOS name mapping, text files.
#include "tests/support/TestSupport.h"
#include <dirent.h>
#include "pc/Dos.h"
#include "pc/TextFile.h"
#include <sys/stat.h>
#include <functional>
#include <unistd.h>
#include <set>
#include <string>

namespace {
// Each step adds its letter, so the string records which steps ran and in what order. It is global
// because the steps are plain functions without arguments.
std::string gTrace;
// Each holds the step that was installed before its own, which is the only link to the older part
// of the chain.
ExitStep gSavedA = nullptr, gSavedB = nullptr;

// Putting the saved step back is what hands over: the chain goes on with whatever is installed
// when this step ends.
void StepA() { gTrace += "A"; DosSetExitStep(gSavedA); }
void StepB() { gTrace += "B"; DosSetExitStep(gSavedB); }
// The older step must be put back before DosHalt, because the halt ends this step and carries on
// with the one installed then.
void StepThatHalts() { gTrace += "H"; DosSetExitStep(gSavedB); DosHalt(7); }
void StepThatForgets() { gTrace += "F"; }
}  // namespace

using ExitChainTest = MachineTest;

// StepB went in last and runs first; it puts back StepA, which puts back the null found at the
// start, and that ends the chain.
TEST_F(ExitChainTest, StepsRunNewestFirstAndHandOver) {
    gTrace.clear();
    int code = VpcRun([] {
        gSavedA = DosGetExitStep(); DosSetExitStep(StepA);
        gSavedB = DosGetExitStep(); DosSetExitStep(StepB);
        DosHalt(3);
    });
    EXPECT_EQ(code, 3);
    EXPECT_EQ(gTrace, "BA");
    // A finished run leaves no step behind that a later run could trip over.
    EXPECT_EQ(DosGetExitStep(), nullptr);
}

// DosHalt(0) starts StepThatHalts, whose own DosHalt(7) replaces the code and goes on to StepA,
// since gSavedB was put back first.
TEST_F(ExitChainTest, EndInsideAStepCarriesOnWithTheRest) {
    gTrace.clear();
    int code = VpcRun([] {
        gSavedA = DosGetExitStep(); DosSetExitStep(StepA);
        gSavedB = DosGetExitStep(); DosSetExitStep(StepThatHalts);
        DosHalt(0);
    });
    EXPECT_EQ(code, 7);        // the code given inside the step wins
    EXPECT_EQ(gTrace, "HA");   // and the older step still ran
}

TEST_F(ExitChainTest, StepThatDoesNotHandOverEndsTheChain) {
    gTrace.clear();
    int code = VpcRun([] {
        gSavedA = DosGetExitStep(); DosSetExitStep(StepA);
        // StepA is overwritten here without being saved, so nothing can lead back to it.
        DosSetExitStep(StepThatForgets);
        DosHalt(0);
    });
    EXPECT_EQ(code, 0);
    // A single F also shows that a step is taken out before it is called; otherwise it would run
    // again.
    EXPECT_EQ(gTrace, "F");
}

TEST_F(ExitChainTest, RunErrorKeepsCodeAndAddress) {
    int code = VpcRun([] { DosRunError(200, 0x1234, 0xABCD); });
    EXPECT_EQ(code, 200);
    // Asserted first, since the address is only worth reading if the run recorded one.
    ASSERT_TRUE(DosHasErrorAddress());
    uint16_t s, o; DosErrorAddress(s, o);
    EXPECT_EQ(s, 0x1234); EXPECT_EQ(o, 0xABCD);
}

using PathMappingTest = MachineTest;

TEST_F(PathMappingTest, DosNamesReachHostFiles) {
    mkdir((Dir() + "/Lord").c_str(), 0777);
    std::string beside = Dir() + "2";   // a directory whose name begins with the current one's
    ASSERT_EQ(mkdir(beside.c_str(), 0777), 0);
    WriteFile("Lord/PCBoard.Sys", "x");
    std::string base = VpcDosPath(Dir());
    struct Case { std::string dosName; std::string hostPath; } cases[] = {
        {"lord\\pcboard.sys", "Lord/PCBoard.Sys"},                 // case-blind lookup
        {"LORD\\\\PCBOARD.SYS", "Lord/PCBoard.Sys"},              // doubled backslash folds
        {base + "\\LORD\\PCBOARD.SYS", Dir() + "/Lord/PCBoard.Sys"},   // drive letter = root
        {"lord/new.dat", "Lord/NEW.DAT"},                           // a new name as DOS stores it
        {"lord/new/f.dat", "Lord/NEW/F.DAT"},
        {"c:\\", "/"},
        {base, Dir()},                                              // the current directory itself
        {base + "2\\F.DAT", beside + "/F.DAT"},                     // beside it, not inside it
    };
    for (auto& c : cases) EXPECT_EQ(VpcHostPath(c.dosName.c_str()), c.hostPath) << c.dosName;
    rmdir(beside.c_str());
}

TEST_F(PathMappingTest, ProgramPathAndCurrentDirectoryAreDosForms) {
    // The directory keeps its lower case in the DOS form; only names newly made on disk are put in
    // capitals.
    VpcSetProgramDir("/srv/lord");
    EXPECT_EQ(std::string(DosParamStr(0).CStr()), "C:\\srv\\lord\\KORVELSQ.EXE");
    std::string cur = DosCurrentDir().CStr();
    EXPECT_EQ(cur, VpcDosPath(Dir()));
    EXPECT_EQ(cur.substr(0, 3), "C:\\");
}

// Everything the program makes is named in capitals, as DOS stores names; an
// existing name is used as it is spelt on the disk, whatever case it is asked for.
TEST_F(PathMappingTest, NewNamesAreMadeInCapitalsExistingOnesKeptAsTheyAre) {
    WriteFile("player.dat", "");
    int16_t h = DosCreate("korvelsq.dat");
    // A negative result is a failure, so 0 counts as a valid handle.
    ASSERT_GE(h, 0);
    DosClose(h);
    ASSERT_EQ(DosMakeDir("player.daX"), 0);
    h = DosCreateNew("error.log");
    ASSERT_GE(h, 0);
    DosClose(h);
    h = DosCreate("PLAYER.DAT");   // replaces the file that is there, under its own name
    ASSERT_GE(h, 0);
    DosClose(h);
    std::set<std::string> names;
    // Reads the directory through the host, past the DOS name mapping, to see the real spelling.
    if (DIR* d = opendir(Dir().c_str())) {
        while (dirent* e = readdir(d)) if (e->d_name[0] != '.') names.insert(e->d_name);
        closedir(d);
    }
    // The exact set also proves that creating PLAYER.DAT made no second file beside player.dat.
    EXPECT_EQ(names, (std::set<std::string>{"ERROR.LOG", "KORVELSQ.DAT", "PLAYER.DAX", "player.dat"}));
    EXPECT_EQ(DosRemoveDir("player.dax"), 0);
    EXPECT_FALSE(Exists("PLAYER.DAX"));
}

// A name is looked for in capitals first, then as asked; only a name in neither
// spelling costs a listing of its directory, and the spelling a listing found is
// looked at first next time, while it is still there. Other nodes create, rename and
// remove names meanwhile: every answer stays the one a fresh search would give.
TEST_F(PathMappingTest, NamesAreFoundInOneLookAndSearchesAreRemembered) {
    WriteFile("KORVELSQ.DAT", "");
    WriteFile("player.dat", "");
    WriteFile("Info.1", "");
    struct Step { const char* Why; std::function<void()> Change; const char* Asked; std::string HostPath; long Searches; };
    std::string dir = Dir();
    Step steps[] = {
        {"made in capitals, asked in lower case", nullptr, "korvelsq.dat", "KORVELSQ.DAT", 0},
        {"LORD's own name, asked as it is spelt", nullptr, "player.dat", "player.dat", 0},
        {"a third spelling is searched for", nullptr, "info.1", "Info.1", 1},
        {"and then remembered", nullptr, "INFO.1", "Info.1", 0},
        {"renamed by another node", [dir] { rename((dir + "/Info.1").c_str(), (dir + "/iNFO.1").c_str()); },
         "info.1", "iNFO.1", 1},
        {"removed by another node: made anew in capitals",
         [dir] { unlink((dir + "/iNFO.1").c_str()); }, "info.1", "INFO.1", 1},
        {"a lock made by another node in capitals", [dir] { mkdir((dir + "/PLAYER.DAX").c_str(), 0777); },
         "player.daX", "PLAYER.DAX", 0},
    };
    for (auto& st : steps) {
        if (st.Change) st.Change();
        long before = VpcCaseBlindSearches();
        EXPECT_EQ(VpcHostPath(st.Asked), st.HostPath) << st.Why;
        EXPECT_EQ(VpcCaseBlindSearches() - before, st.Searches) << st.Why;
    }
}

// The calls themselves, while other nodes make and remove names: a name is tried in
// capitals first and a listing is made only when that finds nothing and no listing of
// the directory has been made in the last second; every answer is the one a fresh
// search would give, for names made in capitals, and for a name in another spelling
// that a listing saw. A full DOS path inside the current directory reaches the same
// files.
TEST_F(PathMappingTest, CallsStayRightWhileOtherNodesMakeAndRemoveNames) {
    WriteFile("player.dat", "old");
    WriteFile("KORVELSQ.DAT", "old");
    std::string dir = Dir();
    std::string full = VpcDosPath(dir) + "\\";
    auto attr = [](const std::string& name) {
        uint16_t a = 0;
        int16_t r = DosGetAttributes(name.c_str(), a);
        return r != 0 ? std::to_string(r) : (a & AttrDirectory) ? "dir" : "file";
    };
    auto onDisk = [dir] {
        std::set<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) if (e->d_name[0] != '.') names.insert(e->d_name);
            closedir(d);
        }
        std::string r;
        for (auto& n : names) r += n + " ";
        return r;
    };
    struct Step { const char* Why; std::function<void()> Change; std::function<std::string()> Call; std::string Want; long Searches; };
    Step steps[] = {
        {"a lock not there: one listing", nullptr, [&] { return attr("player.daX"); }, "-2", 1},
        {"looked for again at once: no listing", nullptr, [&] { return attr("PLAYER.DAX"); }, "-2", 0},
        {"made by another node", [dir] { mkdir((dir + "/PLAYER.DAX").c_str(), 0777); },
         [&] { return attr("player.daX"); }, "dir", 0},
        {"removed by another node", [dir] { rmdir((dir + "/PLAYER.DAX").c_str()); },
         [&] { return attr(full + "PLAYER.DAX"); }, "-2", 0},
        {"made here, in capitals", nullptr, [&] { return std::to_string(DosMakeDir("player.daX")); }, "0", 0},
        {"taken meanwhile by another node", [dir] { rmdir((dir + "/PLAYER.DAX").c_str()); mkdir((dir + "/PLAYER.DAX").c_str(), 0777); },
         [&] { return std::to_string(DosMakeDir((full + "player.daX").c_str())); }, "-80", 0},
        {"LORD's file in lower case, by a full path", nullptr, [&] { return attr(full + "PLAYER.DAT"); }, "file", 0},
        {"a file made afresh and renamed over the old one",
         [dir] { rmdir((dir + "/PLAYER.DAX").c_str()); },
         [&] {
             int16_t h = DosCreate("korvelsq.n01");
             if (h < 0) return std::to_string(h);
             DosWrite(h, "new", 3);
             DosClose(h);
             return std::to_string(DosRename("korvelsq.n01", (full + "korvelsq.dat").c_str()));
         }, "0", 0},
        {"a rename over LORD's file replaces it under its own spelling", nullptr,
         [&] {
             int16_t h = DosCreate("PLAYER.N01");
             DosClose(h);
             return std::to_string(DosRename("player.n01", "PLAYER.DAT"));
         }, "0", 0},
        {"renamed by another node into a spelling of its own: found by a listing",
         [dir] { rename((dir + "/player.dat").c_str(), (dir + "/Player.Dat").c_str()); },
         [&] { return attr("PLAYER.DAT"); }, "file", 1},
    };
    for (auto& st : steps) {
        if (st.Change) st.Change();
        long before = VpcCaseBlindSearches();
        EXPECT_EQ(st.Call(), st.Want) << st.Why;
        EXPECT_EQ(VpcCaseBlindSearches() - before, st.Searches) << st.Why;
    }
    EXPECT_EQ(onDisk(), "KORVELSQ.DAT Player.Dat ");
    EXPECT_EQ(ReadFile("KORVELSQ.DAT"), "new");
    // A name put there in another spelling after a listing is found by the next one,
    // made once the listing is a second old.
    WriteFile("korveld.dat", "x");
    EXPECT_EQ(attr("KORVELD.DAT"), "-2") << "the listing of a moment ago is trusted";
    usleep(1100 * 1000);
    long before = VpcCaseBlindSearches();
    EXPECT_EQ(attr("KORVELD.DAT"), "file");
    EXPECT_EQ(VpcCaseBlindSearches() - before, 1);
}

TEST_F(PathMappingTest, CreateNewRefusesAnExistingFile) {
    int16_t h = DosCreateNew("lock.daX");
    ASSERT_GE(h, 0);
    // Closed before the second try, so the refusal comes from the name existing, not from an open
    // handle.
    DosClose(h);
    EXPECT_EQ(DosCreateNew("LOCK.DAX"), -80);
}

// Only regular files are opened: a device never ends, a FIFO blocks in open() and
// in every read. Each is refused at once, as a directory is; a link to a regular file
// (a sysop's linked player.dat) is followed.
TEST_F(PathMappingTest, OnlyRegularFilesAreOpened) {
    WriteFile("real.dat", "data");
    ASSERT_EQ(symlink("/dev/zero", (Dir() + "/zero.dat").c_str()), 0);
    ASSERT_EQ(mkfifo((Dir() + "/fifo.dat").c_str(), 0666), 0);
    ASSERT_EQ(mkdir((Dir() + "/dir.dat").c_str(), 0777), 0);
    ASSERT_EQ(symlink("real.dat", (Dir() + "/linked.dat").c_str()), 0);
    for (const char* name : {"zero.dat", "fifo.dat", "dir.dat"})
        for (DosOpenMode mode : {OpenRead, OpenReadWrite}) EXPECT_EQ(DosOpen(name, mode), -5) << name;
    int16_t h = DosOpen("linked.dat", OpenReadWrite);
    ASSERT_GE(h, 0);
    char b[8] = {};
    EXPECT_EQ(DosRead(h, b, sizeof b), 4);
    DosClose(h);
}

// A new file is made where its name is, never through what stands there: a link to
// another file, a hard link to one or a FIFO is replaced, and what it led to is left
// as it was.
TEST_F(PathMappingTest, CreateNeverWritesThroughWhatStandsAtTheName) {
    WriteFile("outside.txt", "precious");
    ASSERT_EQ(symlink("outside.txt", (Dir() + "/SOFT.N01").c_str()), 0);
    ASSERT_EQ(link((Dir() + "/outside.txt").c_str(), (Dir() + "/HARD.N01").c_str()), 0);
    ASSERT_EQ(mkfifo((Dir() + "/FIFO.N01").c_str(), 0666), 0);
    for (std::string name : {"SOFT.N01", "HARD.N01", "FIFO.N01"}) {
        SCOPED_TRACE(name);
        int16_t h = DosCreate(name.c_str());
        ASSERT_GE(h, 0);
        EXPECT_EQ(DosWrite(h, "new", 3), 3);
        DosClose(h);
        struct stat st;
        ASSERT_EQ(lstat((Dir() + "/" + name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_nlink, 1u);
        EXPECT_EQ(ReadFile(name), "new");
    }
    EXPECT_EQ(ReadFile("outside.txt"), "precious");
}

TEST_F(PathMappingTest, CommitTakesAWrittenFileAndRefusesAClosedHandle) {
    int16_t h = DosCreate("commit.dat");
    ASSERT_GE(h, 0);
    ASSERT_EQ(DosWrite(h, "abc", 3), 3);
    EXPECT_EQ(DosCommit(h), 0);
    EXPECT_EQ(DosClose(h), 0);
    EXPECT_EQ(DosCommit(h), -6);
    EXPECT_EQ(ReadFile("COMMIT.DAT"), "abc");
}

using TextFileTest = MachineTest;

TEST_F(TextFileTest, LineEndsAndCtrlZ) {
    // CR LF, LF and CR each end one line, and Ctrl-Z ends the text, so "after" is never read. The
    // literal is split there because the a and f would otherwise be taken as further hex digits of
    // \x1A.
    WriteFile("t.txt", std::string("one\r\ntwo\nthree\rfour\r\n\x1A" "after"));
    TextFile f;
    ASSERT_TRUE(TextOpenRead(f, "T.TXT"));
    Str line;
    std::vector<std::string> got;
    while (TextReadLine(f, line)) got.push_back(line.CStr());
    TextClose(f);
    EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three", "four"}));
}

// A reader takes at most TextMostRead bytes of a file (one of 8 GiB without a line
// end ends there); a file copied whole is read to its end.
TEST_F(TextFileTest, AReaderStopsAtItsBoundUnlessItReadsTheWholeFile) {
    WriteFile("huge.txt", "");
    ASSERT_EQ(truncate((Dir() + "/huge.txt").c_str(), 8LL << 30), 0);
    TextFile f;
    ASSERT_TRUE(TextOpenRead(f, "huge.txt"));
    Str line;
    EXPECT_TRUE(TextReadLine(f, line));
    EXPECT_FALSE(TextReadLine(f, line));
    TextClose(f);
    std::string lines;
    for (int i = 0; i < 300000; ++i) lines += "line\r\n";   // 1.8 MB
    WriteFile("long.txt", lines);
    auto count = [](bool whole) {
        TextFile t;
        if (!(whole ? TextOpenReadWhole(t, "long.txt") : TextOpenRead(t, "long.txt"))) return -1;
        int n = 0;
        Str l;
        while (TextReadLine(t, l)) ++n;
        TextClose(t);
        return n;
    };
    EXPECT_EQ(count(true), 300000);
    EXPECT_EQ(count(false), (int)(TextMostRead / 6) + 1);   // the last one cut short
}

// Of the 40 characters, 30 fit the field and the other 10 are dropped; they must not come back as
// the next line.
TEST_F(TextFileTest, LongLinesAreCutToTheField) {
    WriteFile("t.txt", std::string(40, 'x') + "\r\nnext\r\n");
    TextFile f;
    ASSERT_TRUE(TextOpenRead(f, "t.txt"));
    Text<30> line;
    ASSERT_TRUE(TextReadLine(f, line));
    EXPECT_EQ(line.Length(), 30);
    ASSERT_TRUE(TextReadLine(f, line));
    EXPECT_EQ(std::string(line.CStr()), "next");
    // The final CR LF ends "next" and does not start another, empty line.
    EXPECT_FALSE(TextReadLine(f, line));
    TextClose(f);
}
