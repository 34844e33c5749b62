// The virtual PC's 8250/16550 model on its own, register by register, as a driver
// other than ours would see it.
#include "tests/support/TestSupport.h"
#include "pc/host/Lines.h"
#include "pc/host/SerialDevices.h"
#include "pc/Pic8259.h"
#include "pc/Uart8250.h"
#include "pc/Cpu.h"

namespace {

const uint16_t Base = 0x2F8;   // COM2

class UartModelTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        VpcWireMemoryLine(2);
    }
    static uint8_t In(uint8_t reg) { return CpuInPort((uint16_t)(Base + reg)); }
    static void Out(uint8_t reg, uint8_t v) { CpuOutPort((uint16_t)(Base + reg), v); }
};

TEST_F(UartModelTest, LoopbackReturnsWhatIsSentAndMirrorsTheModemLines) {
    Out(UartMcr, McrLoop | McrDtr | McrOut2);
    Out(UartThr, 'L');
    EXPECT_TRUE(In(UartLsr) & LsrDataReady);
    EXPECT_EQ(In(UartRbr), 'L');
    EXPECT_EQ(In(UartMsr) & MsrLineMask, MsrDsr | MsrDcd);   // DTR -> DSR, OUT2 -> DCD
    EXPECT_EQ(LineCallerReceived(), "");                     // nothing went out on the line
    Out(UartMcr, McrDtr | McrRts | McrOut2);
    EXPECT_EQ(In(UartMsr) & MsrLineMask, MsrCts | MsrDsr | MsrDcd);   // the line's carrier again
}

TEST_F(UartModelTest, IirReportsTheHighestPendingCauseFirst) {
    Out(UartIer, IerErbfi | IerEtbei | IerElsi | IerEdssi);
    LineDropCarrier();                                        // a modem-status change
    LineCallerSend("ab");                                     // received data
    EXPECT_TRUE(In(UartLsr) & LsrDataReady);                  // 'a' in RBR
    Out(UartMcr, McrLoop);                                    // loopback: a byte into a full RBR
    Out(UartThr, 'x');                                        // is an overrun (line status)
    EXPECT_EQ(In(UartIir) & IirCauseMask, IirLineStatus);
    EXPECT_TRUE(In(UartLsr) & LsrOverrun);                    // reading LSR clears it
    Out(UartMcr, 0);
    EXPECT_EQ(In(UartIir) & IirCauseMask, IirRxData);
    EXPECT_EQ(In(UartRbr), 'a');
    EXPECT_EQ(In(UartRbr), 'b');
    EXPECT_EQ(In(UartIir) & IirCauseMask, IirTxEmpty);       // reading IIR clears THRE ...
    EXPECT_EQ(In(UartIir) & IirCauseMask, IirModemStatus);   // ... and the modem status is next
    EXPECT_EQ(In(UartMsr) & (MsrDeltaDcd | MsrDcd), MsrDeltaDcd);
    EXPECT_EQ(In(UartIir), IirNoInterrupt);
}

TEST_F(UartModelTest, DivisorLatchSitsBehindDlab) {
    Out(UartLcr, LcrDlab | LcrWord8);
    Out(UartDll, 0x80);
    Out(UartDlm, 0x01);
    Out(UartLcr, LcrWord8);
    Out(UartIer, IerErbfi);
    EXPECT_EQ(VpcUartDivisor(2), 0x0180);
    EXPECT_EQ(In(UartIer), IerErbfi);
    Out(UartLcr, LcrDlab);
    EXPECT_EQ(In(UartDll), 0x80);
    EXPECT_EQ(In(UartDlm), 0x01);
}

TEST_F(UartModelTest, IrqReachesTheControllerOnlyThroughOut2) {
    CpuOutPort(PicMasterMask, 0xFF & ~(1 << 3));
    CpuOutPort(PicMasterCommand, PicReadIrr);
    Out(UartIer, IerErbfi);
    Out(UartMcr, McrDtr | McrRts);                            // OUT2 off
    LineCallerSend("q");
    CpuDisableInterrupts();                                   // keep the request in IRR to look at it
    EXPECT_TRUE(In(UartLsr) & LsrDataReady);
    EXPECT_EQ(CpuInPort(PicMasterCommand) & (1 << 3), 0);
    Out(UartMcr, McrDtr | McrRts | McrOut2);
    EXPECT_NE(CpuInPort(PicMasterCommand) & (1 << 3), 0);
    CpuEnableInterrupts();                                    // taken: in service until an EOI
    EXPECT_EQ(VpcPicInService(0), 1 << 3);
    CpuOutPort(PicMasterCommand, PicEoi);
    EXPECT_EQ(VpcPicInService(0), 0);
}

// A byte the line takes at once empties THR again: the transmit-empty cause comes
// back (and the IRQ with it) under received data and over modem status, and not at
// all with its interrupt off; turning that interrupt on and off alone, as a driver
// does around each byte, raises and withdraws it over whatever else is pending.
TEST_F(UartModelTest, TransmitEmptyFollowsEachByteTakenAndItsEnableBit) {
    CpuOutPort(PicMasterCommand, PicReadIrr);
    auto irq = [] { return (CpuInPort(PicMasterCommand) & (1 << 3)) != 0; };
    auto cause = [] { return In(UartIir) & (IirCauseMask | IirNoInterrupt); };
    Out(UartMcr, McrDtr | McrRts | McrOut2);
    Out(UartIer, IerErbfi | IerEtbei | IerEdssi);
    In(UartMsr);
    EXPECT_EQ(cause(), IirTxEmpty);                  // raised when the interrupt went on
    EXPECT_EQ(cause(), IirNoInterrupt);
    EXPECT_FALSE(irq());

    Out(UartThr, 'a');
    EXPECT_TRUE(irq());
    EXPECT_EQ(cause(), IirTxEmpty);
    EXPECT_FALSE(irq());                             // the read withdrew it
    EXPECT_EQ(cause(), IirNoInterrupt);

    LineCallerSend("r");
    EXPECT_EQ(cause(), IirRxData);
    Out(UartThr, 'b');
    EXPECT_EQ(cause(), IirRxData);                   // received data stays first
    EXPECT_EQ(In(UartRbr), 'r');
    EXPECT_EQ(cause(), IirTxEmpty);
    EXPECT_EQ(cause(), IirNoInterrupt);

    Out(UartIer, IerErbfi | IerEdssi);
    Out(UartThr, 'c');
    EXPECT_EQ(cause(), IirNoInterrupt);              // no transmit interrupt asked for
    EXPECT_FALSE(irq());
    Out(UartIer, IerErbfi | IerEtbei | IerEdssi);   // on again with THR empty: it asks at once
    EXPECT_TRUE(irq());
    EXPECT_EQ(cause(), IirTxEmpty);
    EXPECT_EQ(LineCallerReceived(), "abc");

    LineDropCarrier();
    EXPECT_EQ(cause(), IirModemStatus);
    Out(UartThr, 'd');
    EXPECT_EQ(cause(), IirTxEmpty);                  // over the modem status ...
    EXPECT_EQ(cause(), IirModemStatus);              // ... which is still there behind it
    Out(UartIer, IerErbfi | IerEdssi);
    Out(UartIer, IerErbfi | IerEtbei | IerEdssi);
    Out(UartIer, IerErbfi | IerEdssi);               // asked and withdrawn: the modem status stays
    EXPECT_TRUE(irq());
    EXPECT_EQ(cause(), IirModemStatus);
    In(UartMsr);
    EXPECT_EQ(cause(), IirNoInterrupt);
    EXPECT_FALSE(irq());
}

// Reading the same registers over and over finds the model up to date; whatever then
// changes on the line or in the model shows at the very next access, with interrupts
// on or off.
TEST_F(UartModelTest, ChangesShowAtTheNextAccessAfterTheModelWasFoundUpToDate) {
    Out(UartIer, IerErbfi);
    Out(UartMcr, McrDtr | McrRts | McrOut2);
    for (bool interruptsOff : {false, true}) {
        SCOPED_TRACE(interruptsOff ? "interrupts off" : "interrupts on");
        if (interruptsOff) CpuDisableInterrupts();
        auto steady = [] { for (int i = 0; i < 20; ++i) { In(UartLsr); In(UartMsr); In(UartIir); } };
        steady();
        LineCallerSend("k");
        EXPECT_TRUE(In(UartLsr) & LsrDataReady);
        EXPECT_EQ(In(UartRbr), 'k');
        steady();
        LineDropCarrier();
        EXPECT_EQ(In(UartMsr) & (MsrDcd | MsrDeltaDcd), MsrDeltaDcd);
        LineRaiseCarrier();
        steady();
        LineSetCallerReading(false);   // the caller's side is full: THR stays full
        Out(UartThr, 'x');
        EXPECT_EQ(In(UartLsr) & LsrThre, 0);
        LineSetCallerReading(true);
        EXPECT_TRUE(In(UartLsr) & LsrThre);
        EXPECT_EQ(LineCallerTake(), "x");
        steady();
        Out(UartMcr, McrLoop | McrDtr | McrOut2);   // the modem lines now come from MCR
        EXPECT_EQ(In(UartMsr) & MsrLineMask, MsrDsr | MsrDcd);
        Out(UartMcr, McrDtr | McrRts | McrOut2);
        EXPECT_EQ(In(UartMsr) & MsrLineMask, MsrCts | MsrDsr | MsrDcd);
        if (interruptsOff) CpuEnableInterrupts();
    }
}

}  // namespace
