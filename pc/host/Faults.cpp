// Run-time errors from the host's own faults: a division fault, a bad memory access,
// a stack overflow or an allocation with no room left ends the program the way a run-time error
// does on DOS, through the exit chain, so the player's record is still written and
// ERROR.LOG gets its record.
//
// A signal handler cannot run the exit chain itself: it may have interrupted malloc,
// stdio or the middle of a record update, and after a stack overflow there is no
// stack left to run on. So the handler runs on a stack of its own, notes the code and
// the address, and jumps back to the guard's frame on the main line (VpcGuardFaults);
// the exit chain runs from there, on a sound stack and outside any handler. A fault
// inside an exit step lands at the guard again and the chain carries on with the
// steps that are left, as an end requested inside a step does.
#include "pc/host/VirtualPc.h"
#include "pc/host/Host.h"
#include "pc/Dos.h"
#include "pc/Cpu.h"
#include "pc/Heap.h"
#include "pc/Platform.h"
#include <dlfcn.h>
#include <setjmp.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const int kFaultSignals[] = {SIGFPE, SIGSEGV, SIGBUS, SIGILL};
const int kMostFaultsPerRun = 16;   // a chain that keeps faulting is given up on
const uintptr_t kStackReach = 64 * 1024;   // a fault this close to the stack pointer is an overflow

struct Guard {
    sigjmp_buf Jump;
    Guard* Outer;
};
Guard* gGuard = nullptr;
int16_t gCode = 0;
uintptr_t gWhere = 0;
int gFaults = 0;
bool gInstalled = false;
alignas(16) uint8_t gFaultStack[256 * 1024];

// Run-time error numbers of the DOS runtime: 200 for a division fault (INT 0 is
// raised for a zero divisor and for a quotient too big alike), the floating-point
// trio, 202 for the stack, and 216, the Borland number for an access violation
// ("general protection fault"), for memory faults and bad instructions.
int16_t CodeOfFault(int sig, const siginfo_t* info, uintptr_t sp) {
    if (sig == SIGFPE) {
        switch (info->si_code) {
            case FPE_FLTOVF: return 205;
            case FPE_FLTUND: return 206;
            case FPE_FLTINV: case FPE_FLTRES: case FPE_FLTSUB: return 207;
            default: return 200;
        }
    }
    if (sig == SIGSEGV && info->si_code > 0 && sp) {
        uintptr_t addr = (uintptr_t)info->si_addr;
        uintptr_t gap = addr > sp ? addr - sp : sp - addr;
        if (gap < kStackReach) return 202;
    }
    return 216;
}

void MachineRegisters(void* context, uintptr_t& ip, uintptr_t& sp) {
    ip = sp = 0;
    const ucontext_t* uc = static_cast<const ucontext_t*>(context);
    if (!uc) return;
#if defined(__x86_64__)
    ip = (uintptr_t)uc->uc_mcontext.gregs[REG_RIP];
    sp = (uintptr_t)uc->uc_mcontext.gregs[REG_RSP];
#elif defined(__i386__)
    ip = (uintptr_t)uc->uc_mcontext.gregs[REG_EIP];
    sp = (uintptr_t)uc->uc_mcontext.gregs[REG_ESP];
#elif defined(__aarch64__)
    ip = (uintptr_t)uc->uc_mcontext.pc;
    sp = (uintptr_t)uc->uc_mcontext.sp;
#endif
}

void OnFault(int sig, siginfo_t* info, void* context) {
    if (!gGuard) {
        // Nothing to go back to: let the fault end the process as it would have.
        signal(sig, SIG_DFL);
        if (info->si_code <= 0) raise(sig);   // sent by kill(): it will not come again by itself
        return;
    }
    uintptr_t ip, sp;
    MachineRegisters(context, ip, sp);
    gCode = CodeOfFault(sig, info, sp);
    gWhere = ip ? ip : (uintptr_t)info->si_addr;
    siglongjmp(gGuard->Jump, 1);
}

void InstallFaultHandlers() {
    if (gInstalled) return;
    gInstalled = true;
    stack_t ss;
    std::memset(&ss, 0, sizeof ss);
    ss.ss_sp = gFaultStack;
    ss.ss_size = sizeof gFaultStack;
    sigaltstack(&ss, nullptr);
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_sigaction = OnFault;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int sig : kFaultSignals) sigaction(sig, &sa, nullptr);
}

// The address of the failing instruction counted from the start of the program's
// image, the way the DOS runtime counts segments from the image's load segment.
uint32_t ImageOffset(uintptr_t where) {
    Dl_info dl;
    if (where && dladdr(reinterpret_cast<void*>(where), &dl) && dl.dli_fbase)
        return (uint32_t)(where - (uintptr_t)dl.dli_fbase);
    return (uint32_t)where;
}

[[noreturn]] void EndWithCapturedError() {
    if (++gFaults > kMostFaultsPerRun) _exit(gCode & 0xFF);
    // The fault may have struck with interrupts off; the exit chain must still be
    // able to drain the caller's line.
    CpuEnableInterrupts();
    VpcRaiseRunError(gCode, reinterpret_cast<void*>(gWhere));
}

struct GuardScope {
    Guard* Outer;
    ~GuardScope() { gGuard = Outer; }
};
}  // namespace

void VpcRaiseRunError(int16_t code, const void* where) {
    uint32_t at = ImageOffset(reinterpret_cast<uintptr_t>(where));
    DosRunError(code, (uint16_t)(at >> 16), (uint16_t)(at & 0xFFFF));
}

void VpcGuardFaults(const std::function<void()>& body) {
    InstallFaultHandlers();
    Guard guard;
    guard.Outer = gGuard;
    GuardScope scope{gGuard};
    if (sigsetjmp(guard.Jump, 1) == 0) {
        gFaults = 0;
        gGuard = &guard;
        body();
        return;
    }
    EndWithCapturedError();
}

bool VpcFaultGuardActive() { return gGuard != nullptr; }

// ---- Heap ------------------------------------------------------------------------------------
// As on DOS, an allocation that finds no room ends the program with run-time error
// 203 at the caller; it never returns null. A limit set by a test plays a machine
// with little memory left.
namespace {
long gHeapLimit = -1;     // bytes the program may hold at once; -1: as much as the host gives
long gHeapInUse = 0;
long gHeapBase = 0;       // in use when the limit was set: blocks of earlier runs never count
bool gHeapResetHooked = false;
struct alignas(16) BlockHead { size_t Size; };
}  // namespace

void VpcSetHeapLimit(long bytes) {
    if (!gHeapResetHooked) {
        gHeapResetHooked = true;
        VpcOnReset([] { gHeapLimit = -1; });
    }
    gHeapLimit = bytes;
    gHeapBase = gHeapInUse;
}

__attribute__((noinline)) void* HeapAlloc(uint16_t size) {
    void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
    bool room = gHeapLimit < 0 || gHeapInUse - gHeapBase + (long)size <= gHeapLimit;
    BlockHead* b = room ? static_cast<BlockHead*>(std::malloc(sizeof(BlockHead) + size)) : nullptr;
    if (!b) VpcRaiseRunError(203, caller);
    b->Size = size;
    gHeapInUse += (long)size;
    return b + 1;
}

void HeapFree(void* p) {
    if (!p) return;
    BlockHead* b = static_cast<BlockHead*>(p) - 1;
    gHeapInUse -= (long)b->Size;
    std::free(b);
}

// ---- Disks -----------------------------------------------------------------------------------
// The DOS critical-error codes the host meets: 0 write-protected (run-time error 150),
// 10 write fault (160), 11 read fault (161).
namespace {
std::string gFaultyDir;   // host directory whose disk plays faulty; empty: none
int gFaultyErr = 0;
bool gDiskResetHooked = false;
}  // namespace

void HostCriticalError(int criticalCode) {
    void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
    VpcRaiseRunError((int16_t)(150 + criticalCode), caller);
}

void HostNoteCriticalError(int criticalCode) {
    void* caller = __builtin_extract_return_addr(__builtin_return_address(0));
    uint32_t at = ImageOffset(reinterpret_cast<uintptr_t>(caller));
    ExitChainNoteError((int16_t)(150 + criticalCode), (uint16_t)(at >> 16), (uint16_t)(at & 0xFFFF));
}

int HostInjectedDiskError(const std::string& hostPath) {
    if (gFaultyDir.empty()) return 0;
    std::string path = hostPath;
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        path = std::string(getcwd(cwd, sizeof cwd) ? cwd : "") + "/" + path;
    }
    if (path.compare(0, gFaultyDir.size(), gFaultyDir) != 0) return 0;
    if (path.size() > gFaultyDir.size() && path[gFaultyDir.size()] != '/' && gFaultyDir != "/") return 0;
    return gFaultyErr;
}

void VpcSetDiskFault(const std::string& hostDir, int err) {
    if (!gDiskResetHooked) {
        gDiskResetHooked = true;
        VpcOnReset([] { gFaultyDir.clear(); gFaultyErr = 0; });
    }
    gFaultyDir = hostDir;
    while (gFaultyDir.size() > 1 && gFaultyDir.back() == '/') gFaultyDir.pop_back();
    gFaultyErr = err;
}
