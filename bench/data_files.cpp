// What the module's care with its shared files costs, beside the plain file calls
// in the same run: korvelsq.dat replaced whole (new file, then rename) against the
// same record written in place, and an uncontended lock round trip (test, create,
// close, delete) against one open and close of player.dat. The ratios printed at the
// end are the figures; the absolute times depend on the disk.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include "game/Game.h"
#include "game/LockFile.h"
#include "pc/Dos.h"
#include "pc/host/VirtualPc.h"

namespace {

struct Scratch {
    std::string Dir;
    Scratch() {
        char tmpl[] = "/tmp/korvel-bench-XXXXXX";
        Dir = mkdtemp(tmpl);
        if (chdir(Dir.c_str()) != 0) std::abort();
        VpcReset(true);
        int16_t h = DosCreate("player.dat");
        uint8_t rec[PlayerRecordSize] = {};
        for (int i = 0; i < 10; ++i) DosWrite(h, rec, PlayerRecordSize);
        DosClose(h);
    }
    ~Scratch() {
        std::string cmd = "rm -rf '" + Dir + "'";
        if (std::system(cmd.c_str()) != 0) std::perror("rm");
    }
};

void BM_SquareFileWrittenInPlace(benchmark::State& state) {
    Scratch s;
    SquareDayRecord rec = {};
    for (auto _ : state) {
        int16_t h = DosCreate("korvelsq.dat");
        DosWrite(h, rec.Bytes, SquareDayRecordSize);
        DosClose(h);
    }
}
BENCHMARK(BM_SquareFileWrittenInPlace);

void BM_SquareFileReplacedWhole(benchmark::State& state) {
    Scratch s;
    SquareDayRecord rec = {};
    for (auto _ : state) {
        if (!ReplaceFileWhole("korvelsq.dat", rec.Bytes, SquareDayRecordSize)) state.SkipWithError("replace failed");
    }
}
BENCHMARK(BM_SquareFileReplacedWhole);

void BM_PlayerFileOpenClose(benchmark::State& state) {
    Scratch s;
    for (auto _ : state) DosClose(DosOpen("player.dat", OpenRead));
}
BENCHMARK(BM_PlayerFileOpenClose);

void BM_PlayerLockRoundTrip(benchmark::State& state) {
    Scratch s;
    for (auto _ : state) {
        AcquireFileLock("player.dat", true);
        ReleaseFileLock("player.dat");
    }
}
BENCHMARK(BM_PlayerLockRoundTrip);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> Time;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) Time[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

double Ratio(const std::map<std::string, double>& t, const char* a, const char* b) {
    auto x = t.find(a), y = t.find(b);
    return x == t.end() || y == t.end() || y->second <= 0 ? 0 : x->second / y->second;
}
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    std::printf("\nkorvelsq.dat replaced whole / written in place: %.2f times as long\n",
                Ratio(rep.Time, "BM_SquareFileReplacedWhole", "BM_SquareFileWrittenInPlace"));
    std::printf("player.dat lock round trip / one open and close: %.2f times as long\n",
                Ratio(rep.Time, "BM_PlayerLockRoundTrip", "BM_PlayerFileOpenClose"));
    benchmark::Shutdown();
    return 0;
}
