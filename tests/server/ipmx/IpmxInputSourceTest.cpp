#include "IpmxInputTestSupport.h"

#include "../LogCapture.h"
#include "FpgaMemAdapter.h"

#include "Clock.h"

#include <algorithm>

namespace
{
using Lines = std::vector<std::string>;

void Noop() {}

class IpmxInputSourceTest : public IpmxInputFixture
{
protected:
    // Moves the manual clock on and runs what fell due on the schedule (the caller installed the
    // clock). A no-op event makes sure the run returns even when nothing else is due.
    void Advance(uint64_t ms)
    {
        QW::Clock::AdvanceMs(ms);
        m_Schedule.AddEvent(QW::CFunctor<void()>(&Noop), 0, false);
        m_Schedule.ProcessSchedule();
        Engine().WaitForEvents();
    }
    // A started group 0 with what its first apply did forgotten.
    IpmxInputSource& Started(const char* oid = ".0.1")
    {
        IpmxInputSource& source = Start(oid);
        // The source hears back its own construction-time publications; a transaction lets it
        // settle them (nothing differs, so nothing is programmed).
        const ZEL::CRet settled = Engine().Transact("test", {});
        EXPECT_TRUE(settled.Success()) << settled.Message();
        Engine().WaitForEvents();
        TakeRx();
        m_Net.Take();
        return source;
    }
    // Video selected from group index 1 turns group 0's video stream off: its entry is written
    // with the enable bit clear and its group is left the way the IGMP version asks; back on, it
    // joins again.
    void CheckDisableAndEnable(const char* version, const std::string& leave)
    {
        Set({{"igmpVersion", ".1", version}});
        Started();
        EXPECT_EQ(IgmpFile(), std::string(version) + "\n");
        Set({{"inputselectionIpGroup", ".0", "2"}});
        EXPECT_EQ(TakeRx(), Lines{"port0 ch0 off 239.192.1.1:5004 d5"});
        EXPECT_EQ(m_Net.Take(), Lines{leave});
        Set({{"inputselectionIpGroup", ".0", "1"}});
        EXPECT_EQ(TakeRx(), Lines{"port0 ch0 on 239.192.1.1:5004 d5"});
        EXPECT_EQ(m_Net.Take(), (Lines{"join eth0 239.192.1.1", "filter eth0 239.192.1.1 exclude -"}));
    }
};

TEST_F(IpmxInputSourceTest, FirstApplyStopsTheBlankEntryAndProgramsEveryPathOneStream)
{
    Start();
    // Defaults: output on, both selections on group 0, so video, audio and data are all enabled on
    // eth0; the blank applied configuration (connector 0) is stopped on port 0 first.
    EXPECT_EQ(TakeRx(), (Lines{"port0 ch0 off 0.0.0.0:0 d5", "port0 ch0 on 239.192.1.1:5004 d5",
                               "port0 ch1 off 0.0.0.0:0 d5", "port0 ch1 on 239.192.1.2:5004 d5",
                               "port0 ch2 off 0.0.0.0:0 d5", "port0 ch2 on 239.192.1.3:5004 d5"}));
    EXPECT_EQ(m_Net.Take(), (Lines{"join eth0 239.192.1.1", "filter eth0 239.192.1.1 exclude -",
                                   "join eth0 239.192.1.2", "filter eth0 239.192.1.2 exclude -",
                                   "join eth0 239.192.1.3", "filter eth0 239.192.1.3 exclude -"}));
    // Rows, labels and default groups of all six streams.
    EXPECT_EQ(Value("ipmxinputLabel", ".1.2.2.1"), "Audio");
    EXPECT_EQ(Value("ipmxinputIpAddress", ".1.2.2.1"), "239.192.2.2");
    EXPECT_EQ(IgmpFile(), "2\n") << "group index 0 forces the IGMP version";
}

TEST_F(IpmxInputSourceTest, EnabledMulticastStreamReprogramsItsChannelAndRejoins)
{
    IpmxInputSource& source = Started();
    size_t writesAtCall = SIZE_MAX;
    int calls = 0;
    auto changed = QW::CFunctor<void()>::FromCallable(
        [&]
        {
            ++calls;
            writesAtCall = RxEntries(m_Mem).size();
        });
    source.SubscribeStreamChanged(changed);

    Set({{"ipmxinputIpAddress", ".1.1.1.1", "239.1.2.3"}, {"ipmxinputPort", ".1.1.1.1", "6000"}});
    EXPECT_EQ(TakeRx(), Lines{"port0 ch0 on 239.1.2.3:6000 d5"}) << "same connector: no stop";
    EXPECT_EQ(m_Net.Take(),
              (Lines{"leave eth0 239.192.1.1", "join eth0 239.1.2.3", "filter eth0 239.1.2.3 exclude -"}));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(writesAtCall, 0U) << "subscribers run before the FPGA write";

    // A second transaction without a change applies nothing; nor does the stored state alone,
    // which the output state and the selection decide.
    Set({{"ipmxinputIpAddress", ".1.1.1.1", "239.1.2.3"}});
    EXPECT_TRUE(TakeRx().empty());
    Set({{"ipmxinputState", ".1.1.1.1", "2"}});
    EXPECT_TRUE(TakeRx().empty());
    EXPECT_TRUE(m_Net.Take().empty());

    // A report request reprograms once, whatever the value written.
    Set({{"ipmxinputSendIgmpReport", ".1.1.1.1", "0"}});
    EXPECT_EQ(TakeRx(), Lines{"port0 ch0 on 239.1.2.3:6000 d5"});
    EXPECT_EQ(m_Net.Take(),
              (Lines{"leave eth0 239.1.2.3", "join eth0 239.1.2.3", "filter eth0 239.1.2.3 exclude -"}));
    Set({{"ipmxinputPort", ".1.1.1.1", "6000"}});
    EXPECT_TRUE(m_Net.Take().empty());
    EXPECT_EQ(calls, 2);
    source.UnsubscribeStreamChanged(changed);
    Set({{"ipmxinputPort", ".1.1.1.1", "6002"}});
    EXPECT_EQ(calls, 2) << "unsubscribed";
}

TEST_F(IpmxInputSourceTest, VideoReprogrammingPulsesTheSwitchOthersDoNot)
{
    Started();
    Set({{"ipmxinputPort", ".1.1.2.1", "7000"}});
    EXPECT_TRUE(m_Mem.WritesTo(IpmxInputSource::VIDEO_SWITCH_REGISTER).empty()) << "audio";
    Set({{"ipmxinputPort", ".1.1.1.1", "7000"}});
    EXPECT_EQ(m_Mem.WritesTo(IpmxInputSource::VIDEO_SWITCH_REGISTER),
              (std::vector<uint32_t>{0x80000000u, 0u}));
}

TEST_F(IpmxInputSourceTest, DisablingLeavesAndStopsTheChannelWithIgmpVersionTwo)
{
    CheckDisableAndEnable("2", "leave eth0 239.192.1.1");
}

TEST_F(IpmxInputSourceTest, DisablingWithIgmpVersionThreeLeavesThroughAnEmptyIncludeFilter)
{
    CheckDisableAndEnable("3", "filter eth0 239.192.1.1 include -");
}

TEST_F(IpmxInputSourceTest, OutputStateTwoDisablesEveryStreamOfBothGroups)
{
    Started(".0.1");
    Started(".0.2");
    Set({{"outputState", ".0", "2"}});
    const Lines rx = TakeRx();
    // Group 0's three streams (joined) and group 1's (already off but re-applied, forced).
    for (const char* entry : {"port0 ch0 off 239.192.1.1:5004 d5", "port0 ch1 off 239.192.1.2:5004 d5",
                              "port0 ch2 off 239.192.1.3:5004 d5", "port0 ch5 off 239.193.1.3:5004 d5"})
    {
        EXPECT_NE(std::find(rx.begin(), rx.end(), entry), rx.end()) << entry;
    }
    EXPECT_TRUE(
        std::none_of(rx.begin(), rx.end(), [](const std::string& e) { return e.find(" on ") != e.npos; }));
    const Lines net = m_Net.Take();
    for (const char* leave : {"leave eth0 239.192.1.1", "leave eth0 239.192.1.2", "leave eth0 239.192.1.3",
                              "leave eth0 239.193.1.3"})
    {
        EXPECT_NE(std::find(net.begin(), net.end(), leave), net.end()) << leave;
    }
    EXPECT_EQ(net.size(), 4U);

    // Data streams of both groups come back with the output; video and audio as selected.
    Set({{"outputState", ".0", "1"}});
    const Lines back = m_Net.Take();
    EXPECT_EQ(
        std::count_if(back.begin(), back.end(), [](const std::string& e) { return e.rfind("join", 0) == 0; }),
        4);
}

TEST_F(IpmxInputSourceTest, GroupIndexOneFiltersByModeAndNeverWritesTheIgmpVersion)
{
    WriteIgmpFile("untouched");
    Started(".0.2");
    EXPECT_EQ(IgmpFile(), "untouched");
    Set({{"inputselectionIpGroup", ".0", "2"}});
    EXPECT_EQ(TakeRx(), Lines{"port0 ch3 on 239.193.1.1:5004 d5"}) << "mode 4 by default";
    Set({{"ipmxinputIpDestFilterMode", ".2.1.1.1", "3"}});
    EXPECT_EQ(TakeRx(), Lines{"port0 ch3 on 239.193.1.1:5004 d4"});
    Set({{"ipmxinputIpDestFilterMode", ".2.1.1.1", "5"}});
    EXPECT_EQ(TakeRx(), Lines{"port0 ch3 on 239.193.1.1:5004 d8"});
}

TEST_F(IpmxInputSourceTest, PathTwoStreamsAreModelledButNeverProgrammed)
{
    LogCapture log("kvz.IpmxInputSource.0.1");
    Started();
    Set({{"ipmxinputIpAddress", ".1.2.1.1", "239.9.9.9"}, {"ipmxinputConnector", ".1.2.1.1", "2"}});
    EXPECT_TRUE(TakeRx().empty());
    EXPECT_TRUE(m_Net.Take().empty());
    const Lines lines = log.Lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "WARN IsConfigSupported(): pathChannel Path2 is unsupported"),
        lines.end());
}

TEST_F(IpmxInputSourceTest, ConnectorChangeStopsTheOldNicFirst)
{
    Started();
    Set({{"ipmxinputConnector", ".1.1.1.1", "2"}});
    EXPECT_EQ(TakeRx(), (Lines{"port0 ch0 off 239.192.1.1:5004 d5", "port1 ch0 on 239.192.1.1:5004 d5"}));
    EXPECT_EQ(m_Net.Take(), (Lines{"leave eth0 239.192.1.1", "join eth1 239.192.1.1",
                                   "filter eth1 239.192.1.1 exclude -"}));
}

TEST_F(IpmxInputSourceTest, UnicastStreamFiltersOnTheInterfaceAddressWithoutMembership)
{
    Started();
    Set({{"ipmxinputStreamMode", ".1.1.2.1", "2"}});
    EXPECT_EQ(TakeRx(), Lines{"port0 ch1 on 10.0.0.5:5004 d5"});
    EXPECT_EQ(m_Net.Take(), Lines{"leave eth0 239.192.1.2"});
    // Back to multicast: no stale membership is left to be "left" first.
    Set({{"ipmxinputStreamMode", ".1.1.2.1", "1"}});
    EXPECT_EQ(m_Net.Take(), (Lines{"join eth0 239.192.1.2", "filter eth0 239.192.1.2 exclude -"}));
}

TEST_F(IpmxInputSourceTest, IgmpSourceRowsBecomeTheSourceFilterInRowOrder)
{
    Started();
    ASSERT_TRUE(m_Board.CreateSourceRow(".1.1.1.1", "10.0.0.9").Success());
    EXPECT_EQ(m_Net.Take(), (Lines{"leave eth0 239.192.1.1", "join eth0 239.192.1.1",
                                   "filter eth0 239.192.1.1 include 10.0.0.9"}));
    ASSERT_TRUE(m_Board.CreateSourceRow(".1.1.1.1", "10.0.0.7").Success());
    EXPECT_EQ(m_Net.Take().back(), "filter eth0 239.192.1.1 include 10.0.0.7,10.0.0.9");
    ASSERT_TRUE(Engine().DestroyRow("test", "IpmxInputIgmp", ".1.1.1.1.10.0.0.9").Success());
    Engine().WaitForEvents();
    EXPECT_EQ(m_Net.Take().back(), "filter eth0 239.192.1.1 include 10.0.0.7");
    EXPECT_EQ(Value("ipmxinputigmpIpAddress", ".1.1.1.1.10.0.0.9"), "<none>");
}

TEST_F(IpmxInputSourceTest, SingleSourceModeReplacesTheRowsWithOneUnicastRow)
{
    Started();
    ASSERT_TRUE(m_Board.CreateSourceRow(".1.1.1.1", "10.0.0.7").Success());
    Set({{"ipmxinputIgmpSourceFilterMode", ".1.1.1.1", "1"},
         {"ipmxinputSourceIpAddress", ".1.1.1.1", "10.0.0.9"}});
    EXPECT_EQ(Value("ipmxinputigmpRowStatus", ".1.1.1.1.10.0.0.7"), "<none>");
    EXPECT_EQ(Value("ipmxinputigmpRowStatus", ".1.1.1.1.10.0.0.9"), "4");
    EXPECT_EQ(m_Net.Take().back(), "filter eth0 239.192.1.1 include 10.0.0.9");

    // A multicast source is refused for the object's own row as for a client's: no row, any source.
    LogCapture log("kvz.IpmxInputSource.0.1");
    Set({{"ipmxinputSourceIpAddress", ".1.1.1.1", "239.5.5.5"}});
    EXPECT_EQ(Value("ipmxinputigmpRowStatus", ".1.1.1.1.10.0.0.9"), "<none>");
    EXPECT_EQ(Value("ipmxinputigmpRowStatus", ".1.1.1.1.239.5.5.5"), "<none>");
    EXPECT_EQ(m_Net.Take().back(), "filter eth0 239.192.1.1 exclude -");
    const Lines lines = log.Lines();
    EXPECT_NE(
        std::find(
            lines.begin(), lines.end(),
            "WARN ProcessIgmpFilterList(): Source IP address 239.5.5.5 is not a unicast address, skipping"),
        lines.end());
}

TEST_F(IpmxInputSourceTest, FailedJoinAndSourceFilterAreLoggedAndTheApplyGoesOn)
{
    LogCapture log("kvz.IpmxInputSource.0.1");
    Started();
    m_Net.FailNext("join", EADDRNOTAVAIL);
    Set({{"ipmxinputIpAddress", ".1.1.1.1", "239.1.2.3"}, {"ipmxinputPort", ".1.1.2.1", "7000"}});
    EXPECT_EQ(TakeRx(), (Lines{"port0 ch0 on 239.1.2.3:5004 d5", "port0 ch1 on 239.192.1.2:7000 d5"}));
    EXPECT_EQ(m_Net.Take(), (Lines{"leave eth0 239.192.1.1", "join eth0 239.1.2.3", "leave eth0 239.192.1.2",
                                   "join eth0 239.192.1.2", "filter eth0 239.192.1.2 exclude -"}));
    // Not joined, so the next change leaves nothing.
    m_Net.FailNext("filter", ENOBUFS);
    Set({{"ipmxinputIpAddress", ".1.1.1.1", "239.1.2.4"}});
    EXPECT_EQ(m_Net.Take(), (Lines{"join eth0 239.1.2.4", "filter eth0 239.1.2.4 exclude -"}));
    const Lines lines = log.Lines();
    for (const char* expected : {"ERROR Failed to join group: Cannot assign requested address",
                                 "ERROR SetSourceFilter(): setsourcefilter failed: No buffer space available",
                                 "ERROR SetSourceFilter failed: No buffer space available"})
    {
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    }
}

TEST_F(IpmxInputSourceTest, OneArpJobRunsWhileSomeStreamIsEnabled)
{
    Started();
    QW::Clock::CManualScope clock;
    const std::string arp = "arp eth0 10.0.0.5 02:00:00:00:00:01";
    Advance(IpmxInputSource::ARP_PERIOD_MS);
    // Each enabled stream announces its interface, the path-2 ones (same state, same interface)
    // included.
    EXPECT_EQ(m_Net.Take(), Lines(6, arp));

    // One of three off: the others keep being announced.
    Set({{"inputselectionIpGroup", ".0", "2"}});
    m_Net.Take();
    Advance(IpmxInputSource::ARP_PERIOD_MS);
    EXPECT_EQ(m_Net.Take(), Lines(4, arp));

    Set({{"outputState", ".0", "2"}});
    m_Net.Take();
    Advance(IpmxInputSource::ARP_PERIOD_MS);
    EXPECT_TRUE(m_Net.Take().empty()) << "no enabled stream, no job";

    Set({{"outputState", ".0", "1"}});
    m_Net.Take();
    Advance(IpmxInputSource::ARP_PERIOD_MS - 1000);
    EXPECT_TRUE(m_Net.Take().empty());
    Advance(1000);
    EXPECT_EQ(m_Net.Take(), Lines(4, arp)) << "exactly one job again";
}

TEST_F(IpmxInputSourceTest, StatusPollPublishesConnectionAndContinuity)
{
    m_Mem.SetWord(IpFpgaHal::RX_CONNECTION_STATUS, 0x80000000u);
    m_Mem.SetWord(IpFpgaHal::RX_CONTINUITY_COUNTER, 7);
    Started();
    QW::Clock::CManualScope clock;
    Advance(IpmxInputSource::STATUS_PERIOD_MS);
    Advance(IpmxInputSource::STATUS_PERIOD_MS);
    EXPECT_EQ(Value("ipmxinputConnectionStatus", ".1.1.1.1"), "1");
    EXPECT_EQ(Value("ipmxinputContinuityStatus", ".1.1.1.1"), "1") << "same reading as the poll before";
    EXPECT_EQ(Value("ipmxinputConnectionStatus", ".1.2.1.1"), "0");
    EXPECT_EQ(Value("ipmxinputContinuityStatus", ".1.2.3.1"), "0");
}

TEST_F(IpmxInputSourceTest, AnEncoderModelsItsStreamsButAppliesNothing)
{
    SetUnitMode(2);
    Start();
    // The ST 2022-7 cache is programmed on every unit.
    EXPECT_EQ(m_Mem.WritesTo(St20227FpgaHal::REG_MAILBOX_CHANNEL), (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(TakeRx().empty());
    EXPECT_TRUE(m_Net.Take().empty());
    Set({{"ipmxinputIpAddress", ".1.1.1.1", "239.1.2.3"}, {"outputState", ".0", "2"}});
    EXPECT_TRUE(TakeRx().empty());
    EXPECT_EQ(Value("ipmxinputLabel", ".1.1.3.1"), "Data");
}

TEST_F(IpmxInputSourceTest, VlanStreamTakesNameAndAddressFromTheVlanRow)
{
    ZEL::CParam vlan(ZEL::CParam::PT_OBJECT);
    vlan["networkadaptervlanName"] = ZEL::CParam(std::string("eth0.100"));
    vlan["networkadaptervlanIpAddress"] = ZEL::CParam(std::string("10.100.0.5"));
    Engine().InsertRow("NetworkAdapterVlan", ".0", ".1.100", vlan);
    Started();
    Set({{"ipmxinputVlanId", ".1.1.2.1", "100"}, {"ipmxinputStreamMode", ".1.1.2.1", "2"}});
    EXPECT_EQ(TakeRx(), Lines{"port0 ch1 on 10.100.0.5:5004 d5"});
    QW::Clock::CManualScope clock;
    m_Net.Take();
    Advance(IpmxInputSource::ARP_PERIOD_MS);
    const Lines arps = m_Net.Take();
    EXPECT_NE(std::find(arps.begin(), arps.end(), "arp eth0.100 10.100.0.5 02:00:00:00:00:01"), arps.end());
}

TEST_F(IpmxInputSourceTest, InterfaceAddressChangeTakesEffectAtTheNextTransaction)
{
    Started();
    Set({{"ipmxinputStreamMode", ".1.1.3.1", "2"}});
    TakeRx();
    Engine().UpdateVar("networkadapterIpAddress", ".1", "10.0.0.77");
    Engine().UpdateVar("networkinterfaceChangeIndicator", ".1.1", "1");
    Engine().WaitForEvents();
    EXPECT_TRUE(TakeRx().empty());
    Set({{"ipmxinputPort", ".1.1.1.1", "5006"}});
    const Lines rx = TakeRx();
    EXPECT_NE(std::find(rx.begin(), rx.end(), "port0 ch2 on 10.0.0.77:5004 d5"), rx.end());
}
}  // namespace
