// The sysop's terminal: the cell buffer drawn through ncurses (CP437 glyphs as
// UTF-8, PC colours as curses colour pairs, only changed cells), and its keys
// decoded by curses into PC key codes. When the program ends, the last screen is
// written once more on the terminal's normal screen, so that what the sysop saw
// stays there as it does on a PC.
#include "pc/host/VirtualPc.h"
#include "pc/host/Host.h"
#include "pc/host/Cp437.h"
#include "pc/Platform.h"
#include "pc/Screen.h"
#include <ncurses.h>
#include <clocale>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <cwchar>
#include <climits>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace {
SCREEN* gScreen = nullptr;
FILE* gIn = nullptr;
FILE* gOut = nullptr;
int gInFd = -1;
uint16_t gShadow[25][80];
bool gShadowValid = false;
int64_t gLastDraw = 0;

std::string gDumpPath;
int64_t gLastDump = 0;
uint8_t gLastDumped[4000];
bool gDumpValid = false;

// Host messages (a line that could not listen, ...) held back while curses owns the
// terminal; they follow the last screen.
std::vector<std::string> gHeldMessages;

// The screen as video memory would hold it (character, attribute; 4000 bytes),
// replaced whole so a reader never sees half a screen. Used for pictures of runs.
void DumpScreen(bool force);

int64_t NowMs() { timespec ts; clock_gettime(CLOCK_MONOTONIC, &ts); return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000; }

const short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

void Draw(bool force) {
    if (!gScreen) return;
    int64_t now = NowMs();
    if (!force && now - gLastDraw < 15) return;
    gLastDraw = now;
    bool changed = false;
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) {
            uint8_t ch, attr;
            HostCell(x, y, ch, attr);
            uint16_t v = (uint16_t)(ch | attr << 8);
            if (gShadowValid && gShadow[y - 1][x - 1] == v) continue;
            gShadow[y - 1][x - 1] = v;
            changed = true;
            wchar_t wc[2] = {(wchar_t)Cp437ToUnicode[ch], 0};
            cchar_t cc;
            attr_t a = (attr & 0x08) ? A_BOLD : A_NORMAL;
            if (attr & 0x80) a |= A_BLINK;
            short pair = (short)(1 + (attr & 7) + ((attr >> 4) & 7) * 8);
            setcchar(&cc, wc, a, pair, nullptr);
            if (y == 25 && x == 80) mvins_wch(y - 1, x - 1, &cc);   // the last cell must not scroll
            else mvadd_wch(y - 1, x - 1, &cc);
        }
    gShadowValid = true;
    static uint8_t lastX, lastY, lastShape;
    if (changed || lastX != TextScreenCursorX() || lastY != TextScreenCursorY() || lastShape != VpcCursorShapeStart()) {
        lastX = TextScreenCursorX(); lastY = TextScreenCursorY(); lastShape = VpcCursorShapeStart();
        curs_set((VpcCursorShapeStart() & 0x20) ? 0 : 1);
        move(lastY - 1, lastX - 1);
        refresh();
    }
}

void PushScan(uint8_t scan) { HostPushKey(0); HostPushKey(scan); }

void ReadKeys() {
    if (!gScreen) return;
    for (;;) {
        wint_t wc;
        int r = get_wch(&wc);
        if (r == ERR) return;
        if (r == KEY_CODE_YES) {
            if (wc >= (wint_t)KEY_F(1) && wc <= (wint_t)KEY_F(10)) { PushScan((uint8_t)(59 + wc - KEY_F(1))); continue; }
            switch (wc) {
                case KEY_UP: PushScan(72); break;
                case KEY_DOWN: PushScan(80); break;
                case KEY_LEFT: PushScan(75); break;
                case KEY_RIGHT: PushScan(77); break;
                case KEY_HOME: PushScan(71); break;
                case KEY_END: PushScan(79); break;
                case KEY_PPAGE: PushScan(73); break;
                case KEY_NPAGE: PushScan(81); break;
                case KEY_IC: PushScan(82); break;
                case KEY_DC: PushScan(83); break;
                case KEY_F(11): PushScan(133); break;
                case KEY_F(12): PushScan(134); break;
                case KEY_BACKSPACE: HostPushKey(8); break;
                case KEY_ENTER: HostPushKey(13); break;
                default: break;   // keys a PC keyboard does not have
            }
            continue;
        }
        // A key is pushed as the code page 437 code of its character: ASCII as it is, any
        // other character (Latin-1's é among them) as the code that shows it, or not at all.
        if (wc == '\n') HostPushKey(13);
        else if (wc == 127) HostPushKey(8);
        else if (wc < 128) HostPushKey((uint8_t)wc);
        else {
            for (int i = 128; i < 256; ++i)
                if (Cp437ToUnicode[i] == wc) { HostPushKey((uint8_t)i); break; }
        }
    }
}
}  // namespace

int HostTerminalInFd() { return gInFd; }

bool VpcTerminalOpen(int inFd, int outFd) {
    if (gScreen) return true;
    setlocale(LC_ALL, "");
    gIn = fdopen(dup(inFd), "r");
    gOut = fdopen(dup(outFd), "w");
    if (!gIn || !gOut) return false;
    gScreen = newterm(nullptr, gOut, gIn);
    if (!gScreen) return false;
    set_term(gScreen);
    gInFd = inFd;
    raw(); noecho(); nonl();
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    set_escdelay(25);
    if (has_colors()) {
        start_color();
        for (int bg = 0; bg < 8; ++bg)
            for (int fg = 0; fg < 8; ++fg) init_pair((short)(1 + fg + bg * 8), kCursesColour[fg], kCursesColour[bg]);
    }
    gShadowValid = false;
    Draw(true);
    return true;
}

namespace {
// SGR for a PC attribute: PC colour numbers run blue-green-red, ANSI red-green-blue.
const char kAnsiColour[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

std::string Sgr(uint8_t attr) {
    std::string s = "\x1b[0;";
    if (attr & 0x08) s += "1;";
    if (attr & 0x80) s += "5;";
    s += '3'; s += kAnsiColour[attr & 7];
    s += ";4"; s += kAnsiColour[(attr >> 4) & 7];
    s += 'm';
    return s;
}

bool BlankCell(uint8_t ch, uint8_t attr) { return (ch == ' ' || ch == 0) && (attr & 0x70) == 0; }

// The screen as text for the terminal's normal screen: rows 1 to the last one that
// holds anything (or the cursor's row), each in its colours, trailing blanks cut and
// a line end after it. Row 25 is written whole and without a line end: a 25-row
// terminal does not scroll the first row away, and whatever comes next starts on a
// line of its own (the cursor waits at the right edge to wrap).
std::string ScreenAsAnsi() {
    int lastRow = TextScreenCursorY();
    for (int y = 25; y > lastRow; --y) {
        bool blank = true;
        for (int x = 1; x <= 80 && blank; ++x) {
            uint8_t ch, attr;
            HostCell(x, y, ch, attr);
            blank = BlankCell(ch, attr);
        }
        if (!blank) { lastRow = y; break; }
    }
    std::string out;
    std::mbstate_t state{};
    for (int y = 1; y <= lastRow; ++y) {
        int lastCol = y == 25 ? 80 : 0;
        for (int x = 80; x >= 1 && !lastCol; --x) {
            uint8_t ch, attr;
            HostCell(x, y, ch, attr);
            if (!BlankCell(ch, attr)) lastCol = x;
        }
        out += "\x1b[0m";
        int current = -1;
        for (int x = 1; x <= lastCol; ++x) {
            uint8_t ch, attr;
            HostCell(x, y, ch, attr);
            if (attr != current) { out += Sgr(attr); current = attr; }
            char mb[MB_LEN_MAX];
            size_t n = ch == 0 ? (size_t)-1 : wcrtomb(mb, (wchar_t)Cp437ToUnicode[ch], &state);
            // No glyph in this locale: printable ASCII as it is, anything else (controls,
            // DEL, the upper half) a blank, never a raw control byte.
            if (n == (size_t)-1) { out += ch < 0x7F && ch >= 0x20 ? (char)ch : ' '; state = std::mbstate_t{}; }
            else out.append(mb, n);
        }
        out += y == 25 ? "\x1b[0m" : "\x1b[0m\r\n";
    }
    return out;
}
}  // namespace

// While the terminal is drawn by curses a message would land in the middle of the
// screen: it waits until the screen is given back.
void HostTerminalMessage(const std::string& text) {
    if (gScreen && isatty(2)) { gHeldMessages.push_back(text); return; }
    std::fprintf(stderr, "%s\n", text.c_str());
}

// The kit's bells ring on the sysop's terminal, at most one in kBellGapMs: a caller
// who types Ctrl-G by the hundred in chat rings it once, not a hundred times.
const int64_t kBellGapMs = 250;
void HostTerminalBell() {
    static int64_t last = 0;
    static bool rung = false;
    if (!gScreen) return;
    int64_t now = NowMs();
    if (rung && now - last < kBellGapMs) return;
    rung = true;
    last = now;
    beep();
}

void VpcTerminalClose() {
    if (!gScreen) return;
    Draw(true);
    // A terminal without an alternate screen keeps what curses drew: clear it, so the
    // screen below is not there twice.
    const char* rmcup = tigetstr((char*)"rmcup");
    if (!rmcup || rmcup == (char*)-1 || !*rmcup) { clear(); refresh(); }
    endwin();
    std::string last = ScreenAsAnsi();
    std::fwrite(last.data(), 1, last.size(), gOut);
    std::fflush(gOut);
    delscreen(gScreen);
    gScreen = nullptr;
    gInFd = -1;
    if (gIn) fclose(gIn);
    if (gOut) fclose(gOut);
    gIn = gOut = nullptr;
    for (const std::string& m : gHeldMessages) std::fprintf(stderr, "%s\n", m.c_str());
    gHeldMessages.clear();
}

namespace {
void DumpScreen(bool force) {
    if (gDumpPath.empty()) return;
    int64_t now = NowMs();
    if (!force && now - gLastDump < 50) return;
    uint8_t buf[4000];
    for (int y = 1; y <= 25; ++y)
        for (int x = 1; x <= 80; ++x) HostCell(x, y, buf[((y - 1) * 80 + x - 1) * 2], buf[((y - 1) * 80 + x - 1) * 2 + 1]);
    gLastDump = now;
    if (gDumpValid && std::memcmp(buf, gLastDumped, sizeof buf) == 0) return;
    std::memcpy(gLastDumped, buf, sizeof buf);
    gDumpValid = true;
    // The new copy is made afresh beside the old one, exclusively and never through a
    // link that someone left at its name.
    std::string tmp = gDumpPath + ".new";
    unlink(tmp.c_str());
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    bool ok = write(fd, buf, sizeof buf) == (ssize_t)sizeof buf;
    close(fd);
    if (ok) rename(tmp.c_str(), gDumpPath.c_str());
}
}  // namespace

void VpcSetScreenDump(const std::string& path) { gDumpPath = path; gDumpValid = false; }
void HostTerminalShutdown() { DumpScreen(true); VpcTerminalClose(); }
void HostTerminalPump() { ReadKeys(); Draw(false); DumpScreen(false); }
void VpcTerminalPump() { HostTerminalPump(); }
