// The chat with a caller on the line: colour switches by side, and exactly what the
// caller's terminal is sent.
#include "tests/unit/InputSupport.h"
#include "pc/host/Lines.h"
#include "serial/Port.h"
#include "serial/Uart.h"

namespace {
class ChatRemoteTest : public DoorCallTest {
protected:
    void SetUp() override {
        DoorCallTest::SetUp();
        OpenRemoteCall(CallDriver::Internal);
        UpdateStatusLine();
        // Throws away what opening the call and drawing the status line sent, so that the tests
        // can compare the caller's bytes exactly.
        LineCallerTake();
    }
    void TearDown() override {
        UartCloseAll();
        DoorState.LocalMode = true;
        DoorCallTest::TearDown();
    }
    static std::string Goto(int row) { return "\x1b[" + std::to_string(row) + ";1f"; }
    static std::string ClearRowsSent(int first, int last) {
        std::string s;
        for (int r = first; r <= last; ++r) s += Goto(r) + "\x1b[K";
        return s;
    }
};
}  // namespace

TEST_F(ChatRemoteTest, EachSideTypesInItsOwnColour) {
    VpcTypeExtended(60);
    std::vector<std::function<void()>> steps = {
        [] { VpcTypeKeys("a"); },
        [] { LineCallerSend("bc"); },
        [] { VpcTypeKeys("d"); },
        [] { LineCallerSend("\x1b"); },
    };
    // n counts from 1, and each idle call takes one step. Feeding the keys singly fixes the order
    // in which the two sides type; after the last step the hook does nothing.
    OnIdle = [&](int n) {
        if (n <= (int)steps.size()) steps[(size_t)n - 1]();
    };
    uint8_t key = 0;
    DoorReadKey(key);
    // The read that opened the chat returns 3 once the chat is over, not the Escape that ended it.
    EXPECT_EQ(key, 3);

    // Bold is sent once, with the first cyan; the later changes name only the colour, because bold
    // stays on until the reset.
    std::string want = Goto(19) + "\x1b[30;43m" +
                       " The SYSOP wants to chat with you.       [ESC] to exit." + "\x1b[K" +
                       "\x1b[0m" + ClearRowsSent(20, 24) + Goto(20) + "\xAF" +
                       "\x1b[1;36m" + "a" +          // the sysop: light cyan
                       "\x1b[33m" + "bc" +           // the caller: yellow, one change for two keys
                       "\x1b[36m" + "d" +
                       "\x1b[33m" + "\x1b" +         // Escape is echoed before the area is cleared
                       "\x1b[0m" + ClearRowsSent(19, 24);
    EXPECT_EQ(LineCallerTake(), want);
    // Cleared on the way out, in grey on black.
    EXPECT_EQ(Row(20), "");
    EXPECT_EQ(VpcAttrAt(2, 20), 0x07);
}

TEST_F(ChatRemoteTest, LocalScreenShowsBothColoursWhileChatting) {
    VpcTypeExtended(60);
    std::vector<std::function<void()>> steps = {
        [] { VpcTypeKeys("a"); },
        [] { LineCallerSend("b"); },
        [] {
            // The literal is split because "a" and "b" are hex digits and would be read as part of
            // \xAF. The mark takes column 1, so the sysop's letter is in column 2 and the caller's
            // in column 3.
            EXPECT_EQ(Row(20), "\xAF" "ab");
            EXPECT_EQ(VpcAttrAt(2, 20), 0x0B);
            EXPECT_EQ(VpcAttrAt(3, 20), 0x0E);
            LineCallerSend("\x1b");
        },
    };
    OnIdle = [&](int n) { if (n <= (int)steps.size()) steps[(size_t)n - 1](); };
    uint8_t key = 0;
    DoorReadKey(key);
    EXPECT_EQ(key, 3);
}

TEST_F(ChatRemoteTest, CarrierLossInsideTheChatEndsTheCall) {
    VpcTypeExtended(60);
    OnIdle = [](int n) { if (n == 1) LineDropCarrier(); };
    // The failure line is reached only if DoorReadKey returns; the lost carrier has to end the
    // program inside that call.
    int code = VpcRun([] { uint8_t k; DoorReadKey(k); ADD_FAILURE() << "got key " << (int)k; });
    EXPECT_EQ(code, 0);
    // Still set, because the program ended from within the chat and never came to its normal way
    // out.
    EXPECT_TRUE(DoorState.InChat);
    EXPECT_NE(VpcScreenText().find("Carrier Dropped, returning to BBS."), std::string::npos);
}
