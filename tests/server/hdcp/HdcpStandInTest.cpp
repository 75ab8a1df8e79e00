// The stand-ins of HDCP over IP on a unit's data model: the groups they create at their
// instance, the ports read before anything is configured, the secrets kept from clients, and the
// virtual destructor through which their owner deletes them.

#include "HdcpIpReceiver.h"
#include "HdcpIpSender.h"

#include "../../support/ZelTestServer.h"
#include "../LogCapture.h"
#include "CSchedule.h"
#include "IpmxFpgaHal.h"
#include "Path.h"
#include "RecordingMemAdapter.h"
#include "StandInJournal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
class HdcpStandInTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_Zel.Error(), ""); }

    std::string Value(const std::string& label) { return m_Zel.Engine().GetVar("test", label, ZEL::COid(".1")).Val().ToString("<none>"); }
    ZEL::CParam ClientRead(const std::string& label)
    {
        return m_Zel.Engine().ClientRead("test", ZEL::CParam(label)).Val()[label][".1"];
    }
    ZEL::CRet ClientWrite(const std::string& label, const std::string& value)
    {
        const ZEL::CRet ret = m_Zel.Engine().Transact("test", {ZEL::COp(label, ZEL::COid(".1"), ZEL::CParam(value))});
        m_Zel.Engine().WaitForEvents();
        return ret;
    }

    QW::Path::CScopedRoot m_Root;
    TestSupport::CZelTestServer m_Zel{m_Root.Folder()};
    RecordingMemAdapter m_Mem;
    IpmxFpgaHal m_Ipmx{m_Mem};
    QW::CSchedule m_Schedule;
};

TEST_F(HdcpStandInTest, TheSenderHoldsItsPortsAndKeepsItsKeysFromClients)
{
    LogCapture log("kvz.hdcpipsender");
    StandInJournal::Clear();
    std::unique_ptr<HdcpIpSender> sender =
        std::make_unique<HdcpIpSender>(m_Zel.Server(), ZEL::COid(".1"), m_Schedule, m_Ipmx);
    EXPECT_EQ(Value("hdcpipsenderVideoPort"), "10000");
    EXPECT_EQ(Value("hdcpipsenderAudioPort"), "10002");
    EXPECT_TRUE(ClientWrite("hdcpipsenderVideoPort", "10004").Success());
    EXPECT_EQ(Value("hdcpipsenderVideoPort"), "10004");

    const char* const secrets[] = {"hdcpipsenderVideoRiv", "hdcpipsenderVideoPrivateKey", "hdcpipsenderAudioRiv",
                                   "hdcpipsenderAudioPrivateKey"};
    for (const char* label : secrets)
    {
        SCOPED_TRACE(label);
        m_Zel.Engine().UpdateVar(label, ZEL::COid(".1"), "0011223344556677");
        m_Zel.Engine().WaitForEvents();
        EXPECT_TRUE(m_Zel.Engine().IsSecret(label));
        EXPECT_EQ(Value(label), "0011223344556677");
        EXPECT_TRUE(ClientRead(label).IsNull());
        // The key exchange sets them; a client cannot.
        EXPECT_FALSE(ClientWrite(label, "ffff").Success());
    }
    sender.reset();
    for (const std::string& line : log.Lines())
        EXPECT_EQ(line.find("0011223344556677"), std::string::npos) << line;
    EXPECT_EQ(StandInJournal::Entries(), (std::vector<std::string>{"built HdcpIpSender", "destroyed HdcpIpSender"}));
}

TEST_F(HdcpStandInTest, TheReceiverHoldsTheSendersEndpoints)
{
    StandInJournal::Clear();
    std::unique_ptr<HdcpIpReceiver> receiver =
        std::make_unique<HdcpIpReceiver>(m_Zel.Server(), ZEL::COid(".1"), m_Schedule, m_Ipmx);
    EXPECT_EQ(Value("hdcpipreceiverVideoPort"), "10000");
    EXPECT_EQ(Value("hdcpipreceiverAudioPort"), "10002");
    EXPECT_EQ(Value("hdcpipreceiverVideoServerIpAddress"), "");
    EXPECT_TRUE(ClientWrite("hdcpipreceiverAudioServerIpAddress", "192.168.1.10").Success());
    EXPECT_EQ(ClientRead("hdcpipreceiverAudioServerIpAddress").ToString(), "192.168.1.10");
    EXPECT_FALSE(ClientWrite("hdcpipreceiverAudioPort", "65536").Success());
    receiver.reset();
    EXPECT_EQ(StandInJournal::Entries(),
              (std::vector<std::string>{"built HdcpIpReceiver", "destroyed HdcpIpReceiver"}));
}
}  // namespace
