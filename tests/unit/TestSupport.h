// A small fixture for tests on the virtual PC: a fresh machine, a scratch
// directory as the current directory, and the program's end caught.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "pc/host/VirtualPc.h"

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Writes a file in the scratch directory (bytes as given).
    void WriteFile(const std::string& name, const std::string& bytes);
    // Files the program made are named as DOS stores them (in capitals), so these
    // find a name whatever its case, as DOS would.
    std::string ReadFile(const std::string& name);
    bool Exists(const std::string& name);
    // The host path of the entry that name finds (name itself when there is none).
    std::string OnDisk(const std::string& name);
    std::string Dir() const { return dir_; }
private:
    std::string dir_, oldCwd_;
};
