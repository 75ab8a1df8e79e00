// The order in which the root builds, wires and destroys the unit, followed through the journal
// its stand-ins keep.

#include "RootTestSupport.h"

#include "StandInJournal.h"

#include <algorithm>

namespace
{
using RootTest::RootFixture;

std::vector<std::string> Since(const std::vector<std::string>& entries, size_t from)
{
    return std::vector<std::string>(entries.begin() + long(std::min(from, entries.size())), entries.end());
}

TEST_F(RootFixture, BuildsWiresAndDestroysInItsOrder)
{
    StandInJournal::Clear();
    Build();
    const std::vector<std::string> built = StandInJournal::Entries();
    const std::vector<std::string> expectedBuilt = {
        "built PhyAdapter",
        "built CImageUpdate",
        "built KorvalenUpdate",
        "built Temperature",
        "built FanControl",
        "built NetworkConnectStatus",
        "built UsbSubsystem",
        "built Dot1xSupplicant",
        "subscribed UsbSubsystem::UsbIpServerStatus",
        "built LedController",
        "called NmosSubsystemController::Start",
    };
    EXPECT_EQ(built, expectedBuilt);

    m_Server.reset();
    const std::vector<std::string> expectedDestroyed = {
        "unsubscribed UsbSubsystem::UsbIpServerStatus",
        "destroyed LedController",
        "destroyed Dot1xSupplicant",
        "destroyed UsbSubsystem",
        "destroyed FanControl",
        "destroyed Temperature",
        "destroyed KorvalenUpdate",
        "destroyed CImageUpdate",
        "destroyed NetworkConnectStatus",
        "destroyed PhyAdapter",
    };
    EXPECT_EQ(Since(StandInJournal::Entries(), built.size()), expectedDestroyed);
}
}  // namespace
