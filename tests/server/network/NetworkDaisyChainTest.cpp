// The daisy-chain settings on the real IpFpgaHal over a recording register store: what each
// operation leaves in the forward-control register 0x9020C.

#include "IpFpgaHal.h"
#include "NetworkDaisyChain.h"
#include "RecordingMemAdapter.h"

#include "../../support/ZelTestServer.h"
#include "../LogCapture.h"

#include "COpS.h"
#include "CParam.h"
#include "CServerDataEngine.h"
#include "CTxnS.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t FORWARD_CONTROL = 0x9020c;
// No case's mask covers this bit, so it has to survive each operation.
constexpr uint32_t REMOVE_LOCAL_MAC = 1U << 30;

class NetworkDaisyChainTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(m_Zel.Error(), ""); }
    // The chain was built on the server, so it is dropped while the server still runs.
    void TearDown() override
    {
        m_Chain.reset();
        m_Zel.Stop();
    }

    // Kept out of SetUp so that a test can store settings first and see what the constructor makes
    // of them.
    void Build() { m_Chain = std::make_unique<NetworkDaisyChain>(m_Zel.Server(), m_Hal); }

    // Puts the writes into one transaction, so a connector pair is accepted or refused together.
    // It returns after the events are delivered, and the register and the stored values can be
    // read at once.
    ZEL::CRet Set(const std::vector<std::pair<std::string, std::string>>& writes)
    {
        std::vector<ZEL::COp> ops;
        for (const auto& [label, value] : writes)
            ops.emplace_back(label, ZEL::COid(".1"), ZEL::CParam(value));
        const ZEL::CRet ret = Engine().Transact("test", ops);
        Engine().WaitForEvents();
        return ret;
    }
    std::string Value(const std::string& label)
    {
        return Engine().GetVar("test", label, ZEL::COid(".1")).Val().ToString("<none>");
    }
    uint32_t Register() { return m_Store.Word(FORWARD_CONTROL); }
    ZEL::CServerDataEngine& Engine() { return m_Zel.Engine(); }

    // The HAL refers to the store and the server uses the root's folder, so store and root are
    // declared ahead of them.
    QW::Path::CScopedRoot m_Root;
    RecordingMemAdapter m_Store;
    IpFpgaHal m_Hal{m_Store};
    TestSupport::CZelTestServer m_Zel{m_Root.Folder()};
    std::unique_ptr<NetworkDaisyChain> m_Chain;
};

TEST_F(NetworkDaisyChainTest, EachOperationProgramsItsFieldOfTheForwardControlRegister)
{
    Build();
    // The defaults: eth0 bridged to eth1, mode 1, forwarding off.
    EXPECT_EQ(Register(), REMOVE_LOCAL_MAC | 0x10);

    struct Case_t
    {
        std::vector<std::pair<std::string, std::string>> writes;
        // The bits the operation may change; the loop compares the rest with their state before
        // the write.
        uint32_t mask;
        uint32_t field;
    };
    // Connectors count from 1 and the register from 0, with the base in the low four bits and the
    // bridged port in the next four: base 2 with bridged 3 gives 0x21. The cases build on each
    // other. Taken one write at a time, no pair passes through equal connectors (the first goes
    // 1/2, 3/2, 3/1), so keep that in mind when adding or moving a case.
    const Case_t cases[] = {
        {{{"networkdaisychainSetBaseConnector", "3"}, {"networkdaisychainSetBridgedConnector", "1"}},
         0xff,
         0x02},
        {{{"networkdaisychainSetBaseConnector", "2"}, {"networkdaisychainSetBridgedConnector", "3"}},
         0xff,
         0x21},
        {{{"networkdaisychainSetBridgedConnector", "1"}, {"networkdaisychainSetBaseConnector", "3"}},
         0xff,
         0x02},
        {{{"networkdaisychainSetBridgedConnector", "2"}, {"networkdaisychainSetBaseConnector", "1"}},
         0xff,
         0x10},
        {{{"networkdaisychainTrafficForwardMode", "3"}}, 3U << 28, 1U << 28},
        {{{"networkdaisychainTrafficForwardMode", "2"}}, 3U << 28, 2U << 28},
        {{{"networkdaisychainTrafficForwardMode", "1"}}, 3U << 28, 0},
        {{{"networkdaisychainEnable", "1"}}, 1U << 31, 1U << 31},
        {{{"networkdaisychainEnable", "2"}}, 1U << 31, 0},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.writes.back().first + " " + c.writes.back().second);
        const uint32_t before = Register();
        const ZEL::CRet ret = Set(c.writes);
        ASSERT_TRUE(ret.Success()) << ret.Message();
        EXPECT_EQ(Register() & c.mask, c.field);
        EXPECT_EQ(Register() & ~c.mask, before & ~c.mask) << "the other fields stay";
        EXPECT_EQ(Value(c.writes.back().first), c.writes.back().second);
    }
}

TEST_F(NetworkDaisyChainTest, EqualConnectorsAreRefusedAndChangeNothing)
{
    LogCapture log("kvz.NetworkDaisyChain");
    Build();
    // Moves the register away from its defaults, so that a refusal that reset it would be noticed.
    ASSERT_TRUE(
        Set({{"networkdaisychainEnable", "1"}, {"networkdaisychainTrafficForwardMode", "3"}}).Success());
    const uint32_t programmed = Register();

    // The bridged connector still has its default 2, so this base collides with it.
    const ZEL::CRet refused = Set({{"networkdaisychainSetBaseConnector", "2"}});
    EXPECT_FALSE(refused.Success());
    EXPECT_NE(refused.Message().find("Base and bridged connectors cannot be the same"), std::string::npos)
        << refused.Message();
    EXPECT_EQ(Register(), programmed);
    EXPECT_EQ(Value("networkdaisychainSetBaseConnector"), "1");
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "ERROR HandleConnectorChange() Base and bridged connectors cannot be the same: "
                        "networkdaisychainSetBaseConnector"),
              lines.end());

    // The object kept the old base too: a new bridged port pairs with eth0.
    ASSERT_TRUE(Set({{"networkdaisychainSetBridgedConnector", "3"}}).Success());
    // Bridged 3 gives 2 in the upper four bits and base 1 gives 0 in the lower. Had the refused
    // base 2 stuck, this would read 0x21.
    EXPECT_EQ(Register() & 0xff, 0x20U);

    // An operation on a label of no handler is logged and left unmarked.
    ZEL::COpS ops(ZEL::COp("networkdaisychainUnknown", ZEL::COid(".1"), ZEL::CParam("1")));
    ZEL::CTxnS txn;
    m_Chain->ExecuteOp(ops, txn, Engine());
    EXPECT_EQ(ops.ExecutedMark(), ZEL::COpMarks::MARK_NONE);
    EXPECT_EQ(log.Lines().back(), "ERROR ExecuteOp() No handler registered for op. networkdaisychainUnknown");
}

TEST_F(NetworkDaisyChainTest, StoredEqualConnectorsAtStartLeaveThePairButApplyModeAndEnable)
{
    // The values are stored before the chain exists, so nothing is there to refuse the equal pair.
    for (const auto& [label, value] :
         std::vector<std::pair<std::string, std::string>>{{"networkdaisychainSetBaseConnector", "2"},
                                                          {"networkdaisychainSetBridgedConnector", "2"},
                                                          {"networkdaisychainTrafficForwardMode", "2"},
                                                          {"networkdaisychainEnable", "1"}})
        Engine().UpdateVar(label, ".1", value);
    Build();
    // The low byte stays 0, where a programmed pair of 2 and 2 would show 0x11. The sum of the
    // other fields is 0xE0000000.
    EXPECT_EQ(Register(), 1U << 31 | REMOVE_LOCAL_MAC | 2U << 28);
}
}  // namespace
