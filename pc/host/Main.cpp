// The host program's entry: sets the virtual PC up from its settings, then hands
// over to the core exactly as the DOS start-up code does.
#include "pc/host/VirtualPc.h"
#include "pc/Program.h"
#include "base/Version.h"
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
const char kUsage[] =
    "Usage: korvelsq NODE [/SWITCH...]   a visit, as LORD starts it in its directory\n"
    "       korvelsq CONFIG              add to or remove from LORD's 3RDPARTY.DAT\n"
    "       korvelsq                     the notice\n"
    "       korvelsq --help | --version\n"
    "\n"
    "Korvel Square, an in-game module for LORD, on a virtual PC: run it in LORD's\n"
    "directory with the node number. It reads nodeNODE.dat (or quorin.ctl) and\n"
    "info.NODE there; the virtual PC's settings come from the file named by\n"
    "KORVELSQ_PC, else korvelsq.pc in the current directory.\n"
    "Switches: /L local, /Cn port, /Bn locked speed, /Nn node, /Ppath drop-file\n"
    "directory, /Mxx node-file suffix, /R RIP, /V local screen off, /W multiplex\n"
    "idle.\n"
    "Exit codes: 0 every end the program decides (start-up errors included),\n"
    "1 korvelsq.pc refused, 150-162 a DOS critical error, 200-207 a run-time\n"
    "error, 255 Ctrl-C.\n"
    "See korvelsq(1) and the sysop's guide, /usr/share/doc/korvelsq/SYSOP.md\n"
    "(KORVELSQ.DOC in the door archive).\n";
}  // namespace

int main(int argc, char** argv) {
    // Only these two exact words; any other first argument stays the node number.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) { std::fputs(kUsage, stdout); return 0; }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("korvelsq " KORVEL_VERSION);
        return 0;
    }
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
    bool drawn = false;
    if (screen == "tty" || (screen == "auto" && !callerOnStdio && isatty(0) && isatty(1)))
        drawn = VpcTerminalOpen(0, 1);
    VpcSetHeadless(!drawn);
    VpcSetScreenDump(VpcSetting("screen_dump"));
    // A fault in the program is a run-time error: the exit chain still runs.
    VpcGuardFaults(ProgramStart);
    return 0;
}
