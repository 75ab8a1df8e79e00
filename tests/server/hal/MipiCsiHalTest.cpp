// The CSI-2 receiver, transmitter and D-PHY register classes on a recording window.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../LogCapture.h"
#include "MipiCsiRxHal.h"
#include "MipiCsiTxHal.h"
#include "MipiDphyHal.h"
#include "RecordingMemAdapter.h"
#include "TimelineSupport.h"

namespace
{
using Write_t = RecordingMemAdapter::Write_t;

TEST(MipiCsiRxHalTest, LineCountIsAlways2160AndEveryInterruptIsEnabled)
{
    // The capture has to exist before the HAL is built, because the first line expected below is
    // logged by the constructor.
    LogCapture log("kvz.mipiCsiRxHal");
    RecordingMemAdapter mem;
    MipiCsiRxHal rx(mem);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"DEBUG Creating MipiCsiRxHal..."});
    rx.SetLineCount(1080);
    rx.InterruptEnable(false);
    EXPECT_EQ(rx.InterruptStatus(true), 0u);
    // A nonzero word is planted at 0x24, so the 0 expected next can't come from an empty register.
    mem.SetWord(0x24, 0x5);
    EXPECT_EQ(rx.InterruptStatus(false), 0u) << "the status is read from an address space no window has";
    EXPECT_EQ(mem.Accesses().size(), 5u) << "no read of the window";
    // The 1080 passed in appears nowhere: 0x40 gets 2160. InterruptEnable(false) writes the same
    // four values, in the same order, as InterruptEnable(true) does on the transmitter below, so
    // its argument has no effect here.
    EXPECT_EQ(mem.Writes(), (std::vector<Write_t>{
                                {0x40, 2160}, {0x28, 0xFFFFFFFF}, {0x24, 0xFFFFFFFF}, {0x20, 1}, {0x24, 0xFFFFFFFF}}));
}

TEST(MipiCsiTxHalTest, ResetTakesTheDphyAlongOnlyWhenTheBlockHasOne)
{
    GpioTest::CGpioRoot root;
    LogCapture log("kvz.mipiCsiTxHal");
    RecordingMemAdapter mem;
    MipiCsiTxHal withPhy(mem, true);
    MipiCsiTxHal withoutPhy(mem, false);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"DEBUG Creating MipiCsiTxHal...", "DEBUG Creating MipiCsiTxHal..."}));
    GpioTest::CTimeline timeline(root);
    timeline.TraceWindow(mem);
    timeline.Run(
        [&]
        {
            withPhy.Reset();
            withoutPhy.Initialize();
        });
    // The first four events are withPhy, the last two withoutPhy; both share offset 0x0 of one
    // window, so only their order tells them apart. The two control registers have opposite
    // polarity: the D-PHY at 0x1000 is held with 1 and runs with 2, while the block is stopped
    // with 2 and runs with 1. The D-PHY is running before the block's own register is touched, and
    // each reset lasts 10 on the timeline.
    EXPECT_EQ(timeline.Events(),
              (std::vector<std::string>{"0 [0x1000]=0x1", "10 [0x1000]=0x2", "10 [0x0]=0x2", "20 [0x0]=0x1",
                                        "20 [0x0]=0x2", "30 [0x0]=0x1"}));
}

TEST(MipiCsiTxHalTest, LineCountGoesToBothBanksAndEnableSwitchesTheControlRegister)
{
    RecordingMemAdapter mem;
    MipiCsiTxHal tx(mem, true);
    tx.SetLineCount(1125);
    tx.Enable();
    tx.Disable();
    tx.InterruptEnable(true);
    EXPECT_EQ(tx.InterruptStatus(true), 0u);
    // Each bank takes its four line counts before the 1 that follows at its base (0x4000, 0x6000).
    // At 0x00, 1 is Enable and 2 is Disable.
    EXPECT_EQ(mem.Writes(), (std::vector<Write_t>{{0x4040, 1125},
                                                   {0x4044, 1125},
                                                   {0x4048, 1125},
                                                   {0x404C, 1125},
                                                   {0x4000, 1},
                                                   {0x6040, 1125},
                                                   {0x6044, 1125},
                                                   {0x6048, 1125},
                                                   {0x604C, 1125},
                                                   {0x6000, 1},
                                                   {0x00, 1},
                                                   {0x00, 2},
                                                   {0x28, 0xFFFFFFFF},
                                                   {0x24, 0xFFFFFFFF},
                                                   {0x20, 1},
                                                   {0x24, 0xFFFFFFFF}}));
}

TEST(MipiDphyHalTest, EnableRunsAndDisableHoldsInReset)
{
    LogCapture log("kvz.mipiDphyHal");
    RecordingMemAdapter mem;
    MipiDphyHal phy(mem);
    phy.Enable();
    phy.Disable();
    // Exactly two writes are expected, so the constructor must leave the control register alone.
    EXPECT_EQ(mem.WritesTo(MipiDphyHal::REG_CONTROL), (std::vector<uint32_t>{2, 1}));
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"DEBUG Creating MipiDphyHal..."});
}
}  // namespace
