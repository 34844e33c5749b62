// The key wait, the time account, the status line and the sysop's keys on a local
// call, with the fake clock and the idle call counted.
#include "tests/unit/doorkit/InputSupport.h"
#include "pc/Dos.h"

namespace {
// Set by NoteExitStep when the program's exit step runs. It outlives a test, so a test that checks
// it clears it first.
bool gExitStepRan = false;
void NoteExitStep() { gExitStepRan = true; }

std::string Repeat(char c, int n) { return std::string((size_t)n, c); }
}  // namespace

// The fixture gives a local 30-minute call begun at 10:00:00. The fake clock stands still unless a
// test moves it, mostly from OnIdle, so the times expected below are exact.
class InputTest : public DoorCallTest {};

// ---- The poll loop ---------------------------------------------------------------

TEST_F(InputTest, StatusOnRefreshesEvery1001PollsAndIdlesOnKeylessHundreds) {
    std::vector<std::string> shown;
    // The status time is recorded before the clock moves, so shown[n-1] is what the row held when
    // idle call n began. With one second per idle call, ten idle calls between refreshes show up
    // as a ten-second step. The key typed in call 25 is what lets DoorReadKey return.
    OnIdle = [&](int n) {
        shown.push_back(StatusTime());
        VpcAdvanceClock(1000);
        if (n == 25) VpcTypeKeys("x");
    };
    int64_t slept = VpcDelayedMs();
    uint8_t key = 0;
    DoorReadKey(key);
    EXPECT_EQ(key, 'x');

    std::vector<int16_t> counters;
    // Ten idle calls make one round: i = 9 gives 999, and i = 10 gives 99 again because the
    // refresh has started the counter over.
    for (int i = 0; i < 25; ++i) counters.push_back((int16_t)(99 + 100 * (i % 10)));
    EXPECT_EQ(IdleCounters, counters);
    // One refresh at the first poll, then one per 1001 polls (ten idle calls).
    for (int i = 0; i < 25; ++i) {
        const char* want = i < 10 ? "30:00" : i < 20 ? "29:50" : "29:40";
        EXPECT_EQ(shown[i], want) << "at idle call " << i + 1;
    }
    EXPECT_EQ(VpcDelayedMs(), slept) << "the key wait must not sleep";
}

TEST_F(InputTest, StatusOffCounterWrapsAndTimeIsNeverEnforced) {
    // With the status line off there is no refresh, so nothing restarts the counter and nothing
    // notices that zero minutes are allowed.
    DoorState.StatusLineEnabled = false;
    DoorState.MinutesAllowed = 0;
    // 327 idle calls come before the counter wraps (99 to 32699) and three after it (99, 199,
    // 299), so the key is typed in call 330.
    OnIdle = [](int n) { if (n == 330) VpcTypeKeys("x"); };
    uint8_t key = 0;
    DoorReadKey(key);
    EXPECT_EQ(key, 'x');

    std::vector<int16_t> counters;
    // The loop variable is an int so that it can pass 32767 and end the loop; an int16_t could
    // not.
    for (int c = 99; c <= 32767; c += 100) counters.push_back((int16_t)c);
    // 32767 wraps to -32768; no idle call while the counter is negative.
    counters.push_back(99);
    counters.push_back(199);
    counters.push_back(299);
    EXPECT_EQ(IdleCounters, counters);
    EXPECT_EQ(Row(25), "");
}

TEST_F(InputTest, KeyWaitStartsItsCounterAfresh) {
    // Had the wait counted on from 500, the first idle call would not find 99 in the counter.
    DoorState.PollCounter = 500;
    OnIdle = [](int) { VpcTypeKeys("y"); };
    uint8_t key = 0;
    DoorReadKey(key);
    EXPECT_EQ(key, 'y');
    ASSERT_EQ(IdleCounters.size(), 1u);
    EXPECT_EQ(IdleCounters[0], 99);
}

TEST_F(InputTest, CtrlAAndCtrlNAreNeverDelivered) {
    // One DoorReadKey call must take all four keys: the three control keys are swallowed inside
    // the wait and only the k comes back, which leaves the queue empty.
    VpcTypeKeys("\x01\x0e\x01k");
    uint8_t key = 0;
    DoorReadKey(key);
    EXPECT_EQ(key, 'k');
    EXPECT_EQ(VpcKeysWaiting(), 0u);
    EXPECT_FALSE(DoorState.LastKeyRemote);
}

// ---- Time limit ---------------------------------------------------------------------

TEST_F(InputTest, NoMinutesEndsTheCallAtTheFirstKeyWait) {
    // In these cases TimeoutText only decides whether there is a notice: when it is set, row 1
    // shows the fixed time-limit wording and not the configured text, and when it is empty the
    // rows stay blank.
    struct Case { const char* timeout; std::vector<std::string> rows; };
    const Case cases[] = {
        {"**** TIMEOUT ****", {"(*** Time limit exceeded ***)", "", ""}},
        {"", {"", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        Fresh();
        DoorState.MinutesAllowed = 0;
        DoorState.TimeoutText = c.timeout;
        gExitStepRan = false;
        DosSetExitStep(NoteExitStep);
        // A key is already waiting, yet the time check comes first: the call ends without
        // delivering it.
        VpcTypeKeys("k");
        int code = VpcRun([] { uint8_t k; DoorReadKey(k); ADD_FAILURE() << "got key " << (int)k; });
        EXPECT_EQ(code, 0);
        EXPECT_TRUE(gExitStepRan);
        for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(y + 1), c.rows[y]) << "row " << y + 1;
        // The notice stays in the window; the status row keeps the name.
        EXPECT_EQ(Row(25).substr(0, 9), "SETH ABLE");
        EXPECT_EQ(ScrWhereY(), c.timeout[0] ? 3 : 2);
    }
}

TEST_F(InputTest, CallEndsAtTheRefreshThatFindsTheLastMinuteUsed) {
    DoorState.MinutesAllowed = 2;
    std::vector<std::string> shown;
    // Ten seconds per idle call use up the 120 seconds after 12 calls, but time is only checked at
    // a refresh, so the wait runs on to the one after call 20.
    OnIdle = [&](int) { shown.push_back(StatusTime()); VpcAdvanceClock(10000); };
    int code = VpcRun([] { uint8_t k; DoorReadKey(k); });
    EXPECT_EQ(code, 0);
    // Refreshes at 0 s, 100 s (20 s left) and 200 s (time up).
    ASSERT_EQ(shown.size(), 20u);
    EXPECT_EQ(shown[0], "2:00");
    EXPECT_EQ(shown[10], "0:20");
}

TEST_F(InputTest, F7TwiceShowsTenMoreMinutesAtTheNextRefresh) {
    VpcTypeExtended(65);
    VpcTypeExtended(65);
    std::vector<std::string> shown;
    // The clock does not move here, so any change in the time shown comes from the F7 presses. The
    // second refresh falls between idle calls 10 and 11, so call 11 is the first to see 40:00.
    OnIdle = [&](int n) { shown.push_back(StatusTime()); if (n == 11) VpcTypeKeys("x"); };
    uint8_t key = 0;
    DoorReadKey(key);
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(DoorState.TimeAdjustment, 10);
    ASSERT_EQ(shown.size(), 11u);
    EXPECT_EQ(shown[0], "35:00");   // the first refresh came between the two presses
    EXPECT_EQ(shown[10], "40:00");
    EXPECT_EQ(MinutesLeft(), 40);
}

TEST_F(InputTest, FunctionKeysWithoutADeliveredKey) {
    struct Case { uint8_t scan; int16_t adjustment; };
    const Case cases[] = {
        {65, 5}, {66, -5},                              // F7, F8
        {61, 0}, {62, 0}, {63, 0}, {64, 0}, {67, 0},    // F3..F6, F9
        {72, 0}, {133, 0}, {1, 0},                      // cursor up, F11, Alt-Esc
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((int)c.scan);
        // The cases share one call without Fresh, so the adjustment left by the previous key has
        // to be cleared.
        DoorState.TimeAdjustment = 0;
        VpcTypeExtended(c.scan);
        // The function key is used up inside the wait, so an ordinary key must follow for
        // DoorReadKey to return.
        VpcTypeKeys("k");
        uint8_t key = 0;
        DoorReadKey(key);
        EXPECT_EQ(key, 'k');
        EXPECT_EQ(DoorState.TimeAdjustment, c.adjustment);
    }
}

TEST_F(InputTest, F10EjectsTheCallerAndEndsWithZero) {
    gExitStepRan = false;
    DosSetExitStep(NoteExitStep);
    // From row 5 the message lands on row 7, with row 6 left blank above it.
    ScrGotoXY(1, 5);
    VpcTypeExtended(68);
    int64_t slept = VpcDelayedMs();
    int code = VpcRun([] { uint8_t k; DoorReadKey(k); ADD_FAILURE() << "got key " << (int)k; });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(gExitStepRan);
    EXPECT_EQ(Row(7), "The SYSOP has terminated the game and is returning you to the BBS!");
    EXPECT_EQ(VpcAttrAt(1, 7), 0x0F);
    EXPECT_EQ(VpcDelayedMs() - slept, 500);
    EXPECT_EQ(IdleCounters.size(), 2u) << "one idle call before and one after the pause";
}

// ---- Clock and time account ------------------------------------------------------------

TEST(InputElapsedTimeTest, HoursMinutesSeconds) {
    // The columns are the time now, the start time and the elapsed time expected. An earlier hour
    // is taken as the next day: 9:00 against a 10:00 start is 9 + 24 - 10 = 23 hours.
    struct Case { int nh, nm, ns, sh, sm, ss, h, m, s; };
    const Case cases[] = {
        {11, 1, 15, 10, 0, 0, 1, 1, 15},
        {10, 0, 0, 10, 0, 0, 0, 0, 0},
        {0, 0, 0, 23, 50, 0, 0, 10, 0},      // across midnight
        {1, 2, 3, 23, 59, 59, 1, 2, 4},
        {9, 0, 0, 10, 0, 0, 23, 0, 0},       // an hour earlier reads as the next day
        {10, 10, 0, 10, 30, 0, 0, 0, 0},     // set back within the start's hour
    };
    for (const Case& c : cases) {
        // Starting from 99 makes an output that ElapsedTime leaves unwritten fail the comparison,
        // even where zero is expected.
        uint16_t h = 99, m = 99, s = 99;
        ElapsedTime((uint16_t)c.nh, (uint16_t)c.nm, (uint16_t)c.ns,
                    (uint16_t)c.sh, (uint16_t)c.sm, (uint16_t)c.ss, h, m, s);
        EXPECT_EQ(h, c.h) << c.nh << ":" << c.nm << ":" << c.ns;
        EXPECT_EQ(m, c.m) << c.nh << ":" << c.nm << ":" << c.ns;
        EXPECT_EQ(s, c.s) << c.nh << ":" << c.nm << ":" << c.ns;
    }
}

TEST_F(InputTest, CallAcrossMidnight) {
    StartCallAt(23, 50, 0);
    // The date moves on as well as the time. Ten minutes have passed since 23:50, which leaves 20
    // of the 30.
    VpcSetClock(2026, 12, 23, 0, 0, 0);
    EXPECT_EQ(MinutesLeft(), 20);
    UpdateStatusLine();
    EXPECT_EQ(StatusTime(), "20:00");
    // 29 minutes and 1 second are used. MinutesLeft takes off only the 29 whole minutes and gives
    // 1, while the status line counts seconds and shows 0:59.
    VpcSetClock(2026, 12, 23, 0, 19, 1);
    EXPECT_EQ(MinutesLeft(), 1);
    UpdateStatusLine();
    EXPECT_EQ(StatusTime(), "0:59");
    // This brings the call to exactly 30:00 used, and a refresh with nothing left ends the program
    // with code 0.
    VpcAdvanceClock(59 * 1000);
    EXPECT_EQ(VpcRun([] { UpdateStatusLine(); ADD_FAILURE() << "the last minute was used"; }), 0);
}

TEST_F(InputTest, ClockSetBackGainsOnlyTheStep) {
    struct Case { int h, m, s; int16_t left; const char* shown; };
    // The call began at 10:00:00 and had run 20 minutes when the clock moved.
    const Case cases[] = {
        {10, 10, 0, 20, "20:00"},    // back ten minutes, still after the start
        {9, 50, 0, 30, "30:00"},     // back to before the start: counts from zero
        {9, 0, 0, 30, "30:00"},      // an hour before the start
        {3, 0, 0, 30, "30:00"},
    };
    // Read as the next day, 9:00 would be 23 hours into the call and would end it at once. The
    // account must give the full 30 minutes instead, while a step back to 10:10, still after the
    // start, counts as ten minutes used.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Fresh();
        VpcSetClock(2026, 12, 22, 10, 20, 0);
        EXPECT_EQ(MinutesLeft(), 10);
        VpcSetClock(2026, 12, 22, c.h, c.m, c.s);
        EXPECT_EQ(MinutesLeft(), c.left);
        UpdateStatusLine();   // ends the program (and the test) if time were up
        EXPECT_EQ(StatusTime(), c.shown);
        EXPECT_EQ(Row(1), "") << "no time-limit notice";
    }
}

TEST_F(InputTest, ClockBackThenPastTheStartCountsOnFromThere) {
    VpcSetClock(2026, 12, 22, 10, 20, 0);
    EXPECT_EQ(MinutesLeft(), 10);
    VpcSetClock(2026, 12, 22, 9, 55, 0);          // 25 minutes back
    // The account is not read while the clock is before the start. At 10:10 it counts from 10:00
    // again, so the 20 minutes seen earlier are not added on top.
    VpcAdvanceClock(15 * 60 * 1000);              // 10:10: ten minutes into the call again
    EXPECT_EQ(MinutesLeft(), 20);
}

// ---- Inactivity time-out ---------------------------------------------------------------------

// Each idle call lets 10 s go by. The caller's key at 40 s starts the count again; the
// call ends a minute of silence later, in order, with the reason on the local screen.
TEST_F(InputTest, InactivityEndsTheCallAMinuteAfterTheLastKey) {
    struct Case { const char* what; int jumpAtIdle; int jumpSeconds; bool status; };
    const Case cases[] = {
        {"the clock runs on", 0, 0, true},
        {"the status line (and its poll count) off", 0, 0, false},
        {"the clock is set back five hours meanwhile: the step counts nothing", 6, -5 * 3600, true},
        {"the clock passes midnight meanwhile", 6, 13 * 3600 + 58 * 60 + 30, true},   // 10:01 to 23:59:30
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        DoorState.InactivityMinutes = 1;
        DoorState.MinutesAllowed = 1440;
        DoorState.StatusLineEnabled = c.status;
        gExitStepRan = false;
        DosSetExitStep(NoteExitStep);
        static int64_t sinceKey;
        static uint8_t first;
        sinceKey = -1;
        first = 0;
        OnIdle = [&c](int n) {
            VpcAdvanceClock(10000);
            if (sinceKey >= 0) sinceKey += 10000;
            if (n == 4) { VpcTypeKeys("k"); sinceKey = 0; }
            if (n == c.jumpAtIdle) VpcAdvanceClock((int64_t)c.jumpSeconds * 1000);
        };
        int code = VpcRun([] {
            uint8_t k;
            DoorReadKey(first);
            DoorReadKey(k);
            ADD_FAILURE() << "got key " << (int)k;
        });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(first, 'k');
        EXPECT_TRUE(gExitStepRan);
        EXPECT_GE(sinceKey, 60000);
        EXPECT_LE(sinceKey, 70000);
        EXPECT_EQ(Row(2), "User Inactivity Timeout, returning to BBS.");
    }
}

// Not set, the caller may stay silent for hours (here three, with the status line and
// so the time limit off too) and the key wait still takes the next key.
TEST_F(InputTest, NoInactivityTimeOutUnlessSet) {
    DoorState.StatusLineEnabled = false;
    OnIdle = [](int n) {
        VpcAdvanceClock(10000);
        if (n == 3 * 360) VpcTypeKeys("k");
    };
    uint8_t k = 0;
    DoorReadKey(k);
    EXPECT_EQ(k, 'k');
    EXPECT_EQ(Row(2), "");
}

// ---- Status line and help line ------------------------------------------------------------

TEST_F(InputTest, StatusLineColumnsColoursAndWhatItRestores) {
    DoorState.LocalForeground = 3;
    // The screen attribute and the kit's own colour are set to agree. Drawing the status line
    // changes colours, and the checks below want both back as they were.
    ScrSetAttr(0x03);
    ScrGotoXY(5, 7);
    VpcAdvanceClock(75 * 1000);
    UpdateStatusLine();

    std::string row = VpcScreenRow(25);
    EXPECT_EQ(row.substr(0, 10), "SETH ABLE ");
    // "Korvel Square - Node 2" is 22 characters: column 40 - 11.
    EXPECT_EQ(row.substr(27, 24), " Korvel Square - Node 2 ");
    EXPECT_EQ(row.substr(73), "28:45  ");
    // 0x1E is background 1 and foreground 14, the status colours set by Fresh.
    for (int x : {1, 29, 74, 80}) EXPECT_EQ(VpcAttrAt(x, 25), 0x1E) << "column " << x;
    EXPECT_EQ(ScrWhereX(), 5);
    EXPECT_EQ(ScrWhereY(), 7);
    EXPECT_EQ(ScrWindowHeight(), 24);
    EXPECT_EQ(ScrGetAttr(), 0x03);
    EXPECT_EQ(DoorState.LocalForeground, 3);
    EXPECT_EQ(DoorState.LocalBackground, 0);
    EXPECT_FALSE(DoorState.StatusRedrawNeeded);
    // On a PC text screen, bit 0x20 of the cursor's start line hides the cursor.
    EXPECT_EQ(VpcCursorShapeStart() & 0x20, 0) << "cursor shown again";
}

TEST_F(InputTest, TimeLeftIsMinutesAndTwoDigitSeconds) {
    struct Case { int16_t granted; int used; const char* shown; };
    const Case cases[] = {
        {30, 0, "30:00"}, {30, 75, "28:45"}, {30, 55, "29:05"}, {2, 119, "0:01"},
        {1440, 0, "1440:00"},   // reaches column 80
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Fresh();
        DoorState.MinutesAllowed = c.granted;
        // Text on row 1 shows up a scroll: 1440:00 fills columns 74 to 80, and writing the last
        // cell of the bottom row can push the screen up.
        ScrGotoXY(1, 1);
        LocalWrite("top");
        VpcAdvanceClock(c.used * 1000);
        UpdateStatusLine();
        EXPECT_EQ(StatusTime(), c.shown);
        EXPECT_EQ(Row(1), "top") << "the screen must not scroll";
    }
}

TEST_F(InputTest, LongNameAndTitleStayOnTheStatusRow) {
    // The parts are drawn in the order name, title, time, each over the one before. The title
    // starts at column 5, so only four letters of the name remain visible.
    DoorState.UserFirstName = Repeat('F', 30).c_str();
    DoorState.UserLastName = Repeat('L', 30).c_str();
    DoorState.ProgramTitle = Repeat('T', 60).c_str();
    DoorState.NodeNumber = 255;
    ScrGotoXY(1, 24);
    LocalWrite("bottom");
    UpdateStatusLine();
    // Title "T...T - Node 255" (71 characters) at column 40 - 35; the time, cleared
    // and written from column 74, covers its last two characters.
    std::string row = VpcScreenRow(25);
    EXPECT_EQ(row.substr(0, 4), "FFFF");
    EXPECT_EQ(row.substr(4, 3), "TTT");
    EXPECT_EQ(row.substr(64, 9), " - Node 2");
    EXPECT_EQ(row.substr(73, 5), "30:00");
    EXPECT_EQ(Row(24), "bottom");
}

TEST_F(InputTest, HelpLineTogglesAndRefreshesKeepIt) {
    const std::string help =
        " F1=Help Toggel \xB3 F2=Chat \xB3 F7=+5Min \xB3 F8=-5Min \xB3 F10=Eject \xB3";
    ASSERT_EQ(help.size(), 61u);
    UpdateStatusLine();
    ToggleHelpLine();
    EXPECT_TRUE(DoorState.HelpLineShown);
    EXPECT_EQ(VpcScreenRow(25).substr(0, 61), help);
    EXPECT_EQ(StatusTime(), "") << "the toggle clears the whole row";
    // An ordinary refresh rewrites only the time from column 74, so the help text to its left must
    // survive.
    VpcAdvanceClock(60 * 1000);
    UpdateStatusLine();
    EXPECT_EQ(VpcScreenRow(25).substr(0, 61), help);
    EXPECT_EQ(StatusTime(), "29:00");
    // Column 17 holds the first dividing bar, after the 16 characters of the F1 entry.
    EXPECT_EQ(VpcAttrAt(17, 25), 0x1E);

    ToggleHelpLine();   // shows it again and asks for a full redraw
    EXPECT_FALSE(DoorState.HelpLineShown);
    EXPECT_TRUE(DoorState.StatusRedrawNeeded);
    EXPECT_EQ(VpcScreenRow(25).substr(0, 61), help);
    UpdateStatusLine();
    EXPECT_EQ(VpcScreenRow(25).substr(0, 10), "SETH ABLE ");
    EXPECT_EQ(StatusTime(), "29:00");
}

TEST_F(InputTest, F1InTheKeyWaitShowsTheHelpLine) {
    // A full redraw still pending at this point would paint the caller's name over the help line.
    // F1 is then handled before the wait's first refresh, which puts the time back on the row that
    // the toggle cleared.
    UpdateStatusLine();   // the call's first refresh has been made
    VpcTypeExtended(59);
    VpcTypeKeys("k");
    uint8_t key = 0;
    DoorReadKey(key);
    EXPECT_EQ(key, 'k');
    EXPECT_EQ(VpcScreenRow(25).substr(0, 8), " F1=Help");
    EXPECT_EQ(StatusTime(), "30:00");
}

// ---- The line editor ----------------------------------------------------------------------------

TEST_F(InputTest, ReadLineFilterAndBackspace) {
    // Backspace on an empty line does nothing, tab is kept, and Ctrl-A and Ctrl-N vanish. Other
    // control characters, and codes from 0x7F up in these cases, become a dot in both line and
    // echo. Line feed is one of them; only carriage return ends the line.
    struct Case { std::string typed, line, echo; };
    const Case cases[] = {
        {"abc\r", "abc", "abc"},
        {"ab\bc\r", "ac", "ac"},
        {"\b\bx\r", "x", "x"},
        {"ab\b\b\bc\r", "c", "c"},
        {"a\x1b" "b\r", "a.b", "a.b"},
        {"a\tb\r", "a\tb", "a\tb"},
        {"\x7f\xc8\x05\x1f\n\r", ".....", "....."},
        {"a\x01\x0e" "b\r", "ab", "ab"},
        {" ~\r", " ~", " ~"},
        {"\r", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Fresh();
        VpcTypeKeys(c.typed);
        // The old content must be gone after the read, even when only Enter is typed.
        Str line("junk");
        DoorReadLine(line);
        EXPECT_EQ(std::string(line.Data, line.Len), c.line);
        EXPECT_EQ(Row(1), c.echo);
        EXPECT_EQ(ScrWhereX(), 1);
        EXPECT_EQ(ScrWhereY(), 2);
    }
}

TEST_F(InputTest, ReadLineKeepsAtMost255Characters) {
    VpcTypeKeys(Repeat('a', 255) + Repeat('b', 45) + "\r");
    Str line;
    DoorReadLine(line);
    // The 45 b's past the limit are dropped from the line but still echoed. At 80 columns the
    // first 240 characters fill rows 1 to 3, which leaves 255 - 240 = 15 a's and the b's on row 4.
    EXPECT_EQ(std::string(line.Data, line.Len), Repeat('a', 255));
    // Every one of the 300 characters was echoed.
    EXPECT_EQ(Row(4), Repeat('a', 15) + Repeat('b', 45));
}

TEST_F(InputTest, CommandStacking) {
    // The first read returns the text up to the first semicolon, and later reads take the rest
    // piece by piece. An empty piece between two semicolons is a read of its own, but nothing
    // after a final semicolon is not.
    struct Case { bool stacking; std::string typed; std::vector<std::string> reads; };
    const Case cases[] = {
        {true, "look;east;north\r", {"look", "east", "north"}},
        {false, "look;north\r", {"look;north"}},
        {true, ";east\r", {"", "east"}},
        {true, "look;\r", {"look"}},
        {true, "a;;b\r", {"a", "", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Fresh();
        DoorState.CommandStacking = c.stacking;
        // The extra z and Enter stay in the queue while stacked commands are served, so a count of
        // 2 shows that no key was taken. Once the stack is empty, the next read goes back to the
        // keyboard and gets the z.
        VpcTypeKeys(c.typed + "z\r");
        for (size_t i = 0; i < c.reads.size(); ++i) {
            Str line;
            DoorReadLine(line);
            EXPECT_EQ(std::string(line.Data, line.Len), c.reads[i]) << "read " << i + 1;
            if (i > 0) {
                EXPECT_EQ(VpcKeysWaiting(), 2u) << "a stacked command needs no keys";
                EXPECT_EQ(Row((int)i + 1), c.reads[i]) << "echoed as if typed";
            }
        }
        EXPECT_TRUE(DoorState.StackedCommands.Empty());
        Str next;
        DoorReadLine(next);
        EXPECT_EQ(next, "z");
    }
}

// The semicolon itself is dropped. A text such as "x;" leaves an empty rest, the same as nothing
// stacked, which is why "look;" above gives a single read.
TEST(InputNextStackedCommandTest, TakesUpToTheFirstSemicolon) {
    struct Case { const char* stacked; const char* line; const char* rest; };
    const Case cases[] = {
        {"", "", ""}, {"east", "east", ""}, {"east;north", "east", "north"},
        {"a;b;c", "a", "b;c"}, {";x", "", "x"}, {"x;", "x", ""},
    };
    for (const Case& c : cases) {
        DoorState.StackedCommands = c.stacked;
        Str line("junk");
        NextStackedCommand(line);
        EXPECT_EQ(line, c.line) << c.stacked;
        EXPECT_EQ(DoorState.StackedCommands, c.rest) << c.stacked;
    }
}

TEST_F(InputTest, RefreshKeepsAColourTheLocalAnsiTextSet) {
    DoorState.AnsiLocalOutput = true;
    DoorWrite("\x1b[1;31mred ");
    UpdateStatusLine();
    DoorWrite("still");
    EXPECT_EQ(Row(1), "red still");
    // Column 5 is the first letter written after the refresh. Bold with ANSI red is PC attribute
    // 0x0C, so the refresh must put back the screen's attribute and not the kit's foreground 7.
    EXPECT_EQ(VpcAttrAt(5, 1), 0x0C);
    EXPECT_EQ(DoorState.LocalForeground, 7) << "the interpreter leaves the kit's colours alone";
}

// The key wait with the host's own idle call, the fake clock moved by each call's
// wait: the program wakes once a second, and where the local screen is shown (here a
// screen dump) the status line drawn between two wakes shows the time left at the new
// second.
int HostIdleWaitMs();
void HostInstallDefaultInts();

TEST_F(InputTest, HostIdleWakesOncePerSecondAndTheStatusLineKeepsTheSecond) {
    VpcSetSetting("screen_dump", Dir() + "/screen.dmp");
    IntHandler counting = VpcGetIntHandler(0x28);
    HostInstallDefaultInts();
    IntHandler host = VpcGetIntHandler(0x28);
    VpcAdvanceClock(500);
    std::vector<std::string> shown, want;
    int wakes = 0;
    VpcSetIntHandler(0x28, [&](Registers& r) {
        int wait = HostIdleWaitMs();
        if (wait > 0 && wakes > 0) {
            DosTime t = DosGetTime();
            int left = 1800 - ((t.Hour - 10) * 3600 + t.Minute * 60 + t.Second);
            char s[16];
            snprintf(s, sizeof s, "%d:%02d", left / 60, left % 60);
            want.push_back(s);
            shown.push_back(StatusTime());
        }
        counting(r);
        host(r);
        VpcAdvanceClock(wait);
        if (wait > 0 && ++wakes == 25) VpcTypeKeys("x");
    });
    uint8_t key = 0;
    DoorReadKey(key);
    EXPECT_EQ(key, 'x');
    EXPECT_EQ(shown, want);
    EXPECT_EQ(shown.size(), 24u);
    // 25 wakes, one at each of the seconds 1 to 25, ten idle calls apart; the nine
    // between two wakes slept not at all.
    DosTime t = DosGetTime();
    EXPECT_EQ(t.Second, 25);
    EXPECT_EQ(IdleCounters.size(), 241u);
    VpcSetSetting("screen_dump", "");
}

// Headless, nobody sees the status line: every idle call of the key wait sleeps to
// the next second (a hundred polls a second, not a thousand), and the time limit is
// still enforced, at the refresh ten idle calls on: within ten seconds.
TEST_F(InputTest, HeadlessHostIdleSleepsAtEveryCallAndStillEndsForTime) {
    DoorState.MinutesAllowed = 1;
    DoorState.TimeoutText = "**** TIMEOUT ****";
    IntHandler counting = VpcGetIntHandler(0x28);
    HostInstallDefaultInts();
    IntHandler host = VpcGetIntHandler(0x28);
    VpcAdvanceClock(500);
    std::vector<int> waits;
    VpcSetIntHandler(0x28, [&](Registers& r) {
        int wait = HostIdleWaitMs();
        waits.push_back(wait);
        counting(r);
        host(r);
        VpcAdvanceClock(wait);
    });
    int code = VpcRun([] { uint8_t k; DoorReadKey(k); ADD_FAILURE() << "got key " << (int)k; });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Row(1), "(*** Time limit exceeded ***)");
    DosTime t = DosGetTime();
    int second = t.Minute * 60 + t.Second;
    EXPECT_GE(second, 60);
    EXPECT_LE(second, 71) << "the time limit went unwatched";
    ASSERT_FALSE(waits.empty());
    for (size_t i = 1; i < waits.size(); ++i) EXPECT_EQ(waits[i], 1000) << "idle call " << i + 1;
    EXPECT_EQ(waits.size(), (size_t)second) << "one idle call a second";
}
