// The decoder's tunnel client bound to "eth0", in a network namespace of the test's own whose eth0
// carries two addresses of the decoder itself: its own tunnel server stands in for an encoder.

#include "../SerialTestSupport.h"

#include "../../../support/NetNamespace.h"

#include "Clock.h"

using SerialTest::SerialFixture;

namespace
{
class SerialDecoderNetnsTest : public SerialFixture
{
};
}  // namespace

TEST_F(SerialDecoderNetnsTest, ANewServerAddressClosesOnTheNextPassAndConnectsAgain)
{
    m_Runner.reset();  // the namespaces are made and removed by the real `ip`
    const std::string pid = std::to_string(::getpid());
    TestSupport::CNetNamespaces namespaces(
        {"kvz-serialdec-" + pid, "eth0", "02:00:00:00:51:01", "10.77.0.1/24"},
        {"kvz-serialpeer-" + pid, "peer0", "02:00:00:00:51:02", "10.77.0.9/24"});
    const std::string unavailable = namespaces.Make();
    if (!unavailable.empty())
    {
        GTEST_SKIP() << unavailable;
    }
    ASSERT_EQ(namespaces.Wire(), "");
    ASSERT_TRUE(namespaces.RunInUnit({"address", "add", "10.77.0.2/24", "dev", "eth0"}));
    ASSERT_TRUE(namespaces.RunInUnit({"link", "set", "lo", "up"}));  // local addresses are reached through it
    ASSERT_TRUE(namespaces.EnterUnit());

    QW::Clock::CManualScope clock;
    Build(1);
    const size_t start = m_Watch->Changes("serialConnectClientStatus").size();
    // Passes of the client worker, one a second, until the status has changed count more times.
    auto passes = [&](size_t count)
    {
        for (int step = 0; step < 50; ++step)
        {
            if (m_Watch->WaitForCount("serialConnectClientStatus", start + count, 20))
                return true;
            QW::Clock::AdvanceMs(SerialController::CLIENT_PERIOD_MS);
        }
        return false;
    };
    auto since = [&]
    {
        const std::vector<std::string> all = m_Watch->Changes("serialConnectClientStatus");
        return std::vector<std::string>(all.begin() + long(start), all.end());
    };

    ASSERT_TRUE(
        Set({{"serialConnectNic", "1"}, {"serialConnectIpAddress", "10.77.0.1"}, {"serialConnectState", "1"}})
            .Success());
    ASSERT_TRUE(passes(1));
    EXPECT_EQ(since(), std::vector<std::string>{"1"});
    EXPECT_TRUE(m_Watch->WaitForValue("serialConnectServerStatus", "1"));  // it reached its own server

    ASSERT_TRUE(Set("serialConnectIpAddress", "10.77.0.2").Success());
    ASSERT_TRUE(passes(3));
    EXPECT_EQ(since(), (std::vector<std::string>{"1", "2", "1"}));

    // Connecting switched off: the next pass closes, and it stays closed.
    ASSERT_TRUE(Set("serialConnectState", "2").Success());
    ASSERT_TRUE(passes(4));
    QW::Clock::AdvanceMs(SerialController::CLIENT_PERIOD_MS);
    Engine().WaitForEvents();
    EXPECT_EQ(since(), (std::vector<std::string>{"1", "2", "1", "2"}));
    EXPECT_TRUE(m_Watch->WaitForValue("serialConnectServerStatus", "2"));
}
