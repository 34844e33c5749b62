// Every seed and saved fuzz input, replayed through its reader in the normal
// test run: none may crash, break the door state's invariants or end the program
// with anything but the kit's start-up error.
#include "tests/unit/doorkit/DropFileSupport.h"
#include "fuzz/ReaderTargets.h"

class DropFileCorpus : public MachineTest {};

TEST_F(DropFileCorpus, EveryInputReadsCleanly) {
    for (const ReaderTarget& t : ReaderTargets()) {
        std::vector<std::string> files = FilesIn(FixtureDir() + "/" + t.Kind);
        EXPECT_FALSE(files.empty()) << "no seeds for " << t.Kind;
        for (const std::string& f : FilesIn(RepoRoot() + "/fuzz/corpus/" + t.Kind)) files.push_back(f);
        for (const std::string& f : files) {
            std::string bytes = Slurp(f);
            ReaderOutcome out = RunReaderTarget(t, (const uint8_t*)bytes.data(), bytes.size());
            EXPECT_EQ(out.Broken, "") << f;
        }
    }
}
