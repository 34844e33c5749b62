// The port layer on both back ends: the internal driver over the UART model, and the
// FOSSIL calls as a recording INT 14h handler sees them.
#include "tests/support/TestSupport.h"
#include "pc/host/Lines.h"
#include "pc/host/SerialDevices.h"
#include "serial/Port.h"
#include "serial/Uart.h"
#include "pc/Uart8250.h"
#include "pc/Dos.h"

namespace {

class PortTest : public SerialLineTest {
protected:
    // Plays a FOSSIL driver that answers init with ax and records every call.
    void RecordFossil(uint16_t initAnswer = 0x1954) {
        calls_.clear();
        VpcSetIntHandler(0x14, [this, initAnswer](Registers& r) {
            calls_.push_back(r);
            if (r.AH == 0x04) { r.AX = initAnswer; r.BX = 0x1234; }
            else if (r.AH == 0x03) r.AX = status_;
            else if (r.AH == 0x02) r.AX = 'q';
        });
    }
    std::string Functions() const {
        std::string s;
        for (auto& r : calls_) { char b[4]; snprintf(b, sizeof b, "%02X ", r.AH); s += b; }
        return s;
    }
    std::vector<Registers> calls_;
    uint16_t status_ = 0x0008;
};

// ---- Internal back end ---------------------------------------------------------------

TEST_F(PortTest, InternalCallerTalksBothWays) {
    PortOpen(1);
    PortSetBaud(38400);
    ASSERT_TRUE(PortLayer.PortOpened);
    EXPECT_TRUE(PortCarrier());
    const char text[] = "\x1b[1;33mHello \xB0\xB1\xB2\xFF\r\n";
    for (const char* p = text; *p; ++p) PortSendChar((uint8_t)*p);
    PortFlushOutput();
    EXPECT_EQ(LineCallerReceived(), text);            // bytes exactly as sent, 255 included
    EXPECT_FALSE(PortCharReady());
    uint8_t ch = 'x';
    PortReceiveChar(ch);
    EXPECT_EQ(ch, 0);
    LineCallerSend("y");
    CpuEnableInterrupts();
    EXPECT_TRUE(PortCharReady());
    PortReceiveChar(ch);
    EXPECT_EQ(ch, 'y');
}

TEST_F(PortTest, InternalLineIsAlwaysEightNoneOne) {
    PortOpen(1);
    for (int32_t rate : {300, 2400, 14400, 57600}) {
        PortSetBaud(rate);
        EXPECT_EQ(VpcUartRegister(1, UartLcr), LcrWord8 | LcrParityNone) << rate;
        EXPECT_EQ(VpcUartDivisor(1), UartDivisor(rate)) << rate;
    }
}

TEST_F(PortTest, CharReadyWhenTheRingIsCompletelyFull) {
    PortOpen(1);
    PortSetBaud(9600);
    LineCallerSend(std::string(2048, 'f'));
    CpuEnableInterrupts();
    EXPECT_EQ(UartBufferFree(1, 'I'), 0);
    EXPECT_TRUE(PortCharReady());
}

TEST_F(PortTest, OpeningAnotherPortClosesTheFirst) {
    VpcWireLine(2, HostNullLine());
    PortOpen(1);
    ASSERT_TRUE(UartPorts[0].Open);
    PortOpen(2);
    EXPECT_TRUE(PortLayer.PortOpened);
    EXPECT_FALSE(UartPorts[0].Open);
    EXPECT_TRUE(UartPorts[1].Open);
    EXPECT_EQ(PortLayer.PortNumber, 2);
}

TEST_F(PortTest, PortOutsideOneToFourDoesNothing) {
    PortOpen(5);
    EXPECT_FALSE(PortLayer.PortOpened);
    PortSetBaud(2400);
    PortSendChar('x');
    uint8_t ch = 9;
    PortReceiveChar(ch);
    EXPECT_EQ(ch, 0);
    EXPECT_FALSE(PortCharReady());
    EXPECT_FALSE(PortCarrier());
    PortFlushOutput();
    PortClose(5);
    EXPECT_EQ(LineCallerReceived(), "");
}

// A modem that holds CTS low (flow control) and hangs up after a while.
struct HangingUpLine : HostLine {
    int Polls = 0, HangUpAfter;
    explicit HangingUpLine(int after) : HangUpAfter(after) {}
    bool Receive(uint8_t&) override { return false; }
    void Send(uint8_t) override { ADD_FAILURE() << "a byte went out while CTS was low"; }
    uint8_t ModemStatus() override { return ++Polls < HangUpAfter ? (uint8_t)(MsrDcd | MsrDsr) : 0; }
    void Hangup() override {}
};

TEST_F(PortTest, CarrierLossWhileWaitingForTheUartEndsTheProgramThroughTheExitChain) {
    auto line = std::make_unique<HangingUpLine>(500);
    HangingUpLine* modem = line.get();
    VpcWireLine(1, std::move(line));
    PortOpen(1);
    PortSetBaud(9600);
    static bool stepRan;
    stepRan = false;
    DosSetExitStep([] { stepRan = true; });
    bool returned = false;
    int code = VpcRun([&] { PortSendChar('a'); returned = true; });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(returned);
    EXPECT_TRUE(stepRan);
    EXPECT_GE(modem->Polls, 500);                     // it waited until the carrier fell
    EXPECT_LT(VpcDelayedMs(), UartStallMs);           // and ended then, not at the stall bound
}

TEST_F(PortTest, CtsHeldLowForGoodEndsTheCallAfterTheBound) {
    PortOpen(1);
    PortSetBaud(9600);
    LineSetModemStatus(MsrDcd | MsrDsr);
    int code = VpcRun([] { PortSendChar('a'); });
    EXPECT_EQ(code, 0);
    EXPECT_GE(VpcDelayedMs(), UartStallMs);
    EXPECT_EQ(LineCallerReceived(), "");
    // The cause is the other side, not the port: the message says so.
    EXPECT_NE(VpcScreenText().find("ERROR: Clear To Send stayed low! Check the cable and the caller's flow control."),
              std::string::npos);
    EXPECT_EQ(VpcScreenText().find("IRQ"), std::string::npos);
}

TEST_F(PortTest, IrqThatDoesNotMatchTheBoardEndsTheCallWithALocalMessage) {
    uint16_t base[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    uint8_t irq[4] = {3, 3, 4, 3};                    // COM1 is really on IRQ 4
    PortSetTable(base, irq);
    static int steps;
    steps = 0;
    DosSetExitStep([] {
        ++steps;
        PortFlushOutput();                            // as the kit's exit step does
        PortClose(1);
    });
    int code = VpcRun([] {
        PortOpen(1);
        PortSetBaud(19200);
        for (int i = 0; i < 5000; ++i) PortSendChar('.');
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(steps, 1);
    EXPECT_NE(VpcScreenText().find("ERROR: Serial port output has stopped! Check the port's IRQ and address."),
              std::string::npos);
    EXPECT_EQ(VpcScreenText().find("Clear To Send"), std::string::npos);
    EXPECT_LT(VpcDelayedMs(), 2 * UartStallMs);       // the flush in the exit step did not wait again
    EXPECT_FALSE(UartPorts[0].Open);
    // The same machine with the right IRQ works again at once.
    irq[0] = 4;
    PortSetTable(base, irq);
    PortOpen(1);
    PortSetBaud(19200);
    for (char c : std::string("ok")) PortSendChar((uint8_t)c);
    PortFlushOutput();
    EXPECT_EQ(LineCallerReceived().substr(LineCallerReceived().size() - 2), "ok");
}

TEST_F(PortTest, OutputStandingInTheRingEndsAKeyWaitToo) {
    uint16_t base[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    uint8_t irq[4] = {3, 3, 4, 3};                    // COM1 is really on IRQ 4
    PortSetTable(base, irq);
    static int passes;
    passes = 0;
    int code = VpcRun([] {
        PortOpen(1);
        PortSetBaud(19200);
        for (char c : std::string("Check out the stores?")) PortSendChar((uint8_t)c);   // fits the ring
        for (;;) {                                    // a key wait: carrier test, then a pause
            PortCarrier();
            ++passes;
            DosDelay(100);
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_GE(VpcDelayedMs(), UartStallMs);
    EXPECT_LE(VpcDelayedMs(), UartStallMs + 200);
    EXPECT_NE(VpcScreenText().find("ERROR: Serial port output has stopped!"), std::string::npos);
    EXPECT_EQ(LineCallerReceived(), "");
}

TEST_F(PortTest, SlowOutputThatMovesIsNotAStall) {
    PortOpen(1);
    PortSetBaud(2400);
    LineSetCallerReading(false);
    for (char c : std::string("abc")) UartWriteChar(1, (uint8_t)c);
    for (int i = 0; i < 40; ++i) {                    // a byte leaves every second
        EXPECT_TRUE(PortCarrier());
        DosDelay(500);
        if (i % 2 == 0) { LineSetCallerReading(true); CpuEnableInterrupts(); LineSetCallerReading(false); }
        if (i % 4 == 0) UartWriteChar(1, '.');
    }
    EXPECT_FALSE(UartStalled(1));
}

// ---- FOSSIL back end --------------------------------------------------------------------

TEST_F(PortTest, FossilPortNumberCountsFromZero) {
    RecordFossil();
    PortUseFossil();
    for (uint8_t port : {1, 2, 4}) {
        PortOpen(port);
        EXPECT_EQ(PortLayer.FossilPort, port - 1);
        ASSERT_FALSE(calls_.empty());
        EXPECT_EQ(calls_.back().DX, port - 1);
    }
}

TEST_F(PortTest, FossilOpenDeinitialisesBeforeInitialising) {
    struct { uint16_t Answer; bool Opened; } cases[] = {{0x1954, true}, {0x0000, false}, {0x1955, false}};
    for (auto& c : cases) {
        RecordFossil(c.Answer);
        PortUseFossil();
        PortOpen(1);
        EXPECT_EQ(Functions(), "05 04 ") << std::hex << c.Answer;
        EXPECT_EQ(calls_[1].BX, 0);
        EXPECT_EQ(PortLayer.PortOpened, c.Opened) << std::hex << c.Answer;
    }
    PortSetBaud(2400);
    EXPECT_EQ(calls_.back().AH, 0x00);
    EXPECT_EQ(calls_.back().AL, 0xA3);
}

TEST_F(PortTest, XFossilOnlyPurgesAndNeverReclocksOrCloses) {
    RecordFossil(0);
    PortUseFossil();
    PortLayer.XFossil = true;
    PortOpen(2);
    EXPECT_TRUE(PortLayer.PortOpened);
    EXPECT_EQ(Functions(), "09 0A ");
    EXPECT_EQ(calls_[0].DX, 1);
    PortSetBaud(9600);
    EXPECT_EQ(Functions(), "09 0A ");
}

TEST_F(PortTest, FossilBackEndDispatch) {
    RecordFossil();
    PortUseFossil();
    PortOpen(1);
    calls_.clear();
    PortSendChar('Z');
    ASSERT_EQ(Functions(), "01 ");
    EXPECT_EQ(calls_[0].AL, 'Z');
    calls_.clear();
    status_ = 0x0008;                                  // nothing waiting, no carrier
    EXPECT_FALSE(PortCharReady());
    EXPECT_FALSE(PortCarrier());
    uint8_t ch = 7;
    PortReceiveChar(ch);
    EXPECT_EQ(ch, 0);
    EXPECT_EQ(Functions(), "03 03 03 ");              // never 02h without a byte waiting
    calls_.clear();
    status_ = 0x0188;
    EXPECT_TRUE(PortCharReady());
    EXPECT_TRUE(PortCarrier());
    PortReceiveChar(ch);
    EXPECT_EQ(ch, 'q');
    PortFlushOutput();
    PortClose(1);
    EXPECT_EQ(Functions(), "03 03 03 02 08 05 ");
}

}  // namespace

// DSR counts as the carrier only on a line that had it up when the port opened: a
// cable without DSR (or a FOSSIL driver that does not report it) is watched on DCD
// alone, whatever DSR does later.
TEST_F(PortTest, DsrFallsAsACarrierOnlyWhereItWasUpAtOpen) {
    struct Case { bool Fossil; uint8_t AtOpen, Later; bool Carrier; };
    const uint8_t all = MsrDcd | MsrDsr | MsrCts;
    const Case cases[] = {
        {false, all, MsrDcd | MsrCts, false},
        {false, all, MsrDcd, false},
        {false, all, MsrDsr | MsrCts, false},
        {false, MsrDcd | MsrCts, MsrDcd | MsrCts, true},
        {false, MsrDcd | MsrCts, all, true},
        {true, all, MsrDcd | MsrCts, false},
        {true, all, MsrDsr | MsrCts, false},
        {true, MsrDcd | MsrCts, MsrDcd | MsrCts, true},
        {true, MsrDcd | MsrCts, all, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.Fossil ? "FOSSIL" : "UART") << " open "
                                        << (int)c.AtOpen << " later " << (int)c.Later);
        UartCloseAll();
        FreshSerial();
        VpcWireMemoryLine(1);
        VpcInstallFossil(c.Fossil);
        if (c.Fossil) PortUseFossil(); else PortUseInternal();
        LineSetModemStatus(c.AtOpen);
        PortOpen(1);
        ASSERT_TRUE(PortLayer.PortOpened);
        EXPECT_TRUE(PortCarrier());
        LineSetModemStatus(c.Later);
        EXPECT_EQ(PortCarrier(), c.Carrier);
        // and whatever DSR did, DCD falling is the end
        LineSetModemStatus((uint8_t)(c.Later & ~MsrDcd));
        EXPECT_FALSE(PortCarrier());
        PortClose(1);
    }
}
