// A caller on our own standard I/O that is a terminal (a BBS on Linux starts each
// door on a pseudo-terminal): the terminal is put in raw mode, so that a key reaches
// the program as it is typed, nothing is echoed or translated, and the caller's
// Ctrl-C is a key rather than a signal. Its settings are put back however the program
// ends: its orderly end (a signal's end among them) and an exit before the call began.
#include "pc/host/Host.h"
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <cstdlib>

namespace {
struct SavedTerminal { int Fd; termios Settings; };
SavedTerminal gSaved[2];
int gSavedCount = 0;

bool SameTerminal(int a, int b) {
    struct stat sa, sb;
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev && sa.st_ino == sb.st_ino;
}

void MakeRaw(int fd) {
    if (!isatty(fd) || gSavedCount >= 2) return;
    for (int i = 0; i < gSavedCount; ++i)
        if (SameTerminal(gSaved[i].Fd, fd)) return;   // stdin and stdout on one terminal
    termios t;
    if (tcgetattr(fd, &t) != 0) return;
    gSaved[gSavedCount++] = {fd, t};
    if (gSavedCount == 1) std::atexit(HostRestoreTerminals);
    cfmakeraw(&t);   // no line editing, echo, signals from keys or output processing
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}
}  // namespace

void HostStdioTerminalRaw() {
    MakeRaw(0);
    MakeRaw(1);
}

// TCSANOW: output a caller no longer reads must not hold the end up.
void HostRestoreTerminals() {
    while (gSavedCount > 0) {
        --gSavedCount;
        tcsetattr(gSaved[gSavedCount].Fd, TCSANOW, &gSaved[gSavedCount].Settings);
    }
}
