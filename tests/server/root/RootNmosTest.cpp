// The NMOS node as the root builds it.

#include "RootTestSupport.h"

#include <vector>

namespace
{
using RootTest::RootFixture;
using Write_t = RecordingMemAdapter::Write_t;

TEST_F(RootFixture, BuildsTheNmosNodeOnTheIpChannelRegisters)
{
    Build();
    // The node opened its mDNS filter entry on each of the three ports through the root's window.
    const std::vector<Write_t> writes = m_Store.Writes();
    std::vector<uint32_t> ports;
    for (size_t i = 2; i < writes.size(); ++i)
    {
        if (writes[i - 1] == Write_t{0x90344, 6} && writes[i] == Write_t{0x90348, 0x80006101} &&
            writes[i - 2].offset == 0x90310)
            ports.push_back(writes[i - 2].value);
    }
    EXPECT_EQ(ports, (std::vector<uint32_t>{0, 1, 2}));
}
}  // namespace
