// The local logon: frame, prompts and the caller typed at the local keyboard.
#include "tests/unit/doorkit/DropFileSupport.h"
#include "doorkit/DropFile.h"
#include <string>
#include <vector>

namespace {
// Uses Len rather than a terminating zero, so exactly the stored characters are compared.
std::string S(const Text<30>& t) { return std::string(t.Data, t.Len); }
// Trailing blanks are cut so tests can compare whole rows. On a blank row find_last_not_of gives
// npos, and adding 1 wraps it to 0, so the result is "".
std::string Row(int y) {
    std::string r = VpcScreenRow(y);
    return r.substr(0, r.find_last_not_of(' ') + 1);
}
}  // namespace

class LogonTest : public DropFileTest {
protected:
    // Runs the logon (through ReadDropFile, type 1) with the keys already typed.
    void Logon(const std::string& keys) {
        // The keys have to be queued before ReadDropFile runs, since the logon reads them during
        // that call. An empty queue afterwards shows that the prompts took every key.
        VpcTypeKeys(keys);
        ReadDropFile(1);
        EXPECT_EQ(VpcKeysWaiting(), 0u) << "keys left unread";
    }
    // Matches a whole trimmed row, not a part of one. Rows count from 1, which leaves 0 free to
    // mean "not found".
    int FindRow(const std::string& text) {
        for (int y = 1; y <= 25; ++y)
            if (Row(y) == text) return y;
        return 0;
    }
};

TEST_F(LogonTest, FrameAndPromptOnTheLocalScreen) {
    Logon("\r");
    // 31 is the inner width of the frame: 10 blanks, the 11 letters of "Local Logon" and 10
    // blanks.
    std::string h(31, '\xC4');
    int top = FindRow("\xDA" + h + "\xBF");
    // Stops here when the frame is missing (0) or on row 1, because the next check reads the row
    // above it.
    ASSERT_GT(top, 1) << VpcScreenText();
    EXPECT_EQ(Row(top - 1), "");
    EXPECT_EQ(Row(top + 1), "\xB3          Local Logon          \xB3");
    EXPECT_EQ(Row(top + 2), "\xC0" + h + "\xD9");
    EXPECT_EQ(Row(top + 3), "");
    EXPECT_EQ(Row(top + 4), "Please enter your name below (or leave blank for TERVIN WENDLE):");
    EXPECT_EQ(Row(top + 5), ">");
    EXPECT_EQ(FindRow("Please enter your last name:"), 0);
}

TEST_F(LogonTest, EmptyNameMakesTheSysopTheCaller) {
    DoorState.SysopFirstName = "Ada";
    DoorState.SysopLastName = "Lovelace";
    Logon("\r");
    EXPECT_NE(FindRow("Please enter your name below (or leave blank for Ada Lovelace):"), 0);
    const DoorStateRecord& d = DoorState;
    // The prompt shows the sysop's name as stored, while the caller's name is kept in capitals.
    EXPECT_EQ(S(d.UserFirstName), "ADA");
    EXPECT_EQ(S(d.UserLastName), "LOVELACE");
    EXPECT_TRUE(d.LocalMode);
    EXPECT_EQ(d.MinutesAllowed, 120);
    EXPECT_EQ(d.SecurityLevel, 255);
    EXPECT_EQ(d.GraphicsMode, 3);
}

TEST_F(LogonTest, TypedNames) {
    using namespace std::string_literals;
    // The first word becomes the first name and the rest is joined without blanks, so "bad wolf"
    // gives BADWOLF. The literal is split after \x1b because the following "a" would be read as
    // another hex digit, and the s suffix keeps the text after the embedded zero.
    struct { std::string keys; const char* first; const char* last; bool secondPrompt; } rows[] = {
        {"big bad wolf\r", "BIG", "BADWOLF", false},
        {"wolf\rman\r", "WOLF", "MAN", true},
        {"wolf\r\r", "WOLF", "", true},                      // asked once, left empty
        {"wolx\bf\rm\x01\x1b" "an\r", "WOLF", "MAN", true},  // editing; control keys do nothing
        {"w\0\x3bolf jr\r"s, "WOLF", "JR", false},             // nor does F1 (0, 59)
    };
    for (auto& r : rows) {
        // A last-name prompt left on the screen by the previous row would upset the secondPrompt
        // check.
        Fresh();
        Logon(r.keys);
        EXPECT_EQ(S(DoorState.UserFirstName), r.first) << r.keys;
        EXPECT_EQ(S(DoorState.UserLastName), r.last) << r.keys;
        EXPECT_EQ(FindRow("Please enter your last name:") != 0, r.secondPrompt) << r.keys;
    }
}

TEST_F(LogonTest, NodeFromTheFirstArgument) {
    struct { std::vector<std::string> args; int node; } rows[] = {
        {{"3"}, 3}, {{"0"}, 7}, {{}, 7}, {{"abc"}, 7}, {{"300"}, 255}, {{"-2"}, 7},
    };
    for (auto& r : rows) {
        Fresh();
        VpcSetArgs(r.args);
        // Preset to 7 so that an argument which is not used shows up as an unchanged 7; 300 is
        // held at 255.
        DoorState.NodeNumber = 7;
        Logon("\r");
        EXPECT_EQ(DoorState.NodeNumber, r.node) << (r.args.empty() ? "none" : r.args[0]);
    }
}
