#include "tests/unit/TestSupport.h"
#include <dirent.h>
#include <strings.h>
#include <unistd.h>
#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <sstream>

void MachineTest::SetUp() {
    char b[4096];
    oldCwd_ = getcwd(b, sizeof b) ? b : "/";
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
std::string MachineTest::OnDisk(const std::string& name) {
    std::string path = dir_;
    size_t from = 0;
    while (from <= name.size()) {
        size_t slash = name.find('/', from);
        std::string part = name.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        std::string real = part;
        struct stat st;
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
