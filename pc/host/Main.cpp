// The host program's entry: sets the virtual PC up from its settings, then hands
// over to the core exactly as the DOS start-up code does.
#include "pc/host/VirtualPc.h"
#include "pc/Program.h"
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    VpcReset(false);
    const char* env = std::getenv("KORVELSQ_PC");
    VpcLoadSettings(env && *env ? env : "korvelsq.pc");
    std::vector<std::string> args(argv + 1, argv + argc);
    VpcSetArgs(args);
    VpcSetProgramDir(VpcSetting("program_dir"));
    // The local screen goes to the sysop's terminal when there is one and the caller
    // is not on our own stdio. Both on stdio would give the caller the sysop's screen
    // and the sysop's keys (F7 more time, F10 eject): refused.
    std::string screen = VpcSetting("screen", "auto");
    const char* callerOnStdio = nullptr;
    for (const char* k : {"com1", "com2", "com3", "com4"})
        if (VpcSetting(k).rfind("stdio", 0) == 0) callerOnStdio = k;
    if (callerOnStdio && screen == "tty") {
        std::fprintf(stderr,
                     "korvelsq: %s = stdio and screen = tty are the same terminal: the caller would "
                     "see the local screen and type the sysop's keys; set screen = none\n",
                     callerOnStdio);
        return 1;
    }
    VpcInstallSignalHandlers();
    HostWireLines();
    if (screen == "tty" || (screen == "auto" && !callerOnStdio && isatty(0) && isatty(1)))
        VpcTerminalOpen(0, 1);
    VpcSetScreenDump(VpcSetting("screen_dump"));
    // A fault in the program is a run-time error: the exit chain still runs.
    VpcGuardFaults(ProgramStart);
    return 0;
}
