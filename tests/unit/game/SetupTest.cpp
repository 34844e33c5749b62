// The CONFIG run: finding LORD, adding the module to 3RDPARTY.DAT and taking it out.
#include "tests/support/TestSupport.h"
#include "game/Game.h"
#include "pc/Dos.h"
#include "tools/PlayerLayout.h"
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss; ss << in.rdbuf(); return ss.str();
}
void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
bool PathExists(const std::string& p) { struct stat st; return stat(p.c_str(), &st) == 0; }

const std::string kNewsLines =
    "`2  The Shops in `@Korvel Square `2had their grand opening today!\r\n"
    "`.                                `2-`0=`2-`0=`2-`0=`2-\r\n";

std::string Lines(int n, const std::string& stem) {
    std::string r;
    for (int i = 1; i <= n; ++i) r += stem + std::to_string(i) + "\r\n";
    return r;
}
}  // namespace

class SetupTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        lord_ = Dir() + "/Lord";
        mkdir(lord_.c_str(), 0777);
        lordDos_ = VpcDosPath(lord_);
        programDos_ = VpcDosPath(Dir()) + "\\";
        entry_ = programDos_ + "KORVELSQ *\r\n`@Korvel Square\r\n";
        VpcSetArgs({"CONFIG"});
        FailWhenKeysRunOut();
        alarm(30);   // a last resort for a wait that is not for a key
    }
    // A script that runs out of keys fails at once, with the screen it stopped at.
    static void FailWhenKeysRunOut() {
        VpcOnKeysRanOut([] {
            ADD_FAILURE() << "the setup waits for a key the test never typed; the screen:\n" << VpcScreenText();
            throw ProgramEnded{-1};
        });
    }
    void TearDown() override {
        alarm(0);
        MachineTest::TearDown();
    }
    // One CONFIG run with these keys typed ahead.
    int Config(const std::string& keys) {
        Restart();
        VpcSetArgs({"CONFIG"});
        FailWhenKeysRunOut();
        VpcTypeKeys(keys);
        return VpcRun([] { RunGame(); });
    }
    std::string List() { return Slurp(lord_ + "/3RDPARTY.DAT"); }
    void SetList(const std::string& bytes) { Spit(lord_ + "/3RDPARTY.DAT", bytes); }
    // korvelsq.dat's LordDirectory, or "-" when there is no such file.
    std::string StoredDirectory() {
        std::string rec = ReadFile("korvelsq.dat");
        if (rec.empty()) return "-";
        EXPECT_EQ(rec.size(), (size_t)SquareLayout::RecordSize);
        EXPECT_EQ(rec.substr(SquareLayout::VisitedTodayOffset), std::string(SquareLayout::Players, '\0'));
        return rec.substr(1, (unsigned char)rec[0]);
    }
    // A korvelsq.dat naming dir, every day flag clear.
    static std::string SquareFile(const std::string& dir) {
        std::string rec(SquareLayout::RecordSize, '\0');
        rec[SquareLayout::LordDirectoryOffset] = (char)dir.size();
        rec.replace(SquareLayout::LordDirectoryOffset + 1, dir.size(), dir);
        return rec;
    }
    bool Shows(const std::string& s) { return VpcScreenText().find(s) != std::string::npos; }
    int Count(const std::string& s) {
        std::string all = VpcScreenText();
        int n = 0;
        for (size_t p = all.find(s); p != std::string::npos; p = all.find(s, p + 1)) ++n;
        return n;
    }
    std::string lord_, lordDos_, programDos_, entry_;
};

// The default answer is C:\lord\, the host's /lord: made here for the one test that needs
// it, under a lock so two test runs on the machine do not meet there.
TEST_F(SetupTest, FirstRunWithEnterUsesTheDefaultDirectory) {
    int lock = open("/tmp/korvel-default-lord.lock", O_CREAT | O_RDWR, 0666);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    if (PathExists("/lord") || PathExists("/LORD")) { close(lock); GTEST_SKIP() << "/lord already exists"; }
    ASSERT_EQ(mkdir("/lord", 0777), 0);
    Spit("/lord/3rdparty.dat", ";LORD modules\r\n");
    Spit("/lord/lognow.txt", "");
    int code = Config("\r ");
    std::string list = Slurp("/lord/3rdparty.dat"), news = Slurp("/lord/lognow.txt");
    std::string stored = StoredDirectory();
    if (std::system("rm -rf /lord") != 0) ADD_FAILURE() << "could not remove /lord";
    close(lock);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(list, ";LORD modules\r\n" + entry_);
    EXPECT_EQ(news, kNewsLines);
    EXPECT_EQ(stored, "C:\\lord\\");
    EXPECT_TRUE(Shows("Korvel Setup"));
    EXPECT_TRUE(Shows("Please enter the path to LORD (C:\\LORD):"));
    EXPECT_TRUE(Shows("Path is...VERIFIED!"));
    EXPECT_TRUE(Shows("Installed!"));
}

TEST_F(SetupTest, TypedDirectoryGetsItsBackslashAndInstallsAtOnce) {
    SetList("");
    WriteFile("Lord/LOGNOW.TXT", "`2  Older news\r\n");
    EXPECT_EQ(Config(lordDos_ + "\r "), 0);
    EXPECT_EQ(List(), entry_);
    EXPECT_EQ(Slurp(lord_ + "/LOGNOW.TXT"), "`2  Older news\r\n" + kNewsLines);
    EXPECT_EQ(StoredDirectory(), lordDos_ + "\\");
    EXPECT_TRUE(Shows(lordDos_));           // echoed as typed
    EXPECT_TRUE(Shows("VERIFIED!"));
    EXPECT_FALSE(Shows("Uninstall"));       // a first install asks nothing more
    EXPECT_EQ(VpcKeysWaiting(), 0u);
    // The colours of the prompt: cyan question, yellow default.
    std::string row = VpcScreenRow(4);
    size_t q = row.find("Please"), d = row.find("C:\\LORD");
    EXPECT_EQ(VpcAttrAt((int)q + 1, 4) & 0x0F, 3);
    EXPECT_EQ(VpcAttrAt((int)d + 1, 4) & 0x0F, 14);
}

TEST_F(SetupTest, InvalidDirectoryAsksAgain) {
    SetList("");
    // Backspace takes back the stray character before Enter.
    EXPECT_EQ(Config("C:\\nowhere\\at\\all\r" + lordDos_ + "x\b\r "), 0);
    EXPECT_EQ(Count("Please enter the path"), 2);
    EXPECT_TRUE(Shows("Path is...INVALID"));
    // The line under it names the file that was looked for.
    EXPECT_TRUE(Shows("No 3RDPARTY.DAT was found as C:\\nowhere\\at\\all\\3rdparty.dat; Esc leaves CONFIG."));
    EXPECT_TRUE(Shows("Path is...VERIFIED!"));
    EXPECT_EQ(List(), entry_);
    EXPECT_EQ(StoredDirectory(), lordDos_ + "\\");
}

// Esc at the path prompt, on an empty line or after some typing, after a refused
// directory too: CONFIG ends with exit code 0 and writes nothing.
TEST_F(SetupTest, EscLeavesThePathPromptWithNothingChanged) {
    SetList(";mods\r\n");
    WriteFile("Lord/LOGNOW.TXT", "old\r\n");
    for (const char* keys : {"\x1b", "C:\\half\x1b", "C:\\nowhere\r\x1b"}) {
        EXPECT_EQ(Config(keys), 0) << keys;
        EXPECT_TRUE(Shows("CONFIG left; nothing was changed.")) << keys;
        EXPECT_FALSE(Shows("VERIFIED")) << keys;
        EXPECT_EQ(List(), ";mods\r\n") << keys;
        EXPECT_EQ(Slurp(lord_ + "/LOGNOW.TXT"), "old\r\n") << keys;
        EXPECT_EQ(StoredDirectory(), "-") << keys;
        EXPECT_EQ(VpcKeysWaiting(), 0u) << keys;
    }
}

TEST_F(SetupTest, SecondRunShowsTheMenuAndUninstalls) {
    SetList(";mods\r\nC:\\OTHER\\IGM *\r\n`2Other\r\n");
    ASSERT_EQ(Config(lordDos_ + "\r "), 0);
    ASSERT_EQ(StoredDirectory(), lordDos_ + "\\");
    std::string installed = List();

    // Quit: no question, the menu, nothing changed. PgDn (0, 81 = 'Q') is not a Q.
    Restart();
    VpcSetArgs({"CONFIG"});
    FailWhenKeysRunOut();
    VpcTypeExtended(81);
    VpcTypeKeys("xq");
    EXPECT_EQ(VpcRun([] { RunGame(); }), 0);
    EXPECT_FALSE(Shows("Please enter the path"));
    EXPECT_TRUE(Shows("(U)ninstall Korvel Square"));
    EXPECT_TRUE(Shows("(Q)uit CONFIG"));
    EXPECT_EQ(List(), installed);
    EXPECT_EQ(VpcKeysWaiting(), 0u);

    // Uninstall, then the menu stays; a second U finds nothing and ends the setup.
    // A new day's files that node 3 prepared and never put in go with korvelsq.dat.
    WriteFile("KORVELSQ.P03", std::string(SquareLayout::RecordSize, '\0'));
    WriteFile("KORVELD.P03", "2060\r\n");
    EXPECT_EQ(Config("U u"), 0);
    EXPECT_EQ(List(), ";mods\r\nC:\\OTHER\\IGM *\r\n`2Other\r\n");
    EXPECT_EQ(StoredDirectory(), "-");
    EXPECT_FALSE(Exists("KORVELSQ.P03"));
    EXPECT_FALSE(Exists("KORVELD.P03"));
    EXPECT_TRUE(Shows("Korvel Square is not installed yet!"));
    EXPECT_EQ(VpcKeysWaiting(), 0u);

    // With korvelsq.dat gone the next run asks for the directory again.
    EXPECT_EQ(Config(lordDos_ + "\r "), 0);
    EXPECT_TRUE(Shows("Please enter the path"));
    EXPECT_EQ(List(), ";mods\r\nC:\\OTHER\\IGM *\r\n`2Other\r\n" + entry_);
}

TEST_F(SetupTest, MenuUninstallShowsUninstalledAndComesBack) {
    SetList("");
    ASSERT_EQ(Config(lordDos_ + "\r "), 0);
    EXPECT_EQ(Config("u q"), 0);
    EXPECT_EQ(List(), "");
    EXPECT_TRUE(Shows("(U)ninstall"));   // the menu, drawn again after the uninstall
    EXPECT_FALSE(Shows("not installed yet"));
}

// What the list looks like after an uninstall, from lists with the entry in odd places.
TEST_F(SetupTest, UninstallRemovesTheLastEntryAndTheLineAfterIt) {
    struct { const char* why; std::string before, after; } cases[] = {
        {"comments stay in place",
         ";one\r\nA *\r\n`2A\r\n;two\r\nC:\\X\\KORVELSQ *\r\n`@Korvel Square\r\n;three\r\nB *\r\n`2B\r\n",
         ";one\r\nA *\r\n`2A\r\n;two\r\n;three\r\nB *\r\n`2B\r\n"},
        {"two entries: only the last goes",
         "C:\\A\\KORVELSQ *\r\n`@Korvel Square\r\nC:\\B\\KORVELSQ *\r\n`@Korvel Square\r\n",
         "C:\\A\\KORVELSQ *\r\n`@Korvel Square\r\n"},
        {"entry as the last line",
         "A *\r\n`2A\r\nC:\\X\\KORVELSQ *", "A *\r\n`2A\r\n"},
        {"a comment naming it counts",
         "A *\r\n; KORVELSQ was here\r\n`2A\r\nB *\r\n", "A *\r\nB *\r\n"},
        {"LF and CR line ends come back as CR LF",
         "A *\n`2A\rC:\\X\\KORVELSQ *\r\n`@Korvel Square\nB *", "A *\r\n`2A\r\nB *\r\n"},
    };
    for (auto& c : cases) {
        SetList(c.before);
        WriteFile("korvelsq.dat", SquareFile(lordDos_ + "\\"));
        EXPECT_EQ(Config("u q"), 0) << c.why;
        EXPECT_EQ(List(), c.after) << c.why;
        EXPECT_EQ(StoredDirectory(), "-") << c.why;
    }
}

TEST_F(SetupTest, InstallSeesTheFirstEntryAndChangesNothing) {
    std::string list = ";mods\r\nC:\\A\\KORVELSQ *\r\n`@Korvel Square\r\nC:\\B\\KORVELSQ *\r\n`@Korvel Square\r\n";
    SetList(list);
    EXPECT_EQ(Config(lordDos_ + "\rq"), 0);
    EXPECT_EQ(List(), list);
    EXPECT_TRUE(Shows("(U)ninstall Korvel Square"));
    EXPECT_EQ(StoredDirectory(), "-");   // an installed module's data file is not made again
}

TEST_F(SetupTest, LongListsAndLongLinesComeThroughWhole) {
    std::string longLine(400, 'L');
    std::string list = Lines(200, "C:\\IGM\\MOD") + ";" + longLine + "\r\n" + longLine + "\r\n";
    SetList(list);
    EXPECT_EQ(Config(lordDos_ + "\r "), 0);
    EXPECT_EQ(List(), list + entry_);
    EXPECT_EQ(Config("u q"), 0);
    EXPECT_EQ(List(), list);
}

TEST_F(SetupTest, TooManyModulesIsRefused) {
    // 1998 lines other than comments still fit; the 1999th does not. Comments and
    // empty lines: comments are free, empty lines count.
    std::string fits = Lines(1997, "M") + "\r\n" + Lines(50, ";c");
    SetList(fits);
    EXPECT_EQ(Config(lordDos_ + "\r "), 0);
    EXPECT_EQ(List(), fits + entry_);

    std::string tooMany = Lines(1998, "M") + "\r\n" + Lines(50, ";c");
    SetList(tooMany);
    std::remove(OnDisk("korvelsq.dat").c_str());
    EXPECT_EQ(Config(lordDos_ + "\r"), 0);
    EXPECT_EQ(List(), tooMany);
    EXPECT_TRUE(Shows("You have too many Lord IGMs installed!"));
    EXPECT_TRUE(Shows("Please remove one of them from the 3RDPARTY.DAT file."));
    EXPECT_EQ(VpcScreenRow(1).substr(0, 38), "You have too many Lord IGMs installed!");   // on a clear screen
    EXPECT_EQ(StoredDirectory(), "-");
}

TEST_F(SetupTest, NewsFileIsOptionalAndAppendedCleanly) {
    struct { const char* why; bool present; std::string before, after; } cases[] = {
        {"missing: skipped", false, "", ""},
        {"end-of-file mark cut", true, "old\r\n\x1A", "old\r\n" + kNewsLines},
        {"last line without its end", true, "old", "old\r\n" + kNewsLines},
    };
    for (auto& c : cases) {
        std::remove((lord_ + "/lognow.txt").c_str());
        std::remove(OnDisk("korvelsq.dat").c_str());
        SetList("");
        if (c.present) Spit(lord_ + "/lognow.txt", c.before);
        EXPECT_EQ(Config(lordDos_ + "\r "), 0) << c.why;
        EXPECT_EQ(PathExists(lord_ + "/lognow.txt"), c.present) << c.why;
        if (c.present) { EXPECT_EQ(Slurp(lord_ + "/lognow.txt"), c.after) << c.why; }
        EXPECT_EQ(List(), entry_) << c.why;
    }
}

TEST_F(SetupTest, StoredDirectoryWithoutTheListSaysSo) {
    std::string gone = VpcDosPath(Dir() + "/Gone") + "\\";
    WriteFile("korvelsq.dat", SquareFile(gone));
    EXPECT_EQ(Config(""), 0);
    EXPECT_TRUE(Shows("3rdparty.dat could not be read!"));
    EXPECT_TRUE(Shows("korvelsq.dat no longer holds it"));
    EXPECT_FALSE(Shows("Please enter the path"));   // the stored directory is taken as it is
    EXPECT_FALSE(PathExists(Dir() + "/Gone"));
}

TEST_F(SetupTest, ListIsReplacedNotRewrittenInPlace) {
    // A reader holding the old list keeps seeing it whole while the new one goes in.
    SetList("A *\r\n`2A\r\n");
    int held = open((lord_ + "/3RDPARTY.DAT").c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    EXPECT_EQ(Config(lordDos_ + "\r "), 0);
    char buf[64] = {};
    ssize_t n = read(held, buf, sizeof buf);
    close(held);
    EXPECT_EQ(std::string(buf, n > 0 ? (size_t)n : 0), "A *\r\n`2A\r\n");
    EXPECT_EQ(List(), "A *\r\n`2A\r\n" + entry_);
    EXPECT_FALSE(PathExists(lord_ + "/3rdparty.new"));
    EXPECT_FALSE(PathExists(lord_ + "/3rdparty.old"));
}
