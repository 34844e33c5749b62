// Output from the kit to a caller through the internal UART driver, beside a raw copy
// of the same bytes over the same kind of line, in the same run: the in-memory line
// and a loopback TCP socket. And a key's round trip (caller -> driver -> echo ->
// caller) beside a plain loopback echo. The ratios printed at the end are the figures.
// The TCP caller's side reads all the time into a large buffer, so the writer waits
// only for the socket, never for its reader; each iteration ends once every byte of
// it has arrived.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "doorkit/Door.h"
#include "doorkit/DoorState.h"
#include "pc/Cpu.h"
#include "pc/host/Lines.h"
#include "pc/host/VirtualPc.h"
#include "serial/Port.h"
#include "serial/Uart.h"
#include "tests/support/RemoteCall.h"

namespace {

const size_t kBlock = 1024 * 1024;   // bytes per iteration: 1 MiB of coloured lines

// A menu screen as the kit sends it: colour sequences, CP437 frames, text.
std::string Payload() {
    std::string screen;
    while (screen.size() < kBlock) {
        screen += "\x1b[1;33m\xC9\xCD\xCD\xCD\xCD\xBB \x1b[0;32m(A)\x1b[1;37mSaint Able's Basilica   ";
        screen += "\x1b[0;36m\xB0\xB1\xB2\xDB You see several shops and a church.\r\n";
    }
    screen.resize(kBlock);
    return screen;
}
const std::string& Bytes() { static std::string p = Payload(); return p; }

void StartMachine() {
    VpcReset(true);
    VpcUseRealClock();
    FreshSerial();
}

void OpenKit() {
    OpenCallerPort(CallDriver::Internal, 1, 115200);
}

// Out of line, so that a profiler can count exactly what it costs (bench/before_after.py).
[[gnu::noinline]] void KitWrite() {
    const std::string& b = Bytes();
    for (size_t i = 0; i < b.size(); i += 250) DoorWrite(b.data() + i, (int)std::min<size_t>(250, b.size() - i));
    PortFlushOutput();
}

// ---- In-memory line -----------------------------------------------------------------
void BM_KitToMemoryCaller(benchmark::State& state) {
    StartMachine();
    VpcWireMemoryLine(1);
    OpenKit();
    for (auto _ : state) {
        KitWrite();
        state.PauseTiming();
        if (LineCallerTake().size() != kBlock) state.SkipWithError("bytes lost");
        VpcWireMemoryLine(1);   // a fresh line: the caller's transcript does not grow forever
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kBlock));
    UartCloseAll();
}
BENCHMARK(BM_KitToMemoryCaller)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RawCopyToMemoryLine(benchmark::State& state) {
    StartMachine();
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        auto line = HostMakeLine("memory", error);
        state.ResumeTiming();
        for (char c : Bytes()) line->Send((uint8_t)c);
        benchmark::DoNotOptimize(line.get());
        state.PauseTiming();
        line.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * kBlock));
}
BENCHMARK(BM_RawCopyToMemoryLine)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- Loopback TCP --------------------------------------------------------------------------
// A connected pair over 127.0.0.1: first the program's end, second the caller's.
bool TcpPair(int& server, int& client) {
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(l, (sockaddr*)&a, sizeof a) != 0 || listen(l, 1) != 0 || getsockname(l, (sockaddr*)&a, &len) != 0) return false;
    client = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(client, (sockaddr*)&a, sizeof a) != 0) return false;
    server = accept(l, nullptr, nullptr);
    close(l);
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return server >= 0;
}

// The caller's side: takes whatever arrives, as fast as it comes, and counts it.
struct Sink {
    int Fd;
    size_t Got = 0;
    std::mutex M;
    std::condition_variable Cv;
    std::thread Reader;
    explicit Sink(int fd) : Fd(fd), Reader([this] {
        std::vector<char> b(1 << 20);
        ssize_t n;
        while ((n = read(Fd, b.data(), b.size())) > 0) {
            std::lock_guard<std::mutex> g(M);
            Got += (size_t)n;
            Cv.notify_one();
        }
    }) {}
    // Sleeps (no spinning) until total bytes have come.
    void WaitFor(size_t total) {
        std::unique_lock<std::mutex> g(M);
        Cv.wait(g, [&] { return Got >= total; });
    }
    ~Sink() { shutdown(Fd, SHUT_RDWR); Reader.join(); close(Fd); }
};

void BM_KitToTcpCaller(benchmark::State& state) {
    StartMachine();
    int server, client;
    if (!TcpPair(server, client)) { state.SkipWithError("no loopback TCP"); return; }
    VpcWireLine(1, HostSocketLine(server, false));
    OpenKit();
    Sink sink(client);
    size_t total = 0;
    for (auto _ : state) {
        KitWrite();
        VpcLine(1)->Flush(true);
        total += kBlock;
        sink.WaitFor(total);
    }
    state.SetBytesProcessed((int64_t)total);
    UartCloseAll();
    VpcWireLine(1, nullptr);
}
BENCHMARK(BM_KitToTcpCaller)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_RawCopyToTcp(benchmark::State& state) {
    int server, client;
    if (!TcpPair(server, client)) { state.SkipWithError("no loopback TCP"); return; }
    int one = 1;
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);   // as the program's line
    Sink sink(client);
    size_t total = 0;
    const std::string& b = Bytes();
    const size_t kWrite = 64 * 1024;
    for (auto _ : state) {
        for (size_t i = 0; i < b.size(); i += kWrite)
            if (write(server, b.data() + i, std::min<size_t>(kWrite, b.size() - i)) < 0) state.SkipWithError("write");
        total += kBlock;
        sink.WaitFor(total);
    }
    state.SetBytesProcessed((int64_t)total);
    close(server);
}
BENCHMARK(BM_RawCopyToTcp)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// ---- A key's round trip ---------------------------------------------------------------------
void RoundTrips(benchmark::State& state, int caller) {
    char k = 'k', back;
    for (auto _ : state) {
        if (write(caller, &k, 1) != 1 || read(caller, &back, 1) != 1 || back != k) {
            state.SkipWithError("echo lost");
            break;
        }
    }
}

void BM_KeyRoundTripThroughKit(benchmark::State& state) {
    StartMachine();
    int server, client;
    if (!TcpPair(server, client)) { state.SkipWithError("no loopback TCP"); return; }
    VpcWireLine(1, HostSocketLine(server, false));
    OpenKit();
    // The kit's key wait: poll the port, give the time slice away while nothing waits.
    std::thread kit([] {
        for (;;) {
            while (!PortCharReady()) { Registers r{}; CpuIntr(0x28, r); }
            uint8_t key = 0;
            PortReceiveChar(key);
            if (key == 0) break;
            PortSendChar(key);
        }
    });
    RoundTrips(state, client);
    char stop = 0;
    if (write(client, &stop, 1) != 1) state.SkipWithError("stop");
    kit.join();
    close(client);
    UartCloseAll();
    VpcWireLine(1, nullptr);
}
BENCHMARK(BM_KeyRoundTripThroughKit)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BM_KeyRoundTripLoopbackEcho(benchmark::State& state) {
    int server, client;
    if (!TcpPair(server, client)) { state.SkipWithError("no loopback TCP"); return; }
    int one = 1;
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread echo([server] {
        char c;
        while (read(server, &c, 1) == 1 && c != 0)
            if (write(server, &c, 1) != 1) break;
    });
    RoundTrips(state, client);
    char stop = 0;
    if (write(client, &stop, 1) != 1) state.SkipWithError("stop");
    echo.join();
    close(client);
    close(server);
}
BENCHMARK(BM_KeyRoundTripLoopbackEcho)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

// Collects each benchmark's rate and time for the ratios.
struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> Rate, Time;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (auto& r : runs) {
            // The machine is shared: each figure is the median of its repetitions.
            if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
            std::string name = r.run_name.function_name;
            auto it = r.counters.find("bytes_per_second");
            if (it != r.counters.end()) Rate[name] = it->second.value;
            Time[name] = r.GetAdjustedRealTime();
        }
    }
};

double Ratio(std::map<std::string, double>& m, const char* a, const char* b) {
    auto x = m.find(a), y = m.find(b);
    return x == m.end() || y == m.end() || y->second == 0 ? 0 : x->second / y->second;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter rep;
    benchmark::RunSpecifiedBenchmarks(&rep);
    double mem = Ratio(rep.Rate, "BM_KitToMemoryCaller", "BM_RawCopyToMemoryLine");
    double tcp = Ratio(rep.Rate, "BM_KitToTcpCaller", "BM_RawCopyToTcp");
    double key = Ratio(rep.Time, "BM_KeyRoundTripThroughKit", "BM_KeyRoundTripLoopbackEcho");
    std::printf("\nkit output / raw copy, in-memory line: %.3f\n", mem);
    std::printf("kit output / raw copy, loopback TCP:   %.3f\n", tcp);
    std::printf("key round trip through the kit / loopback echo: %.2f times as long\n", key);
    benchmark::Shutdown();
    return 0;
}
