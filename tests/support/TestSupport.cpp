/*
 * Gives each test a scratch directory under /tmp as its current directory and a virtual PC reset
 * to use it, and removes the directory afterwards. The directory has to exist before Restart,
 * which hands its path to the machine again after the reset. Writing takes a file name as given,
 * while reading and existence checks go through a lookup that ignores case. The serial fixture
 * sets its clock and line only after the base set-up, whose reset comes first.
 */
#include "tests/support/TestSupport.h"
#include "game/PlayerRecord.h"
#include "pc/Cpu.h"
#include <dirent.h>
#include <strings.h>
#include <unistd.h>
#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

// The tests look at the software interrupts a visit made; the program itself keeps
// no such record.
namespace {
// The comma expression makes the call while statics are initialized, before a test can start.
[[maybe_unused]] const bool kIntLogging = (VpcSetIntLogging(true), true);
}

void MachineTest::SetUp() {
    char b[4096];
    oldCwd_ = getcwd(b, sizeof b) ? b : "/";
    char tmpl[] = "/tmp/korvel-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so tmpl must be a writable array.
    dir_ = mkdtemp(tmpl);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    Restart();
}
void MachineTest::Restart() {
    VpcReset(true);
    VpcSetProgramDir(dir_);
}
void MachineTest::TearDown() {
    // A wait hook refers to the test's locals: it must not outlive the test.
    CpuDisableInterrupts();
    VpcSetInterruptController(nullptr);
    if (chdir(oldCwd_.c_str()) != 0) return;
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) return;
}
void MachineTest::OnEveryWait(std::function<void(int64_t)> f) {
    // The controller is also asked at other moments; only a wait moves the clock.
    auto last = std::make_shared<int64_t>(VpcDelayedMs());
    // Copies of the hook share one last value. It is updated before f runs, so a query made while
    // f works does not call f again for the same wait.
    VpcSetInterruptController([f, last] {
        if (VpcDelayedMs() != *last) { *last = VpcDelayedMs(); f(*last); }
        return -1;
    });
    CpuEnableInterrupts();
}
void MachineTest::WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
}
std::string MachineTest::OnDisk(const std::string& name) {
    std::string path = dir_;
    size_t from = 0;
    // Resolves one path part at a time: for "a/B" it settles "a" first, then looks for "B" inside
    // the entry found.
    while (from <= name.size()) {
        size_t slash = name.find('/', from);
        std::string part = name.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        std::string real = part;
        struct stat st;
        // An exact name wins; only without one is the directory searched, and a part with no match
        // stays as given.
        if (lstat((path + "/" + part).c_str(), &st) != 0) {
            if (DIR* d = opendir(path.c_str())) {
                while (dirent* e = readdir(d))
                    if (strcasecmp(e->d_name, part.c_str()) == 0) { real = e->d_name; break; }
                closedir(d);
            }
        }
        path += "/" + real;
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    return path;
}
std::string MachineTest::ReadFile(const std::string& name) {
    std::ifstream in(OnDisk(name), std::ios::binary);
    std::stringstream ss; ss << in.rdbuf(); return ss.str();
}
bool MachineTest::Exists(const std::string& name) {
    struct stat st; return stat(OnDisk(name).c_str(), &st) == 0;
}

void MachineTest::MakeLordDirectory(const std::string& players, const LordCaller& caller,
                                    const std::string& nodeFile) {
    WriteFile("player.dat", players);
    WriteLordInfo(caller);
    WriteFile("node1.dat", nodeFile);
    WriteFile("korveld.dat", "2060\r\n");
}
void MachineTest::WriteLordInfo(const LordCaller& c) {
    const std::string com = std::to_string(c.ComPort), baud = std::to_string(c.Baud);
    // record, graphics, -, -, minutes, name, -, -, COM port, caller's and port's speed, -, -, -
    const char* lines[] = {c.Record.c_str(), "3", "0", "0", "60", c.Name.c_str(), "0", "0",
                           com.c_str(), baud.c_str(), baud.c_str(), "0", "0", "0"};
    std::string info;
    for (const char* l : lines) info += std::string(l) + "\r\n";
    WriteFile("info.1", info);
}

void SerialLineTest::SetUp() {
    MachineTest::SetUp();
    VpcSetClock(2026, 12, 22, 13, 0, 0);
    VpcWireMemoryLine(1);
    FreshSerial();
}
void SerialLineTest::TearDown() {
    UartCloseAll();
    MachineTest::TearDown();
}

std::string PatternPlayerFile(int count, int start, int recordStep, int byteStep) {
    std::string all;
    for (int r = 0; r < count; ++r) {
        PlayerRecord p;
        // The cast wraps at 256: with start 250 and byteStep 3, offset 2 of record 0 gets 0. The
        // named fields are set afterwards, over the pattern.
        for (int i = 0; i < PlayerRecordSize; ++i) p.Bytes[i] = (uint8_t)(start + r * recordStep + i * byteStep);
        SetHitPoints(p, 50);
        PutI16(p.Bytes, OffMaxHitPoints, 100);
        SetGold(p, 1000);
        SetExperience(p, 100);
        p.Bytes[OffSex] = 0;
        all.append((const char*)p.Bytes, PlayerRecordSize);
    }
    return all;
}
