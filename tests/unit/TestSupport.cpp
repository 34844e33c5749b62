/*
 * Gives a test a reset virtual PC and a scratch directory, which is both the current directory and
 * the program directory. TearDown returns to the old directory before it deletes the scratch one.
 */
#include "tests/unit/TestSupport.h"
#include <unistd.h>
#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

// The tests look at the software interrupts a visit made; the program itself keeps
// no such record.
namespace {
[[maybe_unused]] const bool kIntLogging = (VpcSetIntLogging(true), true);
}

void MachineTest::SetUp() {
    char b[4096];
    oldCwd_ = getcwd(b, sizeof b) ? b : "/";
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char tmpl[] = "/tmp/korvel-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    VpcReset(true);
    VpcSetProgramDir(dir_);
}
void MachineTest::TearDown() {
    if (chdir(oldCwd_.c_str()) != 0) return;
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (std::system(cmd.c_str()) != 0) return;
}
void MachineTest::WriteFile(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << bytes;
}
std::string MachineTest::ReadFile(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    std::stringstream ss; ss << in.rdbuf(); return ss.str();
}
bool MachineTest::Exists(const std::string& name) {
    struct stat st; return stat((dir_ + "/" + name).c_str(), &st) == 0;
}
