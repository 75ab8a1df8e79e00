#include "MacnicaInterface.h"

#include "PtpClock.h"
#include "PtpStack.h"

#include "../../support/PtpMessages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
namespace Ptp = TestSupport::Ptp;

uint8_t MAC1[6] = {0x02, 0x00, 0x00, 0x36, 0x01, 0x01};
uint8_t IP1[4] = {10, 36, 1, 1};
uint8_t MAC2[6] = {0x02, 0x00, 0x00, 0x36, 0x02, 0x02};
uint8_t IP2[4] = {10, 36, 2, 2};

std::atomic<int64_t> s_LocalNs{0};
int64_t LocalNow()
{
    return s_LocalNs.load();
}

class MacnicaInterfaceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        PtpStack::SetTimeSource(&LocalNow);
        ASSERT_EQ(m_Adapter.PtpOpen(nullptr, nullptr, nullptr, MAC1, IP1, MAC2, IP2, 0), 0);
    }
    void TearDown() override
    {
        m_Adapter.PtpClose();
        PtpStack::SetTimeSource(nullptr);
    }

    int Hand(const std::vector<uint8_t>& message)
    {
        std::vector<uint32_t> words((message.size() + 3) / 4);
        std::memcpy(words.data(), message.data(), message.size());
        return m_Adapter.PtpRcvPkt(words.data(), static_cast<uint32_t>(message.size()), 0, 0x0A240002);
    }

    // Master 1 chosen and its first Sync in.
    void Follow()
    {
        ASSERT_EQ(m_Adapter.PtpStart(0), 0);
        Hand(Ptp::AnnounceOf(1, 128, 0));
        Hand(Ptp::AnnounceOf(1, 128, 1));
        s_LocalNs = 10 * PtpStack::NS_PER_S;
        Hand(Ptp::Sync(Ptp::MasterPort(1), 1, Ptp::Stamp(10), false));
    }

    MacnicaInterface m_Adapter;
};

TEST_F(MacnicaInterfaceTest, StateIsThreeWhileLockedTwoWhileRunningAndZeroWhileStopped)
{
    EXPECT_EQ(m_Adapter.GetPtpState(), 0U) << "before the first start";
    ASSERT_EQ(m_Adapter.PtpStart(1), 0);
    EXPECT_EQ(ll_api.maclite[0].GetPtpPort(), 1U);
    EXPECT_EQ(m_Adapter.GetPtpState(), 2U);
    m_Adapter.PtpStop();
    Follow();
    EXPECT_EQ(m_Adapter.GetPtpState(), 3U);
    EXPECT_EQ(m_Adapter.PtpStop(), 0);
    EXPECT_EQ(m_Adapter.GetPtpState(), 0U) << "after a stop";
    EXPECT_LT(m_Adapter.PtpStart(3), 0) << "no such Ethernet port";
    EXPECT_EQ(m_Adapter.GetPtpState(), 0U);
}

TEST_F(MacnicaInterfaceTest, OpenHandsTheStackBothMacsThenBothAddresses)
{
    m_Adapter.PtpInit(nullptr, nullptr, nullptr, 0x90a00, 0x90400);
    EXPECT_EQ(ll_api.ptp.GetBase(), 0x90a00U);
    EXPECT_EQ(ll_api.maclite[0].GetBase(), 0x90400U);
    Follow();
    uint8_t frame[500];
    uint32_t length = 0;
    ASSERT_EQ(m_Adapter.PtpSndPkt(frame, &length, nullptr), 0);
    const Ptp::SentFrame_t sent = Ptp::ReadFrame(frame, length);
    EXPECT_EQ(std::vector<uint8_t>(sent.srcMac, sent.srcMac + 6), std::vector<uint8_t>(MAC1, MAC1 + 6));
    EXPECT_EQ(sent.srcIp, 0x0A240101U);

    uint8_t ip[4] = {10, 36, 9, 9};
    uint8_t mac[6] = {0x02, 0, 0, 0x36, 9, 9};
    m_Adapter.SetPtpIpAddress(ip, mac);
    m_Adapter.PtpStop();
    Follow();
    ASSERT_EQ(m_Adapter.PtpSndPkt(frame, &length, nullptr), 0);
    const Ptp::SentFrame_t moved = Ptp::ReadFrame(frame, length);
    EXPECT_EQ(std::vector<uint8_t>(moved.srcMac, moved.srcMac + 6), std::vector<uint8_t>(mac, mac + 6));
    EXPECT_EQ(moved.srcIp, 0x0A240909U);
}

TEST_F(MacnicaInterfaceTest, SendAnswersZeroWithAFrameAndMinusOneWhenWokenWithout)
{
    Follow();
    uint8_t frame[500];
    uint32_t length = 0;
    EXPECT_EQ(m_Adapter.PtpSndPkt(frame, &length, nullptr), 0);
    EXPECT_EQ(length, 86U);
    m_Adapter.PtpStop();
    EXPECT_EQ(m_Adapter.PtpSndPkt(frame, &length, nullptr), -1);
}

TEST_F(MacnicaInterfaceTest, LogLevelAboveSevenBecomesTwo)
{
    m_Adapter.SetLogLevel(static_cast<IMacnicaInterface::MacnicaLogLevel_e>(8));
    EXPECT_EQ(ptp_get_log_level(), 2);
    m_Adapter.SetLogLevel(IMacnicaInterface::MACNICA_LOG_DEBUG_ALL);
    EXPECT_EQ(ptp_get_log_level(), 7);
    m_Adapter.SetLogLevel(IMacnicaInterface::MACNICA_LOG_ERROR);
}

TEST_F(MacnicaInterfaceTest, SettingsFailWhileTheStackDoesNotRun)
{
    EXPECT_LT(m_Adapter.SetGrandMasterDomain(127), 0);
    EXPECT_LT(m_Adapter.SetPtpLogAnnounceInterval(-2), 0);
    ASSERT_EQ(m_Adapter.PtpStart(0), 0);
    EXPECT_EQ(m_Adapter.SetGrandMasterDomain(127), 0);
    EXPECT_EQ(m_Adapter.SetPtpLogAnnounceInterval(-2), 0);
}

TEST_F(MacnicaInterfaceTest, TheMasterRecordReachesTheCallbackOnlyWithCallbackAndUser)
{
    ptp_foreign_master_t master;
    master.domainNumber = 127;
    master.srcIpAddress = 0x0A240002;
    const uint8_t mac[6] = {0x00, 0x1B, 0x19, 0x00, 0x00, 0x01};
    std::memcpy(master.srcMacAddress, mac, 6);
    master.priority1 = 100;
    master.priority2 = 127;
    const uint8_t identity[8] = {0x00, 0x1B, 0x19, 0xFF, 0xFE, 0x00, 0x00, 0x01};
    std::memcpy(master.clockIdentity, identity, 8);
    master.clockClass = 248;
    master.clockAccuracy = 0xFE;
    master.timeSource = 0xA0;
    master.isSyncMaster = 1;

    struct Seen_t
    {
        int calls = 0;
        IMacnicaInterface::MacnicPtpMasterInfo_t info;
        IMacnicaInterface::MacnicaPtpMasterEventType_e kind{};
    } seen;
    const auto callback = [](void* user, IMacnicaInterface::MacnicPtpMasterInfo_t& info,
                             IMacnicaInterface::MacnicaPtpMasterEventType_e kind)
    {
        auto* s = static_cast<Seen_t*>(user);
        ++s->calls;
        s->info = info;
        s->kind = kind;
    };
    MacnicaInterface::PtpMasterCbFunc(&m_Adapter, master, PTP_MASTER_UPDATED);
    m_Adapter.SetMacnicaMasterCbFunc(callback, nullptr);
    MacnicaInterface::PtpMasterCbFunc(&m_Adapter, master, PTP_MASTER_UPDATED);
    EXPECT_EQ(seen.calls, 0) << "no callback, or no user pointer: nothing is called";

    m_Adapter.SetMacnicaMasterCbFunc(callback, &seen);
    MacnicaInterface::PtpMasterCbFunc(&m_Adapter, master, PTP_MASTER_UPDATED);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.kind, IMacnicaInterface::MACNICA_PTP_MASTER_UPDATED);
    EXPECT_EQ(seen.info.domainNumber, 127);
    EXPECT_EQ(seen.info.srcIpAddress, 0x0A240002U);
    EXPECT_EQ(seen.info.srcMacAddress, 0x001B19000001ULL);
    EXPECT_EQ(seen.info.priority1, 100);
    EXPECT_EQ(seen.info.priority2, 127);
    EXPECT_EQ(seen.info.clockIdentity, 0x001B19FFFE000001ULL);
    EXPECT_EQ(seen.info.clockClass, 248);
    EXPECT_EQ(seen.info.clockAccuracy, 0xFE);
    EXPECT_EQ(seen.info.timeSource, 0xA0);
    EXPECT_EQ(seen.info.isSyncMaster, 1);

    // And from the stack's own thread, for a master it hears.
    ASSERT_EQ(m_Adapter.PtpStart(0), 0);
    Hand(Ptp::AnnounceOf(1, 128, 0));
    m_Adapter.PtpStop();  // the addition and the removal are delivered before it returns
    EXPECT_EQ(seen.calls, 3);
    EXPECT_EQ(seen.kind, IMacnicaInterface::MACNICA_PTP_MASTER_REMOVED);
    EXPECT_EQ(seen.info.clockIdentity, 0x001B19FFFE000001ULL);
}
}  // namespace
