#include "IpmxOutput.h"

#include "FpgaMemAdapter.h"
#include "IpmxOutputTestSupport.h"
#include "IpmxMulticastValidator.h"

#include "COp.h"
#include "COpS.h"
#include "CServerDataEngine.h"
#include "CTxnS.h"
#include "Clock.h"
#include "Path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using ::testing::HasSubstr;

constexpr uint32_t kPort0 = 0;
constexpr uint32_t kPort1 = 1;
constexpr uint32_t kVideo = 0;  // FPGA channels of output ".1"
constexpr uint32_t kAudio = 1;
constexpr uint32_t kData = 2;
const ZEL::COid kVideoRow(".1.1.1.1");
const ZEL::COid kAudioRow(".1.1.2.1");
const ZEL::COid kDataRow(".1.1.3.1");
const QW::CMacAddress kEth0Mac("02:00:00:00:00:01");

// An encoder (or decoder) board with two adapters, the output's schema, a recording register store
// behind the register window, scripted ARP answers and the manual clock.
class IpmxOutputTest : public ::testing::Test, protected OutputBench
{
protected:
    IpmxOutputTest()
    {
        m_Engine.Start();
        m_Engine.CreateGroup("Output", ".0", nullptr);
        m_Engine.UpdateVar("outputState", ".0", "1");
        m_Engine.CreateList("NetworkAdapter", ".0", nullptr);
        m_Engine.CreateList("NetworkAdapterVlan", ".0", nullptr);
        AddAdapterRow(m_Engine, ".1", "0", "eth0", "10.20.30.40", "10.20.30.1", kEth0Mac.ToString(false));
        AddAdapterRow(m_Engine, ".2", "1", "eth1", "10.20.31.50", "10.20.31.1", "02:00:00:00:00:02");
    }
    ~IpmxOutputTest() override
    {
        m_Output.reset();
        m_Engine.Stop();
    }

    void Make(bool encoder = true, const ZEL::COid& output = ".1")
    {
        MakeUnit(m_Engine, encoder);
        m_Store.Record().ClearRecord();  // what the HAL wrote when it was built
        m_Output = std::make_unique<IpmxOutput>(m_Engine, output, m_Schedule, m_Hal);
        m_Engine.WaitForEvents();
    }

    // A client transaction, delivered with its end-of-transaction event.
    ZEL::CRet Set(const ZEL::COid& row, std::vector<std::pair<std::string, std::string>> values)
    {
        std::vector<ZEL::COp> ops;
        for (const auto& [label, value] : values)
        {
            ops.emplace_back(label, row, ZEL::CParam(value));
        }
        ZEL::CRet ret = m_Engine.Transact("test", ops);
        m_Engine.WaitForEvents();
        return ret;
    }

    std::string Var(const std::string& label, const ZEL::COid& inst, bool useDefault = true)
    {
        return m_Engine.GetVar("test", label, inst, useDefault).Val().ToString("<none>");
    }

    // After the look-ups seen so far have returned: waits until the running monitors wait again, so
    // the next advance of the clock finds them armed. A monitor waits at least a search period; the
    // saved-value writer's shorter wait, or a wait the last advance has just ended, is not theirs.
    void WaitForMonitorsToWait(size_t running)
    {
        ASSERT_TRUE(m_Signal.WaitFor([&] { return m_Arp.Returned() == m_Arp.Calls().size(); }));
        ASSERT_TRUE(
            QW::Clock::WaitForTimedWaitersUntil(running, QW::Clock::AfterMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS)));
    }

    // Programmed as a transmitting channel to this destination and MAC, from eth0.
    void ExpectSending(uint32_t channel, const std::string& destination, const QW::CMacAddress& mac, uint32_t tos)
    {
        const TxTable table = Table();
        EXPECT_EQ(table.DstIp(kPort0, channel).GetIp(), destination);
        EXPECT_EQ(table.DstMac(kPort0, channel), mac);
        EXPECT_EQ(table.SrcIp(kPort0, channel).GetIp(), "10.20.30.40");
        EXPECT_EQ(table.SrcVersionAndTos(kPort0, channel), 4U << 28 | tos);
        EXPECT_EQ(table.SrcPort(kPort0, channel), 5004U);
        EXPECT_EQ(table.SrcMac(kPort0, channel), kEth0Mac);
    }
    void ExpectCleared(uint32_t port, uint32_t channel)
    {
        const TxTable table = Table();
        EXPECT_TRUE(table.Written(port, channel));
        EXPECT_TRUE(table.DstIp(port, channel).IsZero());
        EXPECT_FALSE(table.DstMac(port, channel).IsValid());
        EXPECT_TRUE(table.SrcIp(port, channel).IsZero());
        EXPECT_EQ(table.SrcPort(port, channel), 0U);
        EXPECT_EQ(table.DstPort(port, channel), 0U);
    }

    ScriptedArp m_Arp{m_Signal};
    ZEL::CServerDataEngine m_Engine{OutputEngineConfig(m_Root("/saved.json"))};
    std::unique_ptr<IpmxOutput> m_Output;
};

TEST_F(IpmxOutputTest, RowsCarryTheirLabelsAndDefaultDestinations)
{
    Make();
    EXPECT_EQ(Var("ipmxoutputLabel", ".1.1.1.1"), "Video");
    EXPECT_EQ(Var("ipmxoutputLabel", ".1.2.2.1"), "Audio");
    EXPECT_EQ(Var("ipmxoutputLabel", ".1.2.3.1"), "Data");
    EXPECT_EQ(Var("ipmxoutputResourceContentionStatus", ".1.2.3.1"), "1");
    EXPECT_EQ(Var("ipmxoutputDestinationIpAddress", ".1.1.1.1"), "239.192.1.1");
}

TEST_F(IpmxOutputTest, AStoredZeroDestinationIsReplacedAndAnotherKept)
{
    m_Engine.UpdateVar("ipmxoutputDestinationIpAddress", ".2.1.1.1", "0.0.0.0");
    m_Engine.UpdateVar("ipmxoutputDestinationIpAddress", ".2.1.2.1", "239.50.0.1");
    Make(true, ".2");
    EXPECT_EQ(Var("ipmxoutputDestinationIpAddress", ".2.1.1.1"), "239.193.1.1");
    EXPECT_EQ(Var("ipmxoutputDestinationIpAddress", ".2.1.2.1"), "239.50.0.1");
    // Output ".2" sends on FPGA channels 3 to 5 with TOS 0.
    EXPECT_EQ(Table().SrcVersionAndTos(kPort0, 3), 4U << 28);
    EXPECT_EQ(Table().DstIp(kPort0, 4).GetIp(), "239.50.0.1");
}

TEST_F(IpmxOutputTest, MulticastStreamProgramsItsChannelWithTheDerivedGroupAndItsMac)
{
    Make();
    ExpectSending(kVideo, "239.192.1.1", QW::CMacAddress("01:00:5e:40:01:01"), 0x90);
    EXPECT_EQ(m_Store.Record().Word(IpFpgaHal::TX_VIDEO_SSRC), 0x12345678U);
    EXPECT_EQ(m_Store.Record().Word(IpFpgaHal::TX_AUDIO_SSRC), 0x12345678U);
    EXPECT_EQ(m_Store.Record().Word(IpFpgaHal::TX_DATA_SSRC), 0x12345678U);
    EXPECT_FALSE(m_Store.Record().WritesTo(IpFpgaHal::TX_VCU_PACING).empty());

    // Automatic: the group follows the adapter's address.
    ASSERT_TRUE(Set(kVideoRow, {{"ipmxoutputDestinationIpAddressMode", "1"}}).Success());
    EXPECT_EQ(Var("ipmxoutputDestinationIpAddress", kVideoRow), "239.1.30.40");
    ExpectSending(kVideo, "239.1.30.40", QW::CMacAddress("01:00:5e:01:1e:28"), 0x90);
    EXPECT_EQ(Table().DstPort(kPort0, kVideo), 5004U);

    m_Engine.UpdateVar("networkadapterIpAddress", ".1", "10.20.30.41");
    m_Engine.WaitForEvents();
    EXPECT_EQ(Var("ipmxoutputDestinationIpAddress", kVideoRow), "239.1.30.41");
    EXPECT_EQ(Table().DstIp(kPort0, kVideo).GetIp(), "239.1.30.41");
    EXPECT_EQ(Table().SrcIp(kPort0, kVideo).GetIp(), "10.20.30.41");

    // A manual group: bit 7 of the second octet is not part of the MAC. Audio goes with TOS 0x88.
    ASSERT_TRUE(Set(kAudioRow, {{"ipmxoutputDestinationIpAddress", "239.129.2.3"},
                                {"ipmxoutputDestinationPort", "6000"}})
                    .Success());
    EXPECT_EQ(Table().DstMac(kPort0, kAudio), QW::CMacAddress("01:00:5e:01:02:03"));
    EXPECT_EQ(Table().DstPort(kPort0, kAudio), 6000U);
    EXPECT_EQ(Table().SrcVersionAndTos(kPort0, kAudio), 4U << 28 | 0x88);
    EXPECT_TRUE(m_Arp.Calls().empty()) << "no monitor for multicast streams";
}

TEST_F(IpmxOutputTest, UnicastStreamWaitsForTheMonitorsMacThenProgramsIt)
{
    Make();
    const QW::CMacAddress receiver("02:aa:bb:cc:dd:ee");
    const QW::CMacAddress gateway("02:00:00:00:00:fe");
    m_Arp.Answer("10.20.30.77", receiver.ToString(false));
    m_Arp.Answer("10.20.30.1", gateway.ToString(false));
    ASSERT_TRUE(
        Set(kVideoRow, {{"ipmxoutputStreamMode", "2"}, {"ipmxoutputDestinationIpAddress", "10.20.30.77"}}).Success());
    // Outside the adapter's subnet: the gateway is resolved and the receiver's address kept.
    ASSERT_TRUE(
        Set(kAudioRow, {{"ipmxoutputStreamMode", "2"}, {"ipmxoutputDestinationIpAddress", "10.99.0.5"}}).Success());
    ExpectCleared(kPort0, kVideo);
    ExpectCleared(kPort0, kAudio);
    EXPECT_TRUE(m_Arp.Calls().empty());

    const uint64_t started = QW::Clock::NowMs();
    QW::Clock::AdvanceMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS);
    ASSERT_TRUE(m_Signal.WaitFor([&] {
        const TxTable table = Table();
        return table.DstMac(kPort0, kVideo) == receiver && table.DstMac(kPort0, kAudio) == gateway;
    }));
    ExpectSending(kVideo, "10.20.30.77", receiver, 0x90);
    ExpectSending(kAudio, "10.99.0.5", gateway, 0x88);
    EXPECT_EQ(m_Arp.CallsFor("10.20.30.77"), 1U);
    EXPECT_EQ(m_Arp.CallsFor("10.20.30.1"), 1U);
    for (const auto& call : m_Arp.Calls())
    {
        EXPECT_EQ(call.nicName, "eth0");
        EXPECT_EQ(call.atMs, started + IpmxOutput::MONITOR_SEARCH_PERIOD_MS);
    }

    // Restarted while found (a port change reprograms the channel), the monitor reports the same
    // MAC again a search period later, which changes nothing on the FPGA; a callback for a channel
    // this output does not have makes no entry.
    WaitForMonitorsToWait(2);
    ASSERT_TRUE(Set(kVideoRow, {{"ipmxoutputDestinationPort", "6000"}}).Success());
    WaitForMonitorsToWait(2);
    const size_t writes = m_Store.Record().Writes().size();
    QW::Clock::AdvanceMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return m_Arp.CallsFor("10.20.30.77") == 2; }));
    WaitForMonitorsToWait(2);
    EXPECT_EQ(m_Store.Record().Writes().size(), writes);
    m_Output->UpdateIpmxPathDstMacAddress(receiver, 99);
    IpmxOutput::StreamConfig_t config;
    EXPECT_FALSE(m_Output->GetStreamConfig(99, config));
}

TEST_F(IpmxOutputTest, AnAnswerOvertakenByADestinationChangeIsNeverProgrammedForTheNewDestination)
{
    Make();
    const QW::CMacAddress first("02:00:00:00:00:71");
    const QW::CMacAddress second("02:00:00:00:00:72");
    m_Arp.Answer("10.20.30.71", first.ToString(false));
    m_Arp.Answer("10.20.30.72", second.ToString(false));
    ASSERT_TRUE(
        Set(kVideoRow, {{"ipmxoutputStreamMode", "2"}, {"ipmxoutputDestinationIpAddress", "10.20.30.71"}}).Success());

    // The first receiver's answer is on its way when a client moves the channel to the second: the
    // operation is taken and the transaction has not ended yet, so the monitor still watches the
    // first receiver and lets its answer through.
    m_Arp.Hold();
    QW::Clock::AdvanceMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return m_Arp.CallsFor("10.20.30.71") == 1; }));
    m_Output->HandleVars("ipmxoutputDestinationIpAddress", kVideoRow, ZEL::CParam(std::string("10.20.30.72")));
    m_Arp.Release();
    WaitForMonitorsToWait(1);
    EXPECT_FALSE(Table().DstMac(kPort0, kVideo).IsValid()) << "the first receiver's MAC went to the second";

    // The transaction ends: the channel waits for the second receiver's own answer.
    m_Output->HandleZelEvent(ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN);
    ExpectCleared(kPort0, kVideo);
    WaitForMonitorsToWait(1);
    QW::Clock::AdvanceMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return Table().DstMac(kPort0, kVideo) == second; }));
    ExpectSending(kVideo, "10.20.30.72", second, 0x90);
}

TEST_F(IpmxOutputTest, AnUnansweredReceiverKeepsItsStreamClearedWithoutHoldingUpOthers)
{
    Make();
    m_Arp.Answer("10.20.30.88", "02:00:00:00:00:88");
    ASSERT_TRUE(
        Set(kVideoRow, {{"ipmxoutputStreamMode", "2"}, {"ipmxoutputDestinationIpAddress", "10.20.30.99"}}).Success());
    ASSERT_TRUE(
        Set(kDataRow, {{"ipmxoutputStreamMode", "2"}, {"ipmxoutputDestinationIpAddress", "10.20.30.88"}}).Success());
    // The silent receiver's look-up takes long; the other stream's monitor goes on regardless.
    for (int round = 1; round <= 2; ++round)
    {
        QW::Clock::AdvanceMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS);
        ASSERT_TRUE(m_Signal.WaitFor([&] { return m_Arp.CallsFor("10.20.30.99") == size_t(round); }));
        WaitForMonitorsToWait(2);
    }
    ASSERT_TRUE(m_Signal.WaitFor([&] { return Table().DstMac(kPort0, kData).IsValid(); }));
    ExpectSending(kData, "10.20.30.88", QW::CMacAddress("02:00:00:00:00:88"), 0x90);
    ExpectCleared(kPort0, kVideo);
}

TEST_F(IpmxOutputTest, ALostReceiverKeepsTheLastProgramming)
{
    Make();
    const QW::CMacAddress receiver("02:00:00:00:00:55");
    m_Arp.Answer("10.20.30.55", receiver.ToString(false));
    ASSERT_TRUE(
        Set(kVideoRow, {{"ipmxoutputStreamMode", "2"}, {"ipmxoutputDestinationIpAddress", "10.20.30.55"}}).Success());
    QW::Clock::AdvanceMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return Table().DstMac(kPort0, kVideo) == receiver; }));
    WaitForMonitorsToWait(1);
    const size_t writes = m_Store.Record().Writes().size();

    // Found: the next look-up a found-state period later gets no answer; the search after it
    // shows that the loss was handled.
    m_Arp.Silence("10.20.30.55");
    QW::Clock::AdvanceMs(IpmxOutput::MONITOR_FOUND_PERIOD_MS);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return m_Arp.CallsFor("10.20.30.55") == 2; }));
    WaitForMonitorsToWait(1);
    QW::Clock::AdvanceMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return m_Arp.CallsFor("10.20.30.55") == 3; }));
    ExpectSending(kVideo, "10.20.30.55", receiver, 0x90);
    EXPECT_EQ(m_Store.Record().Writes().size(), writes) << "the channel keeps sending to the last MAC";
}

TEST_F(IpmxOutputTest, TheUnitWideOutputStateDecidesWhetherChannelsSend)
{
    Make();
    const struct
    {
        const char* value;
        bool sends;
    } cases[] = {{"2", false}, {"TRUE", true}, {"false", false}, {"1", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        m_Store.Record().ClearRecord();
        m_Engine.UpdateVar("outputState", ".0", c.value);
        m_Engine.WaitForEvents();
        for (uint32_t channel : {kVideo, kAudio, kData})
        {
            if (c.sends)
            {
                EXPECT_TRUE(Table().DstMac(kPort0, channel).IsValid());
            }
            else
            {
                ExpectCleared(kPort0, channel);
            }
        }
        // SSRC and video pacing are written either way.
        EXPECT_EQ(m_Store.Record().WritesTo(IpFpgaHal::TX_VIDEO_SSRC).size(), 1U);
        EXPECT_EQ(m_Store.Record().WritesTo(IpFpgaHal::TX_VCU_PACING).size(), 1U);
    }
}

TEST_F(IpmxOutputTest, AConnectorChangeClearsTheOldPortBeforeProgrammingTheNewOne)
{
    Make();
    m_Store.Record().ClearRecord();
    ASSERT_TRUE(Set(kVideoRow, {{"ipmxoutputConnector", "2"}}).Success());
    ExpectCleared(kPort0, kVideo);
    const TxTable table = Table();
    EXPECT_EQ(table.SrcIp(kPort1, kVideo).GetIp(), "10.20.31.50");
    EXPECT_EQ(table.SrcMac(kPort1, kVideo), QW::CMacAddress("02:00:00:00:00:02"));
    EXPECT_EQ(table.DstIp(kPort1, kVideo).GetIp(), "239.192.1.1");
    EXPECT_FALSE(table.Written(kPort0, kAudio)) << "only the changed channel is touched";

    // Changing only the port reprograms the channel in place.
    m_Store.Record().ClearRecord();
    ASSERT_TRUE(Set(kVideoRow, {{"ipmxoutputDestinationPort", "7000"}}).Success());
    EXPECT_FALSE(Table().Written(kPort0, kVideo));
    EXPECT_EQ(Table().DstPort(kPort1, kVideo), 7000U);
}

TEST_F(IpmxOutputTest, AChannelOnAVlanTakesTheVlanInterfaceButTheAdaptersMac)
{
    m_Engine.InsertRow("NetworkAdapterVlan", ".0", ".1.100", ZEL::CParam(ZEL::CParam::PT_OBJECT));
    m_Engine.UpdateVar("networkadaptervlanName", ".1.100", "eth0.100");
    m_Engine.UpdateVar("networkadaptervlanIpAddress", ".1.100", "172.16.5.9");
    m_Engine.UpdateVar("networkadaptervlanSubnetMask", ".1.100", "255.255.0.0");
    m_Engine.UpdateVar("networkadaptervlanGateway", ".1.100", "172.16.0.1");
    Make();
    ASSERT_TRUE(Set(kVideoRow, {{"ipmxoutputVlanId", "100"}, {"ipmxoutputDestinationIpAddressMode", "1"}}).Success());
    const TxTable table = Table();
    EXPECT_EQ(table.SrcIp(kPort0, kVideo).GetIp(), "172.16.5.9");
    EXPECT_EQ(table.SrcMac(kPort0, kVideo), kEth0Mac);
    EXPECT_EQ(table.Vlan(kPort0, kVideo) & 0xfff, 100U);
    EXPECT_EQ(table.DstIp(kPort0, kVideo).GetIp(), "239.1.5.9");
    IpmxOutput::StreamConfig_t config;
    ASSERT_TRUE(m_Output->GetStreamConfig(4, config));
    EXPECT_EQ(config.applied.nicName, "eth0.100");
    EXPECT_EQ(config.applied.nicInstance, ".1.100");

    // Only the adapter's own address is followed, not the VLAN interface's.
    m_Store.Record().ClearRecord();
    m_Engine.UpdateVar("networkadapterIpAddress", ".1", "10.20.30.41");
    m_Engine.UpdateVar("networkadapterIpAddress", ".2", "10.20.31.51");
    m_Engine.WaitForEvents();
    EXPECT_FALSE(Table().Written(kPort0, kVideo));
}

TEST_F(IpmxOutputTest, StatusPollPublishesPathOneConnectionStatus)
{
    Make();
    m_Store.Record().SetWord(IpFpgaHal::TX_CONNECTION_STATUS, 0x80000000u);
    QW::Clock::AdvanceMs(IpmxOutput::STATUS_PERIOD_MS);
    ASSERT_TRUE(m_Schedule.ProcessSchedule());
    for (const char* row : {".1.1.1.1", ".1.1.2.1", ".1.1.3.1"})
    {
        EXPECT_EQ(Var("ipmxoutputConnectionStatus", row, false), "1") << row;
    }
    EXPECT_EQ(Var("ipmxoutputConnectionStatus", ".1.2.1.1", false), "<none>");

    m_Store.Record().SetWord(IpFpgaHal::TX_CONNECTION_STATUS, 0);
    QW::Clock::AdvanceMs(IpmxOutput::STATUS_PERIOD_MS);
    ASSERT_TRUE(m_Schedule.ProcessSchedule());
    EXPECT_EQ(Var("ipmxoutputConnectionStatus", ".1.1.1.1", false), "2");
}

TEST_F(IpmxOutputTest, ADecoderKeepsItsRowsButProgramsNothing)
{
    Make(false);
    EXPECT_EQ(Var("ipmxoutputLabel", ".1.1.1.1"), "Video");
    EXPECT_EQ(Var("ipmxoutputDestinationIpAddress", ".1.1.1.1"), "239.192.1.1");
    ASSERT_TRUE(Set(kVideoRow, {{"ipmxoutputDestinationPort", "7000"}}).Success());
    m_Engine.UpdateVar("outputState", ".0", "1");
    m_Engine.WaitForEvents();
    EXPECT_TRUE(m_Store.Record().Writes().empty());
    QW::Clock::AdvanceMs(IpmxOutput::STATUS_PERIOD_MS);
    EXPECT_EQ(Var("ipmxoutputConnectionStatus", ".1.1.1.1", false), "<none>");
    IpmxOutput::StreamConfig_t config;
    ASSERT_TRUE(m_Output->GetStreamConfig(4, config));
    EXPECT_EQ(config.pending.dstPort, 7000U) << "operations are still recorded";
}

TEST_F(IpmxOutputTest, DestroyedWhileALookUpRunsEndsCleanly)
{
    Make();
    const QW::CMacAddress receiver("02:00:00:00:00:66");
    m_Arp.Answer("10.20.30.66", receiver.ToString(false));
    ASSERT_TRUE(
        Set(kVideoRow, {{"ipmxoutputStreamMode", "2"}, {"ipmxoutputDestinationIpAddress", "10.20.30.66"}}).Success());
    m_Arp.Hold();
    QW::Clock::AdvanceMs(IpmxOutput::MONITOR_SEARCH_PERIOD_MS);
    ASSERT_TRUE(m_Signal.WaitFor([&] { return m_Arp.Calls().size() == 1; }));
    // The destructor waits for the monitor's thread, whose look-up answers once released: the
    // answer is applied whole before the destruction closes the output, or not at all.
    std::thread release([&] { m_Arp.Release(); });
    m_Output.reset();
    release.join();
    const size_t writes = m_Store.Record().Writes().size();
    const TxTable table = Table();
    if (table.DstMac(kPort0, kVideo).IsValid())
    {
        ExpectSending(kVideo, "10.20.30.66", receiver, 0x90);
    }
    else
    {
        ExpectCleared(kPort0, kVideo);
    }
    EXPECT_EQ(m_Store.Record().Writes().size(), writes);
}

TEST_F(IpmxOutputTest, ValidatorRefusesTheControlBlocksOnly)
{
    ASSERT_TRUE(IpmxMulticastValidator::IsCreatorRegistered());
    const struct
    {
        const char* value;
        bool accepted;
    } cases[] = {{"224.0.0.0", false},  {"224.0.0.251", false}, {"224.0.1.255", false}, {"224.0.2.0", true},
                 {"224.1.0.1", true},   {"239.192.1.1", true},  {"10.0.0.1", true},     {"", true},
                 {"0.0.0.0", true},     {"224.0.1", true}};
    const IpmxMulticastValidator validator;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value);
        ZEL::COpS ops(ZEL::COp("ipmxoutputDestinationIpAddress", ".1.1.1.1", c.value));
        ZEL::CTxnS txn;
        const ZEL::CRet ret = validator.ValidateOp(ops, txn, ops.Value(), m_Engine);
        EXPECT_EQ(ret.Success(), c.accepted);
        EXPECT_EQ(ret.Message(), c.accepted ? "" : IpmxMulticastValidator::FORBIDDEN_MESSAGE);
    }
}

TEST_F(IpmxOutputTest, AClientCannotSendToAControlBlockGroup)
{
    Make();
    const ZEL::CRet ret = Set(kVideoRow, {{"ipmxoutputDestinationIpAddress", "224.0.1.1"}});
    EXPECT_FALSE(ret.Success());
    EXPECT_THAT(ret.Message(), HasSubstr(IpmxMulticastValidator::FORBIDDEN_MESSAGE));
    EXPECT_EQ(Var("ipmxoutputDestinationIpAddress", kVideoRow), "239.192.1.1");
}
}  // namespace
