// The RIP probe against an in-memory caller on COM1 through the internal UART driver.
#include "tests/unit/TestSupport.h"
#include "pc/host/Lines.h"
#include "doorkit/Environment.h"
#include "doorkit/Door.h"
#include "serial/Port.h"
#include "pc/Screen.h"
#include <string>
#include <vector>

namespace {
const std::string kProbeSent = "\x1b[0;30m\r\n\x1b[!\r\n";
const int kFullProbeMs = 222 + 667 * 2;

class RipProbeTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        VpcSetClock(2026, 12, 22, 10, 0, 0);   // the probe's waits pass at once
        FreshDoorState();
        ScrWindow(1, 1, 80, 24);
        OpenRemoteCall(CallDriver::Internal);
        LineCallerTake();
    }
    void TearDown() override {
        DoorState.LocalMode = true;   // nothing of the next test's machine is ours
        MachineTest::TearDown();
    }
    static int SliceCalls() {
        int n = 0;
        for (const IntCall& c : VpcIntLog()) n += c.Vector == 0x28;
        return n;
    }
};

struct Reply { const char* Name; std::string Bytes; bool Rip; int ProbeMs; };
void PrintTo(const Reply& r, std::ostream* os) { *os << r.Name; }

const std::vector<Reply> kReplies = {
    {"Ripscrip", "RIPSCRIP015410", true, 222 + 14 * 2},
    {"LowerCase", "ripscrip015410", false, 222 + 14 * 2},
    {"RipNotAtStart", " RIPSCRIP01541", false, 222 + 14 * 2},
    {"TooShort", "RI", false, kFullProbeMs},
    {"ShortButRip", "RIP", true, kFullProbeMs},
    {"Nothing", "", false, kFullProbeMs},
};
class RipReplyTest : public RipProbeTest, public ::testing::WithParamInterface<Reply> {};
}  // namespace

TEST_P(RipReplyTest, DecidesFromTheReplyAndStopsAfterFourteen) {
    const Reply& r = GetParam();
    LineCallerSend(r.Bytes);
    int64_t before = VpcDelayedMs();
    VpcClearIntLog();
    EXPECT_EQ(DetectRip(), r.Rip);
    EXPECT_EQ(VpcDelayedMs() - before, r.ProbeMs);
    EXPECT_EQ(LineCallerTake(), kProbeSent);
    EXPECT_EQ(DoorState.LastKeyRemote, !r.Bytes.empty());
    // Local lines: an empty line, the probe notice, the verdict when positive, then
    // the line end written to both sides.
    EXPECT_EQ(VpcScreenRow(1), std::string(80, ' '));
    EXPECT_EQ(VpcScreenRow(2).substr(0, 17), "Checking for RIP ");
    EXPECT_EQ(VpcScreenRow(3).substr(0, 13), r.Rip ? "Rip Detected " : std::string(13, ' '));
    EXPECT_EQ(ScrWhereY(), r.Rip ? 5 : 4);
    // Idle time every 50 keyless polls, the DOS idle call with no multitasker.
    if (r.Bytes.empty()) {
        EXPECT_EQ(SliceCalls(), 667 / 50);
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, RipReplyTest, ::testing::ValuesIn(kReplies),
                         [](const ::testing::TestParamInfo<Reply>& i) { return std::string(i.param.Name); });

// One character that follows the reply is taken and dropped, and only one.
TEST_F(RipProbeTest, OneExtraCharacterAfterTheReplyIsDropped) {
    LineCallerSend("RIPSCRIP015410XY");
    EXPECT_TRUE(DetectRip());
    uint8_t c = 0;
    ASSERT_TRUE(ReadRemoteChar(c));
    EXPECT_EQ(c, 'Y');
    EXPECT_FALSE(ReadRemoteChar(c));
}

TEST_F(RipProbeTest, LocalCallSendsAndShowsNothing) {
    DoorState.LocalMode = true;
    LineCallerSend("RIPSCRIP015410");
    int64_t before = VpcDelayedMs();
    EXPECT_FALSE(DetectRip());
    EXPECT_EQ(LineCallerTake(), "");
    EXPECT_EQ(VpcDelayedMs(), before);
    EXPECT_EQ(VpcScreenText(), std::string(24, '\n'));
}

// The caller hangs up while the probe waits: the call ends there, as in a key wait.
TEST_F(RipProbeTest, CarrierLossDuringTheProbeEndsTheCall) {
    VpcSetIntHandler(0x28, [](Registers&) { LineDropCarrier(); });
    int64_t before = VpcDelayedMs();
    int code = VpcRun([] { DetectRip(); ADD_FAILURE() << "the probe went on without a carrier"; });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(VpcDelayedMs() - before, 222 + 50 * 2);   // ended on the poll after the first slice
    EXPECT_NE(VpcScreenText().find("Carrier Dropped, returning to BBS."), std::string::npos);
}
