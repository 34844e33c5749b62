// Every seed and saved fuzz input of the telnet line, replayed in the normal test run
// through the same rules as the fuzz target (fuzz/TelnetTarget.h).
#include "tests/unit/doorkit/DropFileSupport.h"
#include "fuzz/TelnetTarget.h"

using TelnetCorpus = MachineTest;

TEST_F(TelnetCorpus, EveryInputKeepsTheLinesRules) {
    std::vector<std::string> files = FilesIn(RepoRoot() + "/fuzz/corpus/telnet");
    EXPECT_FALSE(files.empty());
    for (const std::string& f : files) {
        std::string bytes = Slurp(f);
        EXPECT_EQ(telnet_target::Run((const uint8_t*)bytes.data(), bytes.size()), "") << f;
    }
}

// The second decoding the rules compare against, on the cases that matter.
TEST_F(TelnetCorpus, TheModelDecodesTheNvtRules) {
    struct { std::string In, Out; } cases[] = {
        {std::string("a\xFF\xFF" "b", 4), std::string("a\xFF" "b", 3)},
        {std::string("\r\0x\r\ny\r\rz", 9), "\rx\ry\r\rz"},
        {std::string("\xFF\xFD\x18q\xFF\xFA\x18\x01\xFF\xFF\xFF\xF0r\xFF\xF1s", 16), "qrs"},
    };
    for (auto& c : cases) EXPECT_EQ(telnet_target::Decode(c.In), c.Out);
}
