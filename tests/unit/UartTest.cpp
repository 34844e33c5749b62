// The internal UART driver against the virtual PC's UART and 8259 models, with the
// caller on an in-memory line.
#include "tests/unit/TestSupport.h"
#include "pc/host/Lines.h"
#include "pc/host/SerialDevices.h"
#include "serial/Uart.h"
#include "serial/UartRegisters.h"
#include "pc/Cpu.h"
#include "pc/Dos.h"

namespace {

// Runs the driver with a caller in memory. A byte from the caller enters the receive ring only at
// a delivery point, so tests send, let interrupts in, and then read.
class UartTest : public SerialLineTest {
protected:
    void OpenCom1() {
        // A failed ASSERT leaves only this helper; the test body that called it still goes on.
        ASSERT_TRUE(UartOpen(1, 2048, 2048));
        UartSetLine(1, 9600, 8, 'N', 1);
    }
    // A delivery point: the virtual CPU takes pending interrupts when IF is set again.
    static void LetInterruptsIn() { CpuEnableInterrupts(); }
    // The values repeat every 251 bytes, which does not divide the ring size, so a misplaced byte
    // shows: byte 0 is 0, while byte 2048 is 40 * 7 % 251 = 29.
    static std::string Pattern(size_t n) {
        std::string s;
        for (size_t i = 0; i < n; ++i) s.push_back((char)(i * 7 % 251));
        return s;
    }
    // Loops on the status bit and not on the value read, since UartReadChar gives 0 both for a
    // zero byte and for an empty ring. Ports count from 1, UartPorts from 0.
    std::string ReadAll(uint8_t port) {
        std::string s;
        while (!(UartPorts[port - 1].Status & RxEmpty)) s.push_back((char)UartReadChar(port));
        return s;
    }
};

TEST_F(UartTest, FullRingHoldsEveryByteAndLosesTheNextOne) {
    OpenCom1();
    std::string sent = Pattern(2049);
    LineCallerSend(sent);
    LetInterruptsIn();
    // A reference, so the checks below see the flags change as the ring is read.
    const UartPortState& s = UartPorts[0];
    EXPECT_EQ(LineCallerPending(), 0u);              // the 2049th was taken off the line too
    EXPECT_EQ(UartBufferFree(1, 'I'), 0);
    EXPECT_EQ(s.Status & (RxFull | RxOverflow | RxEmpty), RxFull | RxOverflow);
    EXPECT_EQ(UartReadChar(1), (uint8_t)sent[0]);    // the oldest byte comes first
    // One read makes room, and that clears the overflow mark together with the full mark.
    EXPECT_EQ(s.Status & (RxFull | RxOverflow), 0);
    EXPECT_EQ(UartBufferFree(1, 'i'), 1);
    EXPECT_EQ(ReadAll(1), sent.substr(1, 2047));     // the 2049th is gone
    EXPECT_EQ(UartBufferFree(1, 'I'), 2048);
}

TEST_F(UartTest, EmptyRingReadsZeroAndLeavesIndicesAlone) {
    OpenCom1();
    LineCallerSend("ab");
    LetInterruptsIn();
    EXPECT_EQ(ReadAll(1), "ab");
    // A read from an empty ring must not move the indices, or the next byte received would be
    // looked for in the wrong place.
    uint16_t in = UartPorts[0].RxIn, out = UartPorts[0].RxOut;
    EXPECT_EQ(UartReadChar(1), 0);
    EXPECT_EQ(UartPorts[0].RxIn, in);
    EXPECT_EQ(UartPorts[0].RxOut, out);
    EXPECT_TRUE(UartPorts[0].Status & RxEmpty);
}

TEST_F(UartTest, RingsWrapAroundTheirEnd) {
    ASSERT_TRUE(UartOpen(1, 8, 8));
    UartSetLine(1, 2400, 8, 'N', 1);
    std::string got;
    for (int round = 0; round < 5; ++round) {
        // Always six bytes, starting one further into the pattern each round. In a ring of eight,
        // round 1 fills places 6 and 7 and goes on at 0.
        std::string chunk = Pattern(6 + round).substr(round);
        LineCallerSend(chunk);
        LetInterruptsIn();
        EXPECT_EQ(ReadAll(1), chunk) << "round " << round;
    }
    for (int i = 0; i < 30; ++i) UartWriteCharWait(1, (uint8_t)('A' + i % 26));
    UartWaitTxEmpty(1);
    EXPECT_EQ(LineCallerReceived(), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
}

TEST_F(UartTest, DivisorIsTheNearestWholeRatioWithTiesToEven) {
    // The divisor is 115200 over the rate. 46080 gives 2.5 and 76800 gives 1.5, and both ties go
    // to 2. Out of range rates are held at the ends: 110 and -5 get the 384 of 300, and 230400
    // gets the 1 of 115200.
    struct { int32_t Rate; uint16_t Divisor; } cases[] = {
        {110, 384}, {300, 384}, {2400, 48}, {9600, 12}, {14400, 8}, {16800, 7}, {19200, 6},
        {38400, 3}, {46080, 2}, {57600, 2}, {76800, 2}, {115200, 1}, {230400, 1}, {-5, 384},
    };
    ASSERT_TRUE(UartOpen(1, 64, 64));
    for (auto& c : cases) {
        UartSetLine(1, c.Rate, 8, 'N', 1);
        EXPECT_EQ(VpcUartDivisor(1), c.Divisor) << c.Rate;
        // While DLAB is set, the data and interrupt enable addresses reach the divisor instead, so
        // no byte could be moved.
        EXPECT_EQ(VpcUartRegister(1, UartLcr) & LcrDlab, 0) << "DLAB left on at " << c.Rate;
    }
}

TEST_F(UartTest, LineControlFromDataParityAndStopBits) {
    // Seven bits, even parity and two stop bits make 0x02 + 0x18 + 0x04 = 0x1E. Data counts 9 and
    // 0 fall back to eight bits, stop counts 3 and 0 to one, and an unknown parity letter to none;
    // upper and lower case count alike.
    struct { uint8_t Data; char Parity; uint8_t Stop; uint8_t Lcr; } cases[] = {
        {8, 'N', 1, 0x03}, {7, 'e', 1, 0x1A}, {7, 'E', 2, 0x1E}, {9, 'O', 3, 0x0B},
        {5, 'm', 2, 0x2C}, {6, 'S', 1, 0x39}, {8, 'x', 2, 0x07}, {0, 'n', 0, 0x03},
    };
    ASSERT_TRUE(UartOpen(1, 64, 64));
    for (auto& c : cases) {
        UartSetLine(1, 2400, c.Data, c.Parity, c.Stop);
        EXPECT_EQ(VpcUartRegister(1, UartLcr), c.Lcr) << (int)c.Data << c.Parity << (int)c.Stop;
    }
}

TEST_F(UartTest, OpenHooksAndCloseGivesBackButKeepsTheLineUp) {
    // An arbitrary value that is easy to recognise when the close puts it back. COM1's IRQ 4 is
    // vector 0x08 + 4 = 0x0C.
    IntVector before = 0x12345678;
    CpuSetVector(0x0C, before);
    CpuOutPort(0x3F9, 0x00);
    OpenCom1();
    EXPECT_EQ(CpuGetVector(0x0C), CpuHandlerVector(UartInterrupt));
    EXPECT_EQ(VpcPicMask(0) & (1 << 4), 0);
    EXPECT_EQ(VpcUartRegister(1, UartMcr), McrDtr | McrRts | McrOut2);
    // The transmit interrupt is absent here, because nothing is queued yet.
    EXPECT_EQ(VpcUartRegister(1, UartIer), IerErbfi | IerElsi | IerEdssi);
    UartClose(1);
    EXPECT_EQ(CpuGetVector(0x0C), before);
    EXPECT_NE(VpcPicMask(0) & (1 << 4), 0);
    EXPECT_EQ(VpcUartRegister(1, UartIer), 0);
    // Close drops OUT2, which gates the interrupt on a PC, but leaves DTR and RTS up.
    EXPECT_EQ(LineControl(), McrDtr | McrRts);       // the caller is not hung up
    EXPECT_FALSE(UartPorts[0].Open);
    EXPECT_EQ(UartReadChar(1), 0);                    // closed: reads nothing, sends nothing
    UartWriteCharWait(1, 'x');
    EXPECT_EQ(LineCallerReceived(), "");
}

TEST_F(UartTest, RefusesBadPortsAndSecondOpens) {
    EXPECT_FALSE(UartOpen(0, 64, 64));
    EXPECT_FALSE(UartOpen(5, 64, 64));
    // PortIrq counts from 0, so this is COM2. Two 8259s serve IRQ 0 to 15, and 16 is the first
    // value past them.
    PortIrq[1] = 16;
    EXPECT_FALSE(UartOpen(2, 64, 64));
    EXPECT_TRUE(UartOpen(1, 64, 64));
    EXPECT_FALSE(UartOpen(1, 64, 64));
    EXPECT_FALSE(UartCarrier(5));
    EXPECT_FALSE(UartTxBusy(0));
    EXPECT_EQ(UartBufferFree(3, 'I'), 0);
}

TEST_F(UartTest, ReopenedPortIsHookedAgain) {
    OpenCom1();
    UartClose(1);
    // The close gave the vector back, so this open has to hook it anew or no byte would reach the
    // ring.
    OpenCom1();
    LineCallerSend("again");
    LetInterruptsIn();
    EXPECT_EQ(ReadAll(1), "again");
    EXPECT_EQ(CpuGetVector(0x0C), CpuHandlerVector(UartInterrupt));
}

TEST_F(UartTest, TwoPortsOnOneIrqShareTheHandler) {
    // COM3 shares IRQ 4 with COM1, so both opens want the same vector.
    VpcWireLine(3, HostNullLine());
    OpenCom1();
    ASSERT_TRUE(UartOpen(3, 64, 64));
    UartClose(3);
    EXPECT_EQ(CpuGetVector(0x0C), CpuHandlerVector(UartInterrupt));   // COM1 still needs it
    LineCallerSend("z");
    LetInterruptsIn();
    EXPECT_EQ(ReadAll(1), "z");
    UartClose(1);
    // The second open found our handler already in the vector; saving that as the old one would
    // leave it hooked here.
    EXPECT_EQ(CpuGetVector(0x0C), 0u);                // the vector found before, not ours
}

TEST_F(UartTest, IrqAboveSevenUnmasksTheCascadeAndAcknowledgesBoth) {
    // The board and the driver's table must name the same IRQ, or the interrupt would arrive where
    // no handler waits.
    VpcUartSetIrq(1, 10);
    PortIrq[0] = 10;
    OpenCom1();
    EXPECT_TRUE(SlavePic);
    EXPECT_TRUE(SlaveHooked);
    // IRQ 8 to 15 start at vector 0x70, so IRQ 10 is 0x72.
    EXPECT_EQ(CpuGetVector(0x72), CpuHandlerVector(UartInterrupt));
    // Bit 2 means the cascade input on the first controller, and IRQ 10 on the second.
    EXPECT_EQ(VpcPicMask(0) & (1 << 2), 0);
    EXPECT_EQ(VpcPicMask(1) & (1 << 2), 0);
    // Taken before the byte arrives, so that exactly one acknowledgement per controller can be
    // checked. A missing one would leave the in-service bit set.
    int masterEoi = VpcPicEoiCount(0), slaveEoi = VpcPicEoiCount(1);
    LineCallerSend("k");
    LetInterruptsIn();
    EXPECT_EQ(ReadAll(1), "k");
    EXPECT_EQ(VpcPicEoiCount(0), masterEoi + 1);
    EXPECT_EQ(VpcPicEoiCount(1), slaveEoi + 1);
    EXPECT_EQ(VpcPicInService(0), 0);
    EXPECT_EQ(VpcPicInService(1), 0);
    UartClose(1);
    EXPECT_NE(VpcPicMask(1) & (1 << 2), 0);
}

TEST_F(UartTest, WaitTxEmptyEndsWhenTheHandlerHasSentTheLastByte) {
    OpenCom1();
    std::string text = Pattern(300);
    for (char c : text) UartWriteCharWait(1, (uint8_t)c);
    UartWaitTxEmpty(1);
    EXPECT_TRUE(UartPorts[0].Status & TxEmpty);
    // The handler turns the transmit interrupt off once the ring is drained.
    EXPECT_EQ(VpcUartRegister(1, UartIer) & IerEtbei, 0);
    EXPECT_EQ(LineCallerReceived(), text);
    EXPECT_FALSE(UartStalled(1));
}

TEST_F(UartTest, WaitTxEmptyKeepsWaitingWhileBytesAreQueuedThenGivesUp) {
    OpenCom1();
    LineSetCallerReading(false);                      // THR stays full: the handler cannot send
    for (char c : std::string("stuck")) UartWriteCharWait(1, (uint8_t)c);
    int64_t before = VpcDelayedMs();
    UartWaitTxEmpty(1);
    EXPECT_GE(VpcDelayedMs() - before, UartStallMs);  // it waited the whole bound
    EXPECT_FALSE(UartPorts[0].Status & TxEmpty);
    EXPECT_TRUE(UartStalled(1));
    EXPECT_NE(VpcScreenText().find("ERROR: Serial port output has stopped!"), std::string::npos);
    UartClose(1);                                     // a fresh open starts without the stall
    LineSetCallerReading(true);
    OpenCom1();
    EXPECT_FALSE(UartStalled(1));
}

TEST_F(UartTest, FullTransmitRingWaitsForTheHandlerAndCountsOverflow) {
    ASSERT_TRUE(UartOpen(1, 16, 4));
    UartSetLine(1, 9600, 8, 'N', 1);
    LineSetCallerReading(false);
    for (char c : std::string("12345")) UartWriteChar(1, (uint8_t)c);   // one in THR, four queued
    // For 'O' the function counts the bytes queued, while for 'I' it counts the free room.
    EXPECT_EQ(UartBufferFree(1, 'O'), 4);
    EXPECT_TRUE(UartPorts[0].Status & TxFull);
    // The ring is full and UartWriteChar does not wait, so '6' is dropped and is missing from the
    // text received below.
    UartWriteChar(1, '6');
    EXPECT_TRUE(UartPorts[0].Status & TxOverflow);
    LineSetCallerReading(true);
    UartWriteCharWait(1, '7');                        // waits for room, then queues
    UartWaitTxEmpty(1);
    EXPECT_EQ(LineCallerReceived(), "123457");
}

TEST_F(UartTest, Fifo16550LeftOnDoesNotConfuseTheHandler) {
    VpcUartEnableFifo(1, true);
    // With the FIFO on, the top bits of the interrupt identification register are set; the handler
    // must not take them for part of the interrupt's cause.
    EXPECT_EQ(CpuInPort(0x3FA) & IirFifoEnabled, IirFifoEnabled);
    OpenCom1();
    LineCallerSend("fifo bytes");
    LetInterruptsIn();
    EXPECT_EQ(ReadAll(1), "fifo bytes");
    for (char c : std::string("out")) UartWriteCharWait(1, (uint8_t)c);
    UartWaitTxEmpty(1);
    EXPECT_EQ(LineCallerReceived(), "out");
}

TEST_F(UartTest, ModemStatusFollowsTheLine) {
    OpenCom1();
    EXPECT_TRUE(UartCarrier(1));
    EXPECT_FALSE(UartCtsLow(1));
    LineSetModemStatus(MsrDcd | MsrDsr);
    EXPECT_TRUE(UartCtsLow(1));
    LineDropCarrier();
    EXPECT_FALSE(UartCarrier(1));
    LineRaiseCarrier();
    EXPECT_TRUE(UartCarrier(1));
}

TEST_F(UartTest, ClearBuffersEmptiesOnlyTheNamedRing) {
    OpenCom1();
    LineSetCallerReading(false);
    LineCallerSend("in");
    LetInterruptsIn();
    UartWriteChar(1, 'a');
    UartWriteChar(1, 'b');                            // 'a' in THR, 'b' queued
    UartClearBuffers(1, 'i');
    EXPECT_EQ(UartBufferFree(1, 'I'), 2048);
    EXPECT_EQ(UartBufferFree(1, 'O'), 1);
    UartClearBuffers(1, 'O');
    EXPECT_EQ(UartBufferFree(1, 'O'), 0);
    EXPECT_TRUE(UartPorts[0].Status & TxEmpty);
    // A letter that names neither ring gives 0.
    EXPECT_EQ(UartBufferFree(1, 'X'), 0);
}

}  // namespace
