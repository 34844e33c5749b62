// Fixtures of the drop-file and configuration tests: the files under
// tests/fixtures/dropfiles/<kind>/ and a fresh call state to read them into.
#pragma once
#include "tests/support/TestSupport.h"
#include "doorkit/DoorState.h"
#include "serial/Port.h"
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <dirent.h>
#include <algorithm>
#include <vector>

// The repository root, found from this header's own place in the tree. Taken at
// load time: a relative __FILE__ is relative to where the tests were started,
// and each test changes into a scratch directory.
inline std::string RootFromHere() {
    std::string here = __FILE__;
    for (int up = 0; up < 4; ++up) here = here.substr(0, here.find_last_of('/'));
    if (!here.empty() && here[0] == '/') return here;
    char b[4096];
    return std::string(getcwd(b, sizeof b) ? b : ".") + "/" + here;
}
inline const std::string RepoRootDir = RootFromHere();
inline std::string RepoRoot() { return RepoRootDir; }
inline std::string FixtureDir() { return RepoRoot() + "/tests/fixtures/dropfiles"; }

// The files of a folder of seeds or saved inputs, in order; their bytes.
inline std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> files;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    std::sort(files.begin(), files.end());
    return files;
}
inline std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss; ss << in.rdbuf(); return ss.str();
}
inline std::string FixtureBytes(const std::string& relative) {
    std::ifstream in(FixtureDir() + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << relative;
    std::stringstream ss; ss << in.rdbuf(); return ss.str();
}

class DropFileTest : public MachineTest {
protected:
    void SetUp() override { MachineTest::SetUp(); Fresh(); }
    // A new machine and the call state start-up hands the readers, for each row.
    void Fresh() {
        Restart();
        VpcSetClock(2026, 1, 5, 12, 0, 0);
        VpcSetArgs({"1"});
        FreshDoorState();
        PortLayer = PortLayerState();
    }
    std::string Screen() { return VpcScreenText(); }
};
