// A small fixture for tests on the virtual PC: a fresh machine, a scratch
// directory as the current directory, and the program's end caught. The call
// set-up shared with the fuzz targets and benchmarks (a fresh door state, a remote
// call) comes with it from tests/support/RemoteCall.h.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "pc/host/VirtualPc.h"
#include "tests/support/RemoteCall.h"

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes a file in the scratch directory (bytes as given).
    void WriteFile(const std::string& name, const std::string& bytes);
    std::string ReadFile(const std::string& name);
    bool Exists(const std::string& name);
    std::string Dir() const { return dir_; }
private:
    std::string dir_, oldCwd_;
};
