/*
 * Plays scripted visits on the virtual PC and checks what they leave behind: the player record,
 * field by field, and the text a caller received. A check derives the starting and the wanted
 * record from one pattern, puts the first into the global Player, supplies the keys and runs the
 * game inside VpcRun under a watchdog. Received ANSI bytes and expected backquote codes both pass
 * through LineBuilder, so the same visible text gives the same strings. The hidden number's source
 * is a global hook, which FixHiddenNumber replaces and TearDown restores.
 */
#include "tests/unit/VisitHarness.h"
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>
#include "game/Buildings.h"
#include "doorkit/Door.h"
#include "pc/host/VirtualPc.h"
#include "pc/host/Lines.h"
#include "serial/Port.h"
#include "tools/PlayerLayout.h"

namespace {
// The record's fields come from the test tools' own layout, not from the game's
// (see tools/PlayerLayout.h); Field names them in the table's order.
static_assert(PlayerLayout::RecordSize == PlayerRecordSize, "the game's record is LORD's size");
// Info uses the enum value as an index into the table. This catches a missing or extra entry,
// provided ThievingSkill stays the last enumerator, but not a change of order.
static_assert(PlayerLayout::FieldCount == (int)Field::ThievingSkill + 1, "one Field per entry of the layout");
const PlayerLayout::Field& Info(Field f) { return PlayerLayout::Fields[(int)f]; }
// The draw hook takes no arguments, so the number chosen by a test reaches DrawFixed through this
// variable.
uint16_t FixedHidden = 500;

// A script that runs out of keys leaves the program waiting for a key forever;
// that is a failed test, not a hung test run.
class Watchdog {
public:
    Watchdog() : thread_([this] {
        std::unique_lock<std::mutex> lock(m_);
        // The 20 seconds are real time, not the virtual clock. The predicate makes a finish that
        // comes before the wait begins count too, and ignores spurious wakeups.
        if (!cv_.wait_for(lock, std::chrono::seconds(20), [this] { return done_; })) {
            std::fprintf(stderr, "\nFAILED: the visit still waits for a key after its script ran out\n");
            // The main thread is still inside the visit and cannot be unwound from here, so the
            // process ends at once without running destructors.
            _exit(1);
        }
    }) {}
    ~Watchdog() {
        { std::lock_guard<std::mutex> lock(m_); done_ = true; }
        cv_.notify_one();
        thread_.join();
    }
private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    // Declared last because members are built in this order: the thread starts at once and uses
    // the mutex, the condition and the flag.
    std::thread thread_;
};
uint16_t DrawFixed() { return FixedHidden; }
}  // namespace

int64_t GetField(const PlayerRecord& p, Field f) { return PlayerLayout::Get(p.Bytes, Info(f)); }

void SetField(PlayerRecord& p, Field f, int64_t v) { PlayerLayout::Put(p.Bytes, Info(f), v); }

const char* FieldName(Field f) { return Info(f).Name; }

// Works on its own copy of the record. Fields are set in list order, so a later entry for the same
// field wins.
PlayerRecord WithFields(PlayerRecord p, const std::vector<FieldValue>& fields) {
    for (const FieldValue& fv : fields) SetField(p, fv.F, fv.V);
    return p;
}

PlayerRecord PatternPlayer(const std::vector<FieldValue>& fields) {
    PlayerRecord p;
    // A filler that differs from byte to byte makes a stray write visible: byte 0 is 11, byte 1 is
    // 48, and byte 7 is 270 cut to 14.
    for (int i = 0; i < PlayerRecordSize; ++i) p.Bytes[i] = (uint8_t)(i * 37 + 11);
    // A plain male warrior with nothing learnt unless the test says otherwise.
    p = WithFields(p, {{Field::HitPoints, 50}, {Field::MaxHitPoints, 100}, {Field::Gold, 1000},
                       {Field::Defense, 10}, {Field::Charm, 5}, {Field::Experience, 100},
                       {Field::Sex, 0}, {Field::DeathKnightSkill, 0}, {Field::MysticalSkill, 0},
                       {Field::ThievingSkill, 0}});
    // Applied after the defaults, so the test's own values win.
    return WithFields(p, fields);
}

// Names the fields that differ, then the bytes that no field covers. An empty result means that
// the records are equal.
std::string RecordDifference(const PlayerRecord& want, const PlayerRecord& got) {
    std::string out;
    for (const PlayerLayout::Field& i : PlayerLayout::Fields) {
        int64_t w = PlayerLayout::Get(want.Bytes, i), g = PlayerLayout::Get(got.Bytes, i);
        if (w != g) out += std::string(i.Name) + ": want " + std::to_string(w) + ", got " + std::to_string(g) + "\n";
    }
    for (int b = 0; b < PlayerRecordSize; ++b) {
        bool named = false;
        // A field covers its offset up to, but not including, offset plus width; bytes inside were
        // already compared by value above.
        for (const PlayerLayout::Field& i : PlayerLayout::Fields) named |= b >= i.Offset && b < i.Offset + PlayerLayout::Width(i.Type);
        if (!named && want.Bytes[b] != got.Bytes[b]) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "byte %d: want %d, got %d\n", b, want.Bytes[b], got.Bytes[b]);
            out += buf;
        }
    }
    return out;
}

void VisitTest::SetUp() {
    MachineTest::SetUp();
    FreshDoorState();
    DoorState.LocalMode = true;
    // A call with plenty of time left, started at noon by a clock that only the
    // program's own waits move.
    VpcSetClock(2026, 12, 22, 12, 0, 0);
    DoorState.MinutesAllowed = 600;
    // Must agree with the hour given to VpcSetClock, so that the call begins with no time used.
    DoorState.StartHour = 12;
    RecordNumber = 3;
    SquareDay = SquareDayRecord();
    DrawHiddenNumber = DrawFromClock;
}

void VisitTest::TearDown() {
    // The hook is global and outlives the fixture, so a fixed number would otherwise carry over
    // into the next test.
    DrawHiddenNumber = DrawFromClock;
    MachineTest::TearDown();
}

int VisitTest::VisitWith(const PlayerRecord& player, const std::string& keys) {
    Player = player;
    VpcTypeKeys(keys);
    // Lives until the function returns, so it guards the whole run; its destructor then stops and
    // joins the thread.
    Watchdog dog;
    return VpcRun([] { VisitSquare(); });
}

void VisitTest::RunBuilding(void (*building)(), const PlayerRecord& player, const std::string& keys) {
    Player = player;
    // The building is entered directly, without VisitSquare around it, and this reset is made here
    // before each run.
    ResetChurchVisit();
    VpcTypeKeys(keys);
    Watchdog dog;
    VpcRun([building] { building(); });
}

void VisitTest::FixHiddenNumber(uint16_t n) {
    FixedHidden = n;
    DrawHiddenNumber = DrawFixed;
}

void VisitTest::CheckVisit(const VisitCase& c) {
    PlayerRecord before = PatternPlayer(c.Before);
    // Built from the same start, so whatever After does not name is required to stay unchanged.
    PlayerRecord want = WithFields(before, c.After);
    // Zero means that the case does not fix the number, and the clock draw stays in place.
    if (c.Hidden) FixHiddenNumber(c.Hidden);
    EXPECT_EQ(VisitWith(before, keys::Enter + c.Keys + keys::Leave), 0);
    // Catches a script with keys to spare; one with too few is caught by the watchdog.
    EXPECT_EQ(VpcKeysWaiting(), 0u) << "the visit ended before its script did";
    EXPECT_EQ(RecordDifference(want, Player), "");
}

void PrintTo(const VisitCase& c, std::ostream* os) { *os << c.Name; }

// ---- Transcripts ---------------------------------------------------------------------------
namespace {
// Colour 10 is '0' and 14 is '$'. Black and values of 16 or more, as blinking text has, all become
// '?'.
char CodeFor(int colour) {
    static const char codes[16] = {'?', '1', '2', '3', '4', '5', '6', '7',
                                   '8', '9', '0', '!', '@', '#', '$', '%'};
    return colour >= 0 && colour < 16 ? codes[colour] : '?';
}
// The inverse for colours 1 to 15: '0' stands at index 9 and gives 10. Other characters, '?'
// included, give -1.
int ColourOfCode(char c) {
    const char* codes = "1234567890!@#$%";
    for (int i = 0; codes[i]; ++i) if (codes[i] == c) return i + 1;
    return -1;
}

// Builds canonical lines from printed characters and colour changes.
struct LineBuilder {
    // Starts with one empty line, so back() is valid from the first character on.
    std::vector<std::string> Lines{std::string()};
    int Colour = 7;
    int Shown = -1;   // colour of the last character on the current line, -1 none yet
    void Print(char c) {
        if (c == '\f') { Lines.back() += c; return; }
        // The code is written only when a character is printed in a new colour, so colour changes
        // with no text between them leave no trace.
        if (Colour != Shown) { Lines.back() += '`'; Lines.back() += CodeFor(Colour); Shown = Colour; }
        Lines.back() += c;
    }
    // Forgetting the shown colour makes the next line state its own, so lines can be compared one
    // by one.
    void EndLine() { Lines.emplace_back(); Shown = -1; }
};
}  // namespace

std::vector<std::string> CallerLines(const std::string& bytes) {
    LineBuilder b;
    int base = 7, bright = 0, blink = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t end = i + 2;
            while (end < bytes.size() && !std::isalpha((unsigned char)bytes[end])) ++end;
            std::string params = bytes.substr(i + 2, end - i - 2);
            // A sequence cut off by the end of the data has no letter; it becomes '?' and is shown
            // as unfinished text.
            char cmd = end < bytes.size() ? bytes[end] : '?';
            // A clear screen is the erase and the cursor home together; either alone is
            // shown as it stands.
            if (cmd == 'J' && params == "2" && bytes.compare(end + 1, 3, "\x1b[H") == 0) {
                b.Print('\f');
                end += 3;
            } else if (cmd == 'm') {
                size_t p = 0;
                // Runs at least once, so an empty list counts as 0 and resets. For "1;33", bright
                // is 8 and base is 6, which makes colour 14, written as `$.
                do {
                    size_t q = params.find(';', p);
                    int n = std::atoi(params.substr(p, q == std::string::npos ? std::string::npos : q - p).c_str());
                    if (n == 0) { base = 7; bright = 0; blink = 0; }
                    else if (n == 1) bright = 8;
                    else if (n == 5) blink = 16;
                    else if (n >= 30 && n <= 37) {
                        static const int pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};   // ANSI order to PC order
                        base = pc[n - 30];
                    }
                    p = q == std::string::npos ? q : q + 1;
                } while (p != std::string::npos);
                b.Colour = base + bright + blink;
            } else {
                // Appended directly and not printed, so a cursor command takes no colour code and
                // does not affect the next one.
                b.Lines.back() += "{ESC" + params + cmd + "}";
            }
            i = end;
        } else if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            // Only the pair ends a line; a lone CR or LF is kept as a character, so it shows up as
            // a difference.
            b.EndLine();
            ++i;
        } else {
            b.Print(c);
        }
    }
    return b.Lines;
}

std::vector<std::string> ExpectedLines(const std::string& coded) {
    LineBuilder b;
    for (size_t i = 0; i < coded.size(); ++i) {
        char c = coded[i];
        if (c == '`') {
            if (i + 1 < coded.size()) {
                // An unknown code leaves the colour as it was, but its character is still consumed
                // together with the backquote.
                int colour = ColourOfCode(coded[i + 1]);
                if (colour > 0) b.Colour = colour;
            }
            ++i;
        } else if (c == '\n') {
            b.EndLine();
        } else {
            b.Print(c);
        }
    }
    return b.Lines;
}

// Returns an empty string on a match, otherwise a description of the first difference.
std::string MatchTranscript(const std::string& expectedCoded, const std::string& bytes,
                            std::vector<std::vector<std::string>>* skipped) {
    std::vector<std::string> want = ExpectedLines(expectedCoded);
    std::vector<std::string> got = CallerLines(bytes);
    size_t g = 0;
    for (size_t w = 0; w < want.size(); ++w) {
        int n = 0;
        // A "{TEXT n}" line carries the colour code of whatever came before it.
        const char* line = want[w].c_str();
        if (line[0] == '`' && line[1]) line += 2;
        if (std::sscanf(line, "{TEXT %d}", &n) == 1) {
            std::vector<std::string> text;
            // "{TEXT 3}" takes the next three received lines unseen and hands them to skipped,
            // where the caller can check their shape.
            for (int k = 0; k < n && g < got.size(); ++k) text.push_back(got[g++]);
            if ((int)text.size() < n) return "the transcript ends inside a text of " + std::to_string(n) + " lines";
            if (skipped) skipped->push_back(text);
            continue;
        }
        if (g >= got.size())
            return "line " + std::to_string(w + 1) + ": want \"" + want[w] + "\", the transcript has ended";
        if (want[w] != got[g]) {
            std::string context;
            // Shows up to three lines before the difference; the test on g keeps the unsigned
            // subtraction from wrapping near the start.
            for (size_t k = g >= 3 ? g - 3 : 0; k < g; ++k) context += "    " + got[k] + "\n";
            return "line " + std::to_string(w + 1) + " (received line " + std::to_string(g + 1) + "):\n  want \"" +
                   want[w] + "\"\n  got  \"" + got[g] + "\"\n  after:\n" + context;
        }
        ++g;
    }
    if (g < got.size()) return "the transcript goes on after the expected end: \"" + got[g] + "\"";
    return "";
}

std::string TextShape(const std::vector<std::string>& text, size_t lines, bool firstGreen) {
    if (text.size() != lines) return std::to_string(text.size()) + " lines, want " + std::to_string(lines);
    if (firstGreen && text[0].compare(0, 2, "`2") != 0) return "first line not green: " + text[0];
    for (const std::string& line : text) {
        std::string visible;
        for (size_t i = 0; i < line.size(); ++i) {
            // A backquote and its code take no column on the screen, so both are left out of the
            // width, which must be 1 to 79.
            if (line[i] == '`') ++i; else visible += line[i];
        }
        if (visible.empty() || visible.size() >= 80) return "line of " + std::to_string(visible.size()) + ": " + line;
    }
    return "";
}

// ---- A remote caller ------------------------------------------------------------------------
void RemoteVisitTest::SetUp() {
    VisitTest::SetUp();
    // Comes after the base SetUp, which sets the door to local mode.
    OpenRemoteCall(CallDriver::Fossil);
    // Clears what the caller has received so far, so that the transcript starts with the visit.
    LineCallerTake();
}

int RemoteVisitTest::CallerVisit(const PlayerRecord& player, const std::string& keys) {
    Player = player;
    // The keys arrive over the serial line here, not from the local keyboard as in VisitWith.
    LineCallerSend(keys);
    Watchdog dog;
    return VpcRun([] { VisitSquare(); });
}

std::string RemoteVisitTest::Received() { return LineCallerReceived(); }
