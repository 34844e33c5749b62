// A small fixture for tests on the virtual PC: a fresh machine, a scratch
// directory as the current directory, and the program's end caught. The call
// set-up shared with the fuzz targets and benchmarks (a fresh door state, a remote
// call) comes with it from tests/support/RemoteCall.h.
#pragma once
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "pc/host/VirtualPc.h"
#include "tests/support/RemoteCall.h"

// The caller as LORD's info.N file names them: the record in player.dat (a text, so
// that tests can give a bad one), the name, and the port and speed (0 = local).
struct LordCaller {
    std::string Record = "1";
    std::string Name = "Bob";
    int ComPort = 0;
    int Baud = 0;
};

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
    // A cold boot of the machine in the same scratch directory (for tables of cases).
    void Restart();
    // A LORD directory for node 1 in the scratch directory: player.dat as given,
    // info.1 for the caller, node1.dat as given and the game's day in korveld.dat.
    void MakeLordDirectory(const std::string& players, const LordCaller& caller = {},
                           const std::string& nodeFile = "BBSTYPE LOCAL\r\n");
    // info.1 alone (14 lines, CR LF).
    void WriteLordInfo(const LordCaller& caller);
    // Runs f at every wait the program makes (inside DosDelay, e.g. each 50 ms lock
    // step) with the total waited so far. The hook is taken down at the end of the test.
    void OnEveryWait(std::function<void(int64_t)> f);
private:
    std::string dir_, oldCwd_;
};

// For the serial layer's own tests: COM1 wired to an in-memory caller with the
// carrier up, the driver and the port layer fresh, the clock at 13:00; every port
// is closed again at the end.
class SerialLineTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;
};

// A player.dat of count records for tests of the whole program: every byte a
// pattern (start + record * recordStep + offset * byteStep), so that a shifted or
// foreign write shows up, and the named fields plain: 50 of 100 hit points,
// 1000 gold, 100 experience, a man.
std::string PatternPlayerFile(int count, int start, int recordStep, int byteStep);
