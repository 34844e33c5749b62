// The whole program on a remote call through the internal UART driver, the caller on
// COM1 over an in-memory line: however the caller's line goes away (the carrier
// falls during a key wait, or while output waits for the UART), the program ends
// with exit code 0 and player.dat holds the prayer made before.
#include "tests/support/TestSupport.h"
#include "game/Game.h"
#include "pc/host/Lines.h"
#include "serial/Port.h"
#include "serial/Uart.h"
#include "pc/Uart8250.h"
#include "pc/Dos.h"
#include "pc/Program.h"
#include <cstdio>
#include <functional>

namespace {

const int Record = 1;

class PortCallerEndTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        VpcSetClock(2026, 12, 22, 12, 0, 0);
        MakeLordDirectory(PatternPlayerFile(3, 0x3C, 41, 7), {std::to_string(Record), "Bob", 1, 38400}, "BBSTYPE LOCAL\r\nCOMPORT 1\r\n");
        VpcWireMemoryLine(1);
    }
    int32_t SavedExperience() {
        std::string f = ReadFile("player.dat");
        PlayerRecord p;
        std::copy(f.begin() + Record * PlayerRecordSize, f.begin() + (Record + 1) * PlayerRecordSize, p.Bytes);
        return Experience(p);
    }
    // The caller types keys once the square's question is up (what arrives earlier
    // belongs to the terminal probe); when they are used up and the program waits
    // (idles), atWait runs once. From then on each idle call lets stepMs go by on the
    // clock, counted in waitedMs.
    int Run(const std::string& keys, std::function<void()> atWait, int64_t stepMs = 0,
            int64_t* waitedMs = nullptr) {
        VpcSetArgs({"1"});
        bool typed = false, done = false;
        int idles = 0;
        VpcSetIntHandler(0x28, [&](Registers&) {
            if (++idles > 100000) DosHalt(99);   // a script short of keys must not hang the suite
            if (!typed) {
                if (VpcScreenText().find("Check out the stores") == std::string::npos) return;
                typed = true;
                LineCallerSend(keys);
                return;
            }
            if (done) {
                VpcAdvanceClock(stepMs);
                if (waitedMs) *waitedMs += stepMs;
            }
            if (LineCallerPending() || done) return;
            done = true;
            atWait();
        });
        return VpcRun(ProgramStart);
    }
};

TEST_F(PortCallerEndTest, CarrierLostDuringAKeyWait) {
    EXPECT_EQ(Run("yAD ", [] { LineDropCarrier(); }), 0);
    EXPECT_EQ(SavedExperience(), 200);
    EXPECT_NE(LineCallerReceived().find("Basilica"), std::string::npos);   // the visit went through the UART
    EXPECT_FALSE(UartPorts[0].Open);                                      // and the port was closed in order
    EXPECT_EQ(LineControl() & (McrDtr | McrRts), McrDtr | McrRts);
}

// Every way a hang-up shows on a line, on both back ends: a fall of DCD, or of DSR and
// CTS alone (DOSBox's null modem), ends the call at the next key wait; a line where
// nothing falls (a virtual machine's socket) is ended by the inactivity time-out when
// the node file sets one, and otherwise holds the node until the time limit.
TEST_F(PortCallerEndTest, EveryKindOfHangUpOnBothBackEnds) {
    struct Case { bool Fossil; LineHangup How; int Inactivity; const char* Screen; int64_t MinMs, MaxMs; };
    const Case cases[] = {
        {false, HangupDcd, 0, "Carrier Dropped, returning to BBS.", 0, 2000},
        {true, HangupDcd, 0, "Carrier Dropped, returning to BBS.", 0, 2000},
        {false, HangupDsrCts, 0, "Carrier Dropped, returning to BBS.", 0, 2000},
        {true, HangupDsrCts, 0, "Carrier Dropped, returning to BBS.", 0, 2000},
        {false, HangupNothing, 2, "User Inactivity Timeout, returning to BBS.", 120000, 122000},
        {true, HangupNothing, 2, "User Inactivity Timeout, returning to BBS.", 120000, 122000},
        // 60 minutes granted: the time limit ends it
        {false, HangupNothing, 0, "", 57 * 60000, 60 * 60000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Fossil ? "FOSSIL, " : "UART, ") + LineHangupText(c.How) +
                     ", INACTIVITY " + std::to_string(c.Inactivity));
        Restart();
        std::remove(OnDisk("korvelsq.dat").c_str());   // today's visit of the case before
        VpcSetClock(2026, 12, 22, 12, 0, 0);
        std::string node = "BBSTYPE LOCAL\r\nCOMPORT 1\r\n";
        if (c.Fossil) node += "FOSSIL\r\n";
        if (c.Inactivity) node += "INACTIVITY " + std::to_string(c.Inactivity) + "\r\n";
        MakeLordDirectory(PatternPlayerFile(3, 0x3C, 41, 7), {std::to_string(Record), "Bob", 1, 38400}, node);
        VpcWireMemoryLine(1);
        if (c.Fossil) VpcInstallFossil(true);
        bool hungUp = false;
        int64_t quietMs = 0;
        int code = Run("yAD ", [&] { LineHangUp(c.How); hungUp = true; }, 1000, &quietMs);
        ASSERT_TRUE(hungUp) << code << VpcScreenText();
        EXPECT_EQ(code, 0);
        EXPECT_EQ(SavedExperience(), 200);
        if (*c.Screen) EXPECT_NE(VpcScreenText().find(c.Screen), std::string::npos) << VpcScreenText();
        else EXPECT_EQ(VpcScreenText().find("returning to BBS."), std::string::npos) << VpcScreenText();
        EXPECT_GE(quietMs, c.MinMs);
        EXPECT_LE(quietMs, c.MaxMs);
    }
}

// A caller whose modem, once the visit has reached a key wait after the prayer, holds
// CTS low (its buffer is full) while the caller presses one more key, and a while
// into the wait for CTS loses the carrier.
struct StallingCaller : HostLine {
    std::string Keys, Received;
    size_t Next = 0;
    bool Asked = false;   // the keys come once the square's question is up
    bool Stall = false;
    int PollsSinceStall = 0, SentAfterStall = 0;
    bool Receive(uint8_t& b) override {
        if (!Asked) Asked = VpcScreenText().find("Check out the stores") != std::string::npos;
        if (!Asked || Next >= Keys.size()) return false;
        b = (uint8_t)Keys[Next++];
        return true;
    }
    void Send(uint8_t b) override {
        Received.push_back((char)b);
        if (Stall) ++SentAfterStall;
    }
    uint8_t ModemStatus() override {
        if (!Stall) return MsrDcd | MsrDsr | MsrCts;
        return ++PollsSinceStall < 400 ? (uint8_t)(MsrDcd | MsrDsr) : 0;
    }
    void Hangup() override {}
};

TEST_F(PortCallerEndTest, CarrierLostWhileOutputWaitsForClearToSend) {
    auto line = std::make_unique<StallingCaller>();
    static StallingCaller* caller;
    caller = line.get();
    caller->Keys = "yAD ";
    VpcWireLine(1, std::move(line));
    VpcSetIntHandler(0x28, [](Registers&) {
        if (caller->Stall || caller->Next < caller->Keys.size() || PortCharReady()) return;
        caller->Stall = true;
        caller->Keys += "R";   // its answer can no longer leave
    });
    VpcSetArgs({"1"});
    EXPECT_EQ(VpcRun(ProgramStart), 0);
    EXPECT_EQ(SavedExperience(), 200);
    EXPECT_TRUE(caller->Stall);
    EXPECT_EQ(caller->Next, caller->Keys.size());
    EXPECT_GE(caller->PollsSinceStall, 400);       // it waited until the carrier fell ...
    EXPECT_LE(caller->SentAfterStall, 1);          // ... with the answer held back (one byte may sit in THR)
    EXPECT_LT(VpcDelayedMs(), UartStallMs);        // and ended on the carrier, not on the stall bound
}

}  // namespace
