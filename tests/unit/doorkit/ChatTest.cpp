// The sysop's chat on a local call: F2 in a key wait, keys typed at the local
// keyboard, the chat area checked against the screen buffer.
#include "tests/unit/doorkit/InputSupport.h"

namespace {
const std::string Prompt = "\xAF";
const std::string Header = " The SYSOP wants to chat with you.       [ESC] to exit.";
std::string Repeat(char c, int n) { return std::string((size_t)n, c); }
}  // namespace

class ChatTest : public DoorCallTest {
protected:
    void SetUp() override {
        DoorCallTest::SetUp();
        UpdateStatusLine();
        ScrGotoXY(1, 18);
        LocalWrite("above the chat");
        ScrGotoXY(1, 10);
    }
    // Opens the chat with F2 and types keys; each further step runs when the chat
    // waits for keys again (and may type more). Returns the key the reader got.
    uint8_t Chat(const std::string& keys, std::vector<std::function<void()>> steps) {
        VpcTypeExtended(60);
        VpcTypeKeys(keys);
        OnIdle = [steps](int n) {
            if (n <= (int)steps.size()) steps[(size_t)n - 1]();
            else if (VpcKeysWaiting() == 0) VpcTypeKeys("\x1b");
        };
        uint8_t key = 0;
        DoorReadKey(key);
        return key;
    }
};

TEST_F(ChatTest, HeaderPromptSysopColourAndEscapeClearsTheArea) {
    uint8_t key = Chat("hi", {[] {
        EXPECT_TRUE(DoorState.InChat);
        EXPECT_EQ(Row(19), Header);
        EXPECT_EQ(VpcAttrAt(1, 19), 0x60);
        EXPECT_EQ(VpcAttrAt(80, 19), 0x60) << "the header colour fills the row";
        EXPECT_EQ(Row(20), Prompt + "hi");
        EXPECT_EQ(VpcAttrAt(1, 20), 0x07);
        EXPECT_EQ(VpcAttrAt(2, 20), 0x0B);
        EXPECT_EQ(VpcAttrAt(3, 20), 0x0B);
        VpcTypeKeys("\x1b");
    }});
    EXPECT_EQ(key, 3);
    EXPECT_FALSE(DoorState.InChat);
    for (int y = 19; y <= 24; ++y) {
        EXPECT_EQ(Row(y), "") << "row " << y;
        EXPECT_EQ(VpcAttrAt(1, y), 0x07) << "row " << y;
    }
    EXPECT_EQ(Row(18), "above the chat");
    EXPECT_EQ(Row(25).substr(0, 9), "SETH ABLE");
    EXPECT_EQ(DoorState.CurrentForeground, 7);
    EXPECT_EQ(DoorState.CurrentBackground, 0);
}

TEST_F(ChatTest, LineWithoutSpaceBreaksPastColumn75) {
    Chat(Repeat('a', 74) + "b", {[] {
        EXPECT_EQ(Row(20), Prompt + Repeat('a', 74));
        EXPECT_EQ(Row(21), "b");
    }});
}

TEST_F(ChatTest, UnfinishedWordMovesToTheNextLine) {
    Chat(Repeat('a', 60) + " bcdefghijklmn", {[] {
        EXPECT_EQ(Row(20), Prompt + Repeat('a', 60));
        EXPECT_EQ(Row(21), "bcdefghijklmn");
        EXPECT_EQ(ScrWhereX(), 14);
        EXPECT_EQ(ScrWhereY(), 21);
        // The moved word leaves no space on its line: the next overflow breaks
        // the line where it is instead of erasing back to the old column.
        VpcTypeKeys(Repeat('x', 63));
    }, [] {
        EXPECT_EQ(Row(21), "bcdefghijklmn" + Repeat('x', 62));
        EXPECT_EQ(Row(22), "x");
    }});
}

TEST_F(ChatTest, BackspaceMidWordAndTheWrapRewritesWhatTheScreenShows) {
    Chat(Repeat('a', 60) + " bcdX\befghijklmn", {[] {
        EXPECT_EQ(Row(20), Prompt + Repeat('a', 60));
        EXPECT_EQ(Row(21), "bcdefghijklmn");
    }});
}

TEST_F(ChatTest, ReturnsFillTheBandsInTurn) {
    Chat("one\rtwo\r", {[] {
        // Return on row 21 goes to row 22, which is cleared, with a prompt.
        EXPECT_EQ(Row(20), Prompt + "one");
        EXPECT_EQ(Row(21), Prompt + "two");
        EXPECT_EQ(Row(22), Prompt);
        EXPECT_EQ(ScrWhereY(), 22);
        VpcTypeKeys("three\rfour\rfive\r");
    }, [] {
        // Return on row 24: the upper band, header included, is reused.
        EXPECT_EQ(Row(19), Prompt);
        EXPECT_EQ(Row(20), "");
        EXPECT_EQ(Row(21), "");
        EXPECT_EQ(Row(22), Prompt + "three");
        EXPECT_EQ(Row(23), Prompt + "four");
        EXPECT_EQ(Row(24), Prompt + "five");
        EXPECT_EQ(ScrWhereY(), 19);
        VpcTypeKeys("six\rseven\reight\r");
    }, [] {
        EXPECT_EQ(Row(19), Prompt + "six");
        EXPECT_EQ(Row(20), Prompt + "seven");
        EXPECT_EQ(Row(21), Prompt + "eight");
        EXPECT_EQ(Row(22), Prompt);
        EXPECT_EQ(Row(23), "");
        EXPECT_EQ(Row(24), "");
        EXPECT_EQ(Row(18), "above the chat");
    }});
}

TEST_F(ChatTest, WrapOnTheLastRowReusesTheUpperBand) {
    Chat("1\r2\r3\r4\r" + Repeat('a', 74) + "b", {[] {
        EXPECT_EQ(Row(24), Prompt + Repeat('a', 74));
        EXPECT_EQ(Row(19), Prompt + "b");
        EXPECT_EQ(Row(20), "");
    }});
}

TEST_F(ChatTest, SysopKeysInsideTheChat) {
    VpcTypeExtended(60);
    VpcTypeKeys("a");
    VpcTypeExtended(60);   // ignored: the chat is already open
    VpcTypeKeys("b");
    VpcTypeExtended(65);
    VpcTypeExtended(68);
    int code = VpcRun([] { uint8_t k; DoorReadKey(k); ADD_FAILURE() << "got key " << (int)k; });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(DoorState.TimeAdjustment, 5);
    EXPECT_EQ(Row(19), Header);
    EXPECT_EQ(Row(20), Prompt + "ab");
    EXPECT_EQ(Row(22), "The SYSOP has terminated the game and is returning you to the BBS!");
}

TEST_F(ChatTest, ClearRowsFromAColumn) {
    for (int y = 1; y <= 4; ++y) { ScrGotoXY(1, (uint8_t)y); LocalWrite("0123456789abc"); }
    ClearRows(11, 2, 3);
    ClearRows(1, 4, 3);   // first row after the last: nothing
    EXPECT_EQ(Row(1), "0123456789abc");
    EXPECT_EQ(Row(2), "0123456789");
    EXPECT_EQ(Row(3), "0123456789");
    EXPECT_EQ(Row(4), "0123456789abc");
}

TEST_F(ChatTest, EscapeLeavesTheLocalAnsiInterpreterReadyForTheGame) {
    DoorState.AnsiLocalOutput = true;
    uint8_t key = Chat("ok", {[] {
        EXPECT_EQ(Row(20), Prompt + "ok");
        VpcTypeKeys("\x1b");
    }});
    EXPECT_EQ(key, 3);
    DoorWrite("N");
    EXPECT_EQ(Row(24), "N");
}
