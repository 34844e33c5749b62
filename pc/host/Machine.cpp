// The virtual PC's CPU side: the program's end (the exit chain above it is
// pc/ExitChain.cpp), vectors, port bus, software interrupts, interrupt delivery,
// idle and signals.
#include "pc/host/VirtualPc.h"
#include "pc/host/Host.h"
#include "pc/Dos.h"
#include "pc/Cpu.h"
#include "pc/Heap.h"
#include "pc/Platform.h"
#include "pc/host/Lines.h"
#include "pc/host/SerialDevices.h"
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>

namespace {
bool gTestMode = true;

IntVector gVectors[256];
std::vector<InterruptHandler> gHandlers;           // IntVector 0xF0000000 + i
const IntVector kHandlerTag = 0xF0000000u;

// The port bus: each mapped range, and a table from port number to its range, so
// a port access costs one look-up. Devices handing in plain functions are called
// through them directly; anything else goes through its std::function.
using PortInFn = uint8_t (*)(uint16_t);
using PortOutFn = void (*)(uint16_t, uint8_t);
using AcknowledgeFn = int (*)();
struct PortRange {
    uint16_t First, Count;
    PortIn In; PortOut Out;
    PortInFn InFn; PortOutFn OutFn;
};
std::vector<PortRange> gPorts;
uint8_t gPortSlot[65536];   // 0: nothing on the bus; n: gPorts[n - 1]
// What each port calls: the device's own function, or one that goes through the
// range's std::function; null where nothing is on the bus.
PortInFn gInFn[65536];
PortOutFn gOutFn[65536];
std::function<int()> gPic;
AcknowledgeFn gPicFn = nullptr;
bool gOwnPic = false;   // gPicFn is the PIC model's own acknowledge
bool gIf = true;
bool gInDelivery = false;
uint32_t gStretches = 0;

IntHandler gInt[256];
// The record of software interrupts is for tests that ask to see it; the shipped
// program keeps none, so a long call costs no memory.
bool gIntLogOn = false;
std::vector<IntCall> gIntLog;
std::vector<std::function<void()>> gResetHooks;

std::vector<int> gIdleFds;
int gIdleCount = 0;
bool gIdleEnabled = true;

volatile sig_atomic_t gSigPending = 0;   // last signal number seen
bool gSignalHandled = false;
std::vector<std::function<void()>> gHangupHooks;

inline void SetIf(bool on) {
    gIf = on;
    HostUartsSteady &= HostUartsQuiet;   // a new stretch: lines that move are looked at again
    if (on) HostInterruptsOffStretch = 0;
    else if (++gStretches == 0) HostInterruptsOffStretch = gStretches = 1;
    else HostInterruptsOffStretch = gStretches;
}
}  // namespace

uint32_t HostInterruptsOffStretch = 0;

// ---- The end ----------------------------------------------------------------------
// The exit chain has run. In test mode the end is thrown to VpcRun; otherwise the
// lock statistics are written, the last screen is kept on the sysop's terminal and
// the process leaves with the code.
void PlatformEnd(int16_t code) {
    if (gTestMode) throw ProgramEnded{code};
    HostWriteLockStats();
    HostTerminalShutdown();
    std::fflush(stdout);
    HostRestoreTerminals();
    std::_Exit(code & 0xFF);
}

bool HostHalting() { return ExitChainRunning(); }

// ---- Machine life ----------------------------------------------------------------
void VpcOnReset(const std::function<void()>& reset) { gResetHooks.push_back(reset); }

void VpcReset(bool testMode) {
    gTestMode = testMode;
    ExitChainReset();
    for (auto& v : gVectors) v = 0;
    gHandlers.clear();
    SetIf(true); gInDelivery = false;
    for (auto& h : gInt) h = nullptr;
    gIntLog.clear();
    gIdleCount = 0; gIdleEnabled = true;
    gSigPending = 0; gSignalHandled = false;
    HostResetScreen();
    HostResetKeyboard();
    HostResetClock();
    HostResetFiles();
    HostInstallDefaultInts();
    for (auto& r : gResetHooks) r();
}

int VpcRun(const std::function<void()>& body) {
    try {
        body();
        DosHalt(0);
    } catch (const ProgramEnded& e) {
        return e.Code;
    }
}

// ---- Vectors ------------------------------------------------------------------------
IntVector CpuGetVector(uint8_t n) { return gVectors[n]; }
void CpuSetVector(uint8_t n, IntVector v) { gVectors[n] = v; }
IntVector CpuHandlerVector(InterruptHandler handler) {
    for (size_t i = 0; i < gHandlers.size(); ++i)
        if (gHandlers[i] == handler) return kHandlerTag + (IntVector)i;
    gHandlers.push_back(handler);
    return kHandlerTag + (IntVector)(gHandlers.size() - 1);
}

// ---- Interrupt delivery --------------------------------------------------------------
void VpcSetInterruptController(const std::function<int()>& acknowledge) {
    gPic = acknowledge;
    const AcknowledgeFn* fn = gPic.target<AcknowledgeFn>();
    gPicFn = fn ? *fn : nullptr;
    gOwnPic = gPicFn == HostPicAcknowledge;
}
bool VpcInterruptsEnabled() { return gIf; }

namespace {
// Our own controllers are asked directly (link-time optimisation may inline them);
// any other through what it was handed in as.
inline int AcknowledgeNext() { return gOwnPic ? HostPicAcknowledge() : gPicFn ? gPicFn() : gPic(); }

inline void RunHandler(int vec) {
    IntVector v = gVectors[vec & 0xFF];
    SetIf(false);   // the CPU clears IF on entry; iret restores it
    if ((v & 0xFFFF0000u) == kHandlerTag && (v - kHandlerTag) < gHandlers.size())
        gHandlers[v - kHandlerTag]();
    SetIf(true);
}

// With our own controllers in place, no request latched and every UART with a line
// brought up to date by the access just made, asking the controllers would only
// find nothing: their pump is done here and nothing is delivered.
[[gnu::always_inline]] inline bool NothingPending() {
    if (!gOwnPic) return !gPicFn && !gPic;
    if (HostPicRequests || HostUartsDue) return false;
    HostUartsDue = HostUartsLive;
    return true;
}

[[gnu::noinline]] void DeliverPending() {
    gInDelivery = true;
    for (int guard = 0; guard < 64; ++guard) {
        int vec = AcknowledgeNext();
        if (vec < 0) break;
        RunHandler(vec);
        if (NothingPending()) break;
    }
    gInDelivery = false;
}

// A delivery point: asks the controllers only when they may have something.
[[gnu::always_inline]] inline void DeliveryPoint() {
    if (gIf && !gInDelivery && !NothingPending()) DeliverPending();
}
}  // namespace

void VpcDeliverInterrupts() { DeliveryPoint(); }

void CpuDisableInterrupts() { SetIf(false); }
void CpuEnableInterrupts() { SetIf(true); DeliveryPoint(); }

// ---- Port bus -------------------------------------------------------------------------
namespace {
uint8_t InThroughRange(uint16_t port) {
    const PortRange& r = gPorts[gPortSlot[port] - 1];
    return r.In ? r.In(port) : 0xFF;
}
void OutThroughRange(uint16_t port, uint8_t value) {
    const PortRange& r = gPorts[gPortSlot[port] - 1];
    if (r.Out) r.Out(port, value);
}

void FillPortSlots() {
    for (size_t i = gPorts.size(); i-- > 0;) {
        const PortRange& r = gPorts[i];
        for (uint32_t p = r.First; p < (uint32_t)r.First + r.Count && p < 65536; ++p) {
            gPortSlot[p] = (uint8_t)(i + 1);
            gInFn[p] = r.InFn ? r.InFn : InThroughRange;
            gOutFn[p] = r.OutFn ? r.OutFn : OutThroughRange;
        }
    }
}
}  // namespace

void VpcMapPorts(uint16_t first, uint16_t count, PortIn in, PortOut out) {
    // Where ranges overlap, the one mapped first answers.
    for (const PortRange& r : gPorts)
        for (uint32_t p = r.First; p < (uint32_t)r.First + r.Count && p < 65536; ++p) {
            gPortSlot[p] = 0;
            gInFn[p] = nullptr;
            gOutFn[p] = nullptr;
        }
    for (auto it = gPorts.begin(); it != gPorts.end();)
        if (it->First == first) it = gPorts.erase(it); else ++it;
    const PortInFn* inTarget = in ? in.target<PortInFn>() : nullptr;
    const PortOutFn* outTarget = out ? out.target<PortOutFn>() : nullptr;
    PortInFn inFn = inTarget ? *inTarget : nullptr;
    PortOutFn outFn = outTarget ? *outTarget : nullptr;
    PortRange r{first, count, std::move(in), std::move(out), inFn, outFn};
    if (gPorts.size() < 255) gPorts.push_back(std::move(r));
    FillPortSlots();
}
// The driver touches its ports a dozen times a byte: with link-time optimisation the
// two port accesses are inlined into it (GCC warns that a function not declared inline
// might not be inlinable; it is, across the link).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] uint8_t CpuInPort(uint16_t port) {
    PortInFn in = gInFn[port];
    uint8_t v = in ? in(port) : 0xFF;   // nothing on the bus reads as all ones
    DeliveryPoint();
    return v;
}
[[gnu::always_inline]] void CpuOutPort(uint16_t port, uint8_t value) {
    if (PortOutFn out = gOutFn[port]) out(port, value);
    DeliveryPoint();
}
#pragma GCC diagnostic pop

// ---- Software interrupts ---------------------------------------------------------------
void VpcSetIntHandler(uint8_t n, IntHandler h) { gInt[n] = std::move(h); }
IntHandler VpcGetIntHandler(uint8_t n) { return gInt[n]; }
const std::vector<IntCall>& VpcIntLog() { return gIntLog; }
void VpcClearIntLog() { gIntLog.clear(); }
void VpcSetIntLogging(bool on) {
    gIntLogOn = on;
    if (!on) std::vector<IntCall>().swap(gIntLog);
}

void CpuIntr(uint8_t n, Registers& r) {
    if (gIntLogOn && gIntLog.size() < 100000) gIntLog.push_back({n, r});
    if (!gIf) SetIf(false);   // a software interrupt may reach the host: a new stretch
    if (gInt[n]) gInt[n](r);
    VpcCheckSignals();
    VpcDeliverInterrupts();
}

// ---- Idle ---------------------------------------------------------------------------------
void VpcAddIdleFd(int fd) { gIdleFds.push_back(fd); }
void VpcRemoveIdleFd(int fd) {
    for (auto it = gIdleFds.begin(); it != gIdleFds.end();)
        if (*it == fd) it = gIdleFds.erase(it); else ++it;
}
int VpcIdleCount() { return gIdleCount; }

// Output a line still holds goes out before the machine sleeps: the answer to a
// key must not wait for the next key or the end of the wait.
void HostFlushLines() {
    for (int com = 1; com <= 4; ++com)
        if (HostLine* line = VpcLine(com)) line->Flush(false);
    HostUartsLinesFlushed();
}
void VpcSetIdleEnabled(bool on) { gIdleEnabled = on; }

namespace {
bool gIdleFoundInput = false;

// The machine's setting "idle = off" makes every idle call return at once, as
// VpcSetIdleEnabled(false) does (the benchmark's busy baseline).
bool IdleWaitWanted() { return gIdleEnabled && VpcSetting("idle", "on") != "off"; }

}  // namespace
// A terminal shows the local screen, or a file keeps a copy of it.
bool HostLocalDisplay() {
    return HostTerminalInFd() >= 0 || !VpcSetting("screen_dump").empty();
}
namespace {
const int kSettleMs = 60;
uint32_t gScreenWritesAtSleep = 0;
}  // namespace

// The program's idle calls (INT 28h, INT 2Fh AX=1680h, the DESQview pause) land
// here. A waiting program gives the host its processor back until something can
// happen: input on a line or the terminal, or maxMs for the status line's clock.
// A key already in the BIOS buffer means there is nothing to wait for. With the
// fake clock no real time passes, so nothing waits.
void VpcIdle(int maxMs) {
    ++gIdleCount;
    gIdleFoundInput = VpcKeysWaiting() != 0;
    if (!gIdleFoundInput && !VpcFakeClock() && IdleWaitWanted()) {
        HostFlushLines();
        // The local display draws at most every 15 ms and its dump file is written at
        // most every 50 ms, so what the program just put on the screen may not have
        // reached them yet: before a long sleep, one short one lets them catch up.
        if (maxMs > kSettleMs && HostLocalDisplay()) {
            if (VpcScreenWrites() != gScreenWritesAtSleep) {
                gIdleFoundInput = HostPollInputs(kSettleMs);
                if (!gIdleFoundInput) HostTerminalPump();
                maxMs -= kSettleMs;
            }
            gScreenWritesAtSleep = VpcScreenWrites();
        }
        if (!gIdleFoundInput) gIdleFoundInput = HostPollInputs(maxMs);
    }
    HostTerminalPump();
    VpcCheckSignals();
    VpcDeliverInterrupts();
}

bool VpcIdleFoundInput() { return gIdleFoundInput; }

uint32_t HostQuietWaits = 0;

// Waits until a line or the terminal has input (true), or timeoutMs pass.
bool HostPollInputs(int timeoutMs) { return HostWaitInputsNs((int64_t)timeoutMs * 1000000); }

const int64_t kHangUpPauseNs = 50000000;
bool HostWaitInputsNs(int64_t timeoutNs) {
    if (timeoutNs < 0) timeoutNs = 0;
    timespec timeout = {(time_t)(timeoutNs / 1000000000), (long)(timeoutNs % 1000000000)};
    pollfd fds[16];
    nfds_t n = 0;
    for (int fd : gIdleFds)
        if (fd >= 0 && n < 15) fds[n++] = {fd, POLLIN, 0};
    if (HostTerminalInFd() >= 0) fds[n++] = {HostTerminalInFd(), POLLIN, 0};
    if (n == 0) { nanosleep(&timeout, nullptr); return false; }
    int r = ppoll(fds, n, &timeout, nullptr);
    if (r == 0) ++HostQuietWaits;   // nothing came on any line the whole time
    if (r <= 0) return false;
    // A descriptor that only reports a hang-up or an error would wake us at once,
    // again and again, until its owner notices; the owner sees it on the next poll
    // of its line, so sleep out the slice instead of spinning, but no more than
    // 50 ms of it: a slice may last until the clock's next second, and a caller
    // who hung up is to be seen well within that.
    for (nfds_t i = 0; i < n; ++i)
        if (fds[i].revents & POLLIN) return true;
    int64_t pause = std::min(timeoutNs, kHangUpPauseNs);
    timespec rest = {(time_t)(pause / 1000000000), (long)(pause % 1000000000)};
    nanosleep(&rest, nullptr);
    return false;
}

// ---- Signals ---------------------------------------------------------------------------------
static void OnSignal(int sig) { gSigPending = sig; }

void VpcInstallSignalHandlers() {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = OnSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGQUIT, &sa, nullptr);   // as SIGTERM: its default would skip the exit steps
    signal(SIGPIPE, SIG_IGN);   // a caller's closed socket is a lost carrier, not a kill
}

void VpcOnHangup(const std::function<void()>& f) { gHangupHooks.push_back(f); }

bool VpcSignalPending() { return gSigPending != 0 && !gSignalHandled; }

void VpcCheckSignals() {
    int sig = gSigPending;
    if (!sig || gSignalHandled) return;
    gSignalHandled = true;
    gSigPending = 0;
    if (sig == SIGINT) DosHalt(255);          // the break request
    for (auto& h : gHangupHooks) h();         // the caller's line is gone
    if (!ExitChainRunning()) DosHalt(0);                // SIGHUP, SIGTERM, SIGQUIT: an orderly end now
}

// The heap (HeapAlloc, HeapFree) is in Faults.cpp: no room is a run-time error.
