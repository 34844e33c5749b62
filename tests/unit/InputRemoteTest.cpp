// The key wait and the line editor on a remote call: the caller plays through an
// in-memory line on COM1 with the internal UART driver, or a recording FOSSIL.
#include "tests/unit/InputSupport.h"
#include "pc/host/Lines.h"
#include "serial/Port.h"
#include "serial/Uart.h"

namespace {
class InputRemoteTest : public DoorCallTest {
protected:
    void SetUp() override {
        DoorCallTest::SetUp();
        OpenRemoteCall(CallDriver::Internal);
        LineCallerTake();
    }
    void TearDown() override {
        UartCloseAll();
        DoorState.LocalMode = true;
        DoorCallTest::TearDown();
    }
    static std::string Text(const Str& s) { return std::string(s.Data, s.Len); }
};
}  // namespace

TEST_F(InputRemoteTest, KeysFromEitherSideAndWhichSideTheyCameFrom) {
    LineCallerSend("a");
    uint8_t key = 0;
    DoorReadKey(key);
    EXPECT_EQ(key, 'a');
    EXPECT_TRUE(DoorState.LastKeyRemote);

    // A remote 0 is no key; the local key that follows is the sysop's.
    LineCallerSend(std::string(1, '\0'));
    OnIdle = [](int n) { if (n == 1) VpcTypeKeys("b"); };
    DoorReadKey(key);
    EXPECT_EQ(key, 'b');
    EXPECT_FALSE(DoorState.LastKeyRemote);
    EXPECT_EQ(LineCallerPending(), 0u);

    // Keys waiting on both sides at once: both are delivered, the caller's first.
    OnIdle = nullptr;
    LineCallerSend("c");
    for (int i = 0; i < 1000 && !PortCharReady(); ++i) DosDelay(1);
    ASSERT_TRUE(PortCharReady()) << "the caller's byte reached the port";
    VpcTypeKeys("d");
    DoorReadKey(key);
    EXPECT_EQ(key, 'c');
    EXPECT_TRUE(DoorState.LastKeyRemote);
    DoorReadKey(key);
    EXPECT_EQ(key, 'd');
    EXPECT_FALSE(DoorState.LastKeyRemote);
}

TEST_F(InputRemoteTest, CallerCtrlAAndCtrlNAreDiscarded) {
    LineCallerSend("\x01\x0e" "z");
    uint8_t key = 0;
    DoorReadKey(key);
    EXPECT_EQ(key, 'z');
}

TEST_F(InputRemoteTest, CarrierLossEndsTheWaitWithAnOrderlyStop) {
    ScrGotoXY(1, 3);
    OnIdle = [](int n) { if (n == 2) LineDropCarrier(); };
    int code = VpcRun([] { uint8_t k; DoorReadKey(k); ADD_FAILURE() << "got key " << (int)k; });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(IdleCounters.size(), 2u) << "the next poll found the carrier gone";
    EXPECT_EQ(Row(4), "Carrier Dropped, returning to BBS.");
    EXPECT_EQ(LineCallerTake(), "") << "the caller is sent nothing";
}

TEST_F(InputRemoteTest, TimeLimitNoticeReachesTheCaller) {
    DoorState.MinutesAllowed = 0;
    DoorState.TimeoutText = "**** TIMEOUT ****";
    EXPECT_EQ(VpcRun([] { uint8_t k; DoorReadKey(k); }), 0);
    EXPECT_EQ(LineCallerTake(), "(*** Time limit exceeded ***)\r\n\r\n");
}

TEST_F(InputRemoteTest, EjectMessageReachesTheCaller) {
    VpcTypeExtended(68);
    EXPECT_EQ(VpcRun([] { uint8_t k; DoorReadKey(k); }), 0);
    EXPECT_EQ(LineCallerTake(),
              "\r\n\r\n\x1b[1;37mThe SYSOP has terminated the game and is returning you to the BBS!");
}

TEST_F(InputRemoteTest, LineEditorEchoToTheCaller) {
    struct Case { std::string typed, line, echo; };
    const Case cases[] = {
        {"ab\bc\r", "ac", "ab\b \bc\r\n"},
        {"\b\bx\r", "x", "x\r\n"},            // backspace on an empty line sends nothing
        {"a\x1b\t\r", "a.\t", "a.\t\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LineCallerSend(c.typed);
        Str line;
        DoorReadLine(line);
        EXPECT_EQ(Text(line), c.line);
        EXPECT_EQ(LineCallerTake(), c.echo);
    }
}

TEST_F(InputRemoteTest, StackedCommandIsEchoedToTheCallerAsIfTyped) {
    LineCallerSend("look;north\r");
    Str line;
    DoorReadLine(line);
    EXPECT_EQ(Text(line), "look");
    EXPECT_EQ(LineCallerTake(), "look;north\r\n");
    DoorReadLine(line);
    EXPECT_EQ(Text(line), "north");
    EXPECT_EQ(LineCallerTake(), "north\r\n");
}

// Each poll asks the FOSSIL for the line status, so the status calls between two idle
// calls count the polls: 100 within a round, 101 across the refresh's reset.
TEST_F(InputRemoteTest, PollsPerRoundCountedThroughTheFossil) {
    UartCloseAll();
    VpcSetIntHandler(0x14, [](Registers& r) {
        if (r.AH == 0x04) r.AX = 0x1954;
        else if (r.AH == 0x03) r.AX = 0x2088;   // carrier, room to send, nothing received
    });
    FreshSerial();
    OpenCallerPort(CallDriver::Fossil, 1, 38400);
    OnIdle = [](int n) { if (n == 21) VpcTypeKeys("x"); };
    VpcClearIntLog();
    uint8_t key = 0;
    DoorReadKey(key);
    EXPECT_EQ(key, 'x');

    std::vector<int> between;
    int calls = 0;
    for (const IntCall& c : VpcIntLog()) {
        if (c.Vector == 0x14) ++calls;
        if (c.Vector == 0x28) { between.push_back(calls); calls = 0; }
    }
    ASSERT_EQ(between.size(), 21u);
    int perPoll = between[1] / 100;
    ASSERT_GT(perPoll, 0);
    EXPECT_EQ(between[0], 100 * perPoll);      // polls at counters 0..99, the idle on the last
    for (int i = 1; i < 21; ++i) {
        int polls = i % 10 == 0 ? 101 : 100;
        EXPECT_EQ(between[i], polls * perPoll) << "round " << i;
    }
}
