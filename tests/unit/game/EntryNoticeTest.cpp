// Started without an argument, the program only shows its notice locally.
#include "tests/support/TestSupport.h"
#include "pc/Dos.h"
#include "pc/Program.h"

using EntryNoticeTest = MachineTest;

TEST_F(EntryNoticeTest, NoArgumentShowsTheNoticeAndEndsWithZero) {
    VpcSetClock(2026, 12, 22, 10, 0, 0);
    VpcSetArgs({});
    EXPECT_EQ(VpcRun(ProgramStart), 0);
    EXPECT_EQ(VpcScreenRow(1).substr(0, 14), "Korvel Square ");
    EXPECT_EQ(VpcAttrAt(1, 1) & 0x0F, 4);                   // red
    EXPECT_EQ(VpcScreenRow(2), std::string(80, ' '));
    EXPECT_EQ(VpcScreenRow(3).substr(0, 67),
              "Please run this with the CONFIG parameter to install or uninstall. ");
    EXPECT_EQ(VpcAttrAt(1, 3) & 0x0F, 15);                  // white
    EXPECT_EQ(VpcScreenRow(4).substr(0, 35), "Otherwise it must be run from LORD.");
    EXPECT_EQ(VpcAttrAt(1, 4) & 0x0F, 15);                  // the colour carries on
    EXPECT_GE(VpcDelayedMs(), 1000);
    EXPECT_FALSE(Exists("korvelsq.dat"));                    // the kit was never started
}
