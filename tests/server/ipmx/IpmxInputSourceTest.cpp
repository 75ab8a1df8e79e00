/*
 * Runs the input source on a recorded FPGA and a recorded network: a test changes variables in a
 * transaction, waits until the events have settled and compares the channel entries from TakeRx()
 * and the membership and ARP calls from m_Net.Take(). Both calls empty their record, so the order
 * in which a test takes them matters and leftovers have to be taken before the next step. Timed
 * work runs only when a test installs the manual clock and moves it. The tests follow a stream
 * through enabling, reprogramming, leaving, failing and announcing, for both groups and both IGMP
 * versions.
 */
#include "IpmxInputTestSupport.h"

#include "../LogCapture.h"
#include "FpgaMemAdapter.h"

#include "Clock.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace
{
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::UnorderedElementsAreArray;
using Lines = std::vector<std::string>;

// The functor is built from the address of a function, so the empty event needs a named one.
void Noop() {}

// Adds to the shared fixture a way to step time, a source that has already settled, and two
// scenarios run once for each IGMP version. The expected strings read as port, channel, on or off,
// address and port, destination filter for the FPGA, and as call, interface, group and sources for
// the network.
class IpmxInputSourceTest : public IpmxInputFixture
{
protected:
    // Moves the manual clock on and runs what fell due on the schedule (the caller installed the
    // clock). A no-op event makes sure the run returns even when nothing else is due.
    void Advance(uint64_t ms)
    {
        // The clock has to move first: the schedule decides what is due from the current time.
        QW::Clock::AdvanceMs(ms);
        m_Schedule.AddEvent(QW::CFunctor<void()>(&Noop), 0, false);
        m_Schedule.ProcessSchedule();
        // The jobs just run may have published values; they can be read back only after their
        // events are through.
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
        // The first apply programs every enabled stream. If it stayed on record, the exact lists
        // the tests compare would start with it.
        TakeRx();
        m_Net.Take();
        return source;
    }
    // Video selected from group index 1 turns group 0's video stream off: its entry is written
    // with the enable bit clear and its group is left the way the IGMP version asks; back on, it
    // joins again.
    void CheckDisableAndEnable(const char* version, const std::string& leave)
    {
        // The version is set before the source starts, so that the first apply already finds it
        // and writes it to the file.
        Set({{"igmpVersion", ".1", version}});
        Started();
        EXPECT_EQ(IgmpFile(), std::string(version) + "\n");
        // Selections count from 1: "2" names group index 1, whose object is .0.2, and "1" names
        // group index 0.
        Set({{"inputselectionIpGroup", ".0", "2"}});
        // The entry keeps its address and port and only the enable changes, so the same values
        // return when the stream is selected again.
        EXPECT_EQ(TakeRx(), Lines{"port0 ch0 off 239.192.1.1:5004 d5"});
        EXPECT_EQ(m_Net.Take(), Lines{leave});
        Set({{"inputselectionIpGroup", ".0", "1"}});
        EXPECT_EQ(TakeRx(), Lines{"port0 ch0 on 239.192.1.1:5004 d5"});
        EXPECT_EQ(m_Net.Take(), (Lines{"join eth0 239.192.1.1", "filter eth0 239.192.1.1 exclude -"}));
    }
    // A leave the kernel refuses: the entry is disabled all the same and the socket keeps the
    // group, which the next enable finds there (the kernel answers EADDRINUSE) and takes up with
    // its filter.
    void CheckFailedLeave(const char* version, const std::string& leave, const Lines& messages)
    {
        Set({{"igmpVersion", ".1", version}});
        Started();
        // Opened after the start, so the log holds only what the failing leave and the later join
        // write.
        LogCapture log("kvz.IpmxInputSource.0.1");
        // The first word of the expected call is the operation to fail: "leave" for version 2,
        // "filter" for version 3, which leaves through the source filter.
        m_Net.FailNext(leave.substr(0, leave.find(' ')), EADDRNOTAVAIL);
        Set({{"inputselectionIpGroup", ".0", "2"}});
        EXPECT_EQ(TakeRx(), Lines{"port0 ch0 off 239.192.1.1:5004 d5"});
        EXPECT_EQ(m_Net.Take(), Lines{leave});
        for (const std::string& message : messages)
        {
            EXPECT_THAT(log.Lines(), Contains(message));
        }

        // EADDRINUSE is how the kernel reports a group that the socket already holds, so the
        // source has to treat it as a successful join.
        m_Net.FailNext("join", EADDRINUSE);
        Set({{"inputselectionIpGroup", ".0", "1"}});
        EXPECT_EQ(m_Net.Take(), (Lines{"join eth0 239.192.1.1", "filter eth0 239.192.1.1 exclude -"}));
        EXPECT_THAT(log.Lines(), Not(Contains(HasSubstr("Failed to join group"))));
        // The second disable shows that the source again counts itself as a member; had it taken
        // the refused join for a failure, no leave would follow.
        Set({{"inputselectionIpGroup", ".0", "2"}});
        EXPECT_EQ(m_Net.Take(), Lines{leave}) << "held, so left when disabled";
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
    // The row index is group, path and type, each counted from 1, followed by a constant 1.
    // .1.2.2.1 is group index 0, path 2, audio, and the last two octets of its address repeat path
    // and type.
    EXPECT_EQ(Value("ipmxinputIpAddress", ".1.2.2.1"), "239.192.2.2");
    EXPECT_EQ(IgmpFile(), "2\n") << "group index 0 forces the IGMP version";
}

TEST_F(IpmxInputSourceTest, EnabledMulticastStreamReprogramsItsChannelAndRejoins)
{
    IpmxInputSource& source = Started();
    // SIZE_MAX stands for "never called", which keeps a missing call from looking like a call made
    // before any write.
    size_t writesAtCall = SIZE_MAX;
    int calls = 0;
    auto changed = QW::CFunctor<void()>::FromCallable(
        [&]
        {
            ++calls;
            // Counts the entries recorded at the moment of the call. The record was emptied
            // before, so anything but 0 means the FPGA was written first.
            writesAtCall = RxEntries(m_Mem).size();
        });
    source.SubscribeStreamChanged(changed);

    // Both variables change in one transaction, so the stream is reprogrammed once and the
    // subscribers hear of it once.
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
    // Writing the port it already has shows that the report request was used up and does not
    // repeat at the next transaction.
    Set({{"ipmxinputPort", ".1.1.1.1", "6000"}});
    EXPECT_TRUE(m_Net.Take().empty());
    EXPECT_EQ(calls, 2);

    // Disabling the video stream reprograms it too: the subscribers hear of it first.
    TakeRx();
    Set({{"inputselectionIpGroup", ".0", "2"}});
    EXPECT_EQ(TakeRx(), Lines{"port0 ch0 off 239.1.2.3:6000 d5"});
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(writesAtCall, 0U);

    // The functor object used to subscribe is passed again to unsubscribe, so a subscriber has to
    // keep it.
    source.UnsubscribeStreamChanged(changed);
    Set({{"ipmxinputPort", ".1.1.1.1", "6002"}});
    EXPECT_EQ(calls, 3) << "unsubscribed";
}

TEST_F(IpmxInputSourceTest, VideoReprogrammingPulsesTheSwitchOthersDoNot)
{
    Started();
    // The third number of the row index is the type, so this changes the audio stream, and the
    // switch register must stay untouched.
    Set({{"ipmxinputPort", ".1.1.2.1", "7000"}});
    EXPECT_TRUE(m_Mem.WritesTo(IpmxInputSource::VIDEO_SWITCH_REGISTER).empty()) << "audio";
    Set({{"ipmxinputPort", ".1.1.1.1", "7000"}});
    // The pulse is two writes in this order, the top bit set and then 0; without the second the
    // bit would stay set.
    EXPECT_EQ(m_Mem.WritesTo(IpmxInputSource::VIDEO_SWITCH_REGISTER),
              (std::vector<uint32_t>{0x80000000u, 0u}));
}

TEST_F(IpmxInputSourceTest, DisablingLeavesAndStopsTheChannelWithIgmpVersionTwo)
{
    CheckDisableAndEnable("2", "leave eth0 239.192.1.1");
}

TEST_F(IpmxInputSourceTest, DisablingWithIgmpVersionThreeLeavesThroughAnEmptyIncludeFilter)
{
    // An include filter with an empty source list accepts no sender, which ends the membership
    // without a separate leave call. The following enable therefore has to join again.
    CheckDisableAndEnable("3", "filter eth0 239.192.1.1 include -");
}

TEST_F(IpmxInputSourceTest, OutputStateTwoDisablesEveryStreamOfBothGroups)
{
    // Both sources run side by side on the same records, so their entries can mix; the checks
    // below look for entries instead of comparing the whole list.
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
    // Four leaves and not six: video and audio of group index 1 were never selected and hold no
    // group, whereas its data stream follows the output state alone and was joined.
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
    // Counts only the joins, since each one is followed by a filter call: three for group index 0
    // and one for the data stream of group index 1.
    EXPECT_EQ(
        std::count_if(back.begin(), back.end(), [](const std::string& e) { return e.rfind("join", 0) == 0; }),
        4);
}

TEST_F(IpmxInputSourceTest, GroupIndexOneFiltersByModeAndNeverWritesTheIgmpVersion)
{
    // A marker that no IGMP version would produce, so any write by this object would be noticed.
    WriteIgmpFile("untouched");
    Started(".0.2");
    EXPECT_EQ(IgmpFile(), "untouched");
    Set({{"inputselectionIpGroup", ".0", "2"}});
    EXPECT_EQ(TakeRx(), Lines{"port0 ch3 on 239.193.1.1:5004 d5"}) << "mode 4 by default";
    // The filter mode alone is enough to reprogram the entry. Modes 3, 4 and 5 appear as d4, d5
    // and d8, so the value is looked up and not copied.
    Set({{"ipmxinputIpDestFilterMode", ".2.1.1.1", "3"}});
    EXPECT_EQ(TakeRx(), Lines{"port0 ch3 on 239.193.1.1:5004 d4"});
    Set({{"ipmxinputIpDestFilterMode", ".2.1.1.1", "5"}});
    EXPECT_EQ(TakeRx(), Lines{"port0 ch3 on 239.193.1.1:5004 d8"});
}

TEST_F(IpmxInputSourceTest, PathTwoStreamsAreModelledButNeverProgrammed)
{
    LogCapture log("kvz.IpmxInputSource.0.1");
    Started();
    // Both writes are accepted into the model. The path is refused only when the configuration is
    // applied, which leaves a warning and touches neither the FPGA nor the network.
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
    // Connectors count from 1 while ports count from 0, so connector 2 is port1 and eth1.
    Set({{"ipmxinputConnector", ".1.1.1.1", "2"}});
    // The two ports hold separate entries for channel 0. Writing only the new one would leave the
    // old port's entry enabled.
    EXPECT_EQ(TakeRx(), (Lines{"port0 ch0 off 239.192.1.1:5004 d5", "port1 ch0 on 239.192.1.1:5004 d5"}));
    // The leave names the interface on which the group was joined, not the new one, so it has to
    // use the configuration applied before.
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
    // The group is left and joined again so that the new source list applies from the start;
    // naming a source switches the filter from exclude to include.
    EXPECT_EQ(m_Net.Take(), (Lines{"leave eth0 239.192.1.1", "join eth0 239.192.1.1",
                                   "filter eth0 239.192.1.1 include 10.0.0.9"}));
    ASSERT_TRUE(m_Board.CreateSourceRow(".1.1.1.1", "10.0.0.7").Success());
    // Created last but listed first: the order follows the row index, where .10.0.0.7 comes before
    // .10.0.0.9. back() is enough, as the filter is the last call of a reprogramming.
    EXPECT_EQ(m_Net.Take().back(), "filter eth0 239.192.1.1 include 10.0.0.7,10.0.0.9");
    ASSERT_TRUE(Engine().DestroyRow("test", "IpmxInputIgmp", ".1.1.1.1.10.0.0.9").Success());
    Engine().WaitForEvents();
    EXPECT_EQ(m_Net.Take().back(), "filter eth0 239.192.1.1 include 10.0.0.7");
    EXPECT_EQ(Value("ipmxinputigmpIpAddress", ".1.1.1.1.10.0.0.9"), "<none>");

    // A row's source written again is checked again: a unicast one moves the filter, a group is
    // refused and the filter keeps its source.
    Set({{"ipmxinputigmpIpAddress", ".1.1.1.1.10.0.0.7", "10.0.0.8"}});
    EXPECT_EQ(m_Net.Take().back(), "filter eth0 239.192.1.1 include 10.0.0.8");
    // The row's name remains a unicast address while its value would become a group, so the value
    // has to be checked on every write and not only at creation.
    EXPECT_FALSE(m_Board.Set({{"ipmxinputigmpIpAddress", ".1.1.1.1.10.0.0.7", "239.9.9.9"}}).Success());
    EXPECT_TRUE(m_Net.Take().empty());
    EXPECT_EQ(Value("ipmxinputigmpIpAddress", ".1.1.1.1.10.0.0.7"), "10.0.0.8");
}

TEST_F(IpmxInputSourceTest, ARefusedSourceRowReachesNeitherTheModelNorTheFilter)
{
    Started();
    ZEL::CParam group(ZEL::CParam::PT_OBJECT);
    // A multicast address used as a source; a source filter needs the address of a single sender.
    group["ipmxinputigmpIpAddress"] = ZEL::CParam(std::string("239.1.1.1"));
    const struct
    {
        // The first row fails by its index as well as by its value, the second by its value alone,
        // the third because the value is absent.
        const char* row;
        ZEL::CParam data;
    } cases[] = {
        {".1.1.1.1.239.1.1.1", group},                               // named by a group
        {".1.1.1.1.10.0.0.9", group},                                // a group as its source
        {".1.1.1.1.10.0.0.9", ZEL::CParam(ZEL::CParam::PT_OBJECT)},  // no source at all
    };
    for (const auto& c : cases)
    {
        const ZEL::CRet ret = Engine().CreateRow("test", "IpmxInputIgmp", ZEL::COid(c.row), c.data);
        Engine().WaitForEvents();
        EXPECT_FALSE(ret.Success()) << c.row << " " << c.data.ToString();
        // A refused row must not remain in the model, where the next change of the stream would
        // pick it up.
        EXPECT_EQ(Value("ipmxinputigmpRowStatus", c.row), "<none>");
        EXPECT_TRUE(m_Net.Take().empty()) << c.row << " " << c.data.ToString();
        EXPECT_TRUE(TakeRx().empty());
    }
}

TEST_F(IpmxInputSourceTest, SingleSourceModeReplacesTheRowsWithOneUnicastRow)
{
    Started();
    ASSERT_TRUE(m_Board.CreateSourceRow(".1.1.1.1", "10.0.0.7").Success());
    // Mode 1 takes its single source from the stream's own variable. The row made by hand before
    // has to go, or the filter would contain both senders.
    Set({{"ipmxinputIgmpSourceFilterMode", ".1.1.1.1", "1"},
         {"ipmxinputSourceIpAddress", ".1.1.1.1", "10.0.0.9"}});
    EXPECT_EQ(Value("ipmxinputigmpRowStatus", ".1.1.1.1.10.0.0.7"), "<none>");
    EXPECT_EQ(Value("ipmxinputigmpRowStatus", ".1.1.1.1.10.0.0.9"), "4");
    EXPECT_EQ(m_Net.Take().back(), "filter eth0 239.192.1.1 include 10.0.0.9");

    // A multicast source is refused for the object's own row as for a client's, and 0.0.0.0 names
    // none: either way the rows go, none is made and the group is joined for any source.
    const struct
    {
        const char* source;
        const char* log;
    } cases[] = {
        {"239.5.5.5",
         "WARN ProcessIgmpFilterList(): Source IP address 239.5.5.5 is not a unicast address, skipping"},
        {"0.0.0.0", "DEBUG ProcessIgmpFilterList(): Source IP address is invalid, skipping"},
    };
    for (const auto& c : cases)
    {
        // Each case removes the row, so it is put back first; otherwise the second case would pass
        // without anything having been removed.
        Set({{"ipmxinputSourceIpAddress", ".1.1.1.1", "10.0.0.9"}});
        ASSERT_EQ(Value("ipmxinputigmpRowStatus", ".1.1.1.1.10.0.0.9"), "4");
        // Drops the calls made by restoring the row, so that the filter checked below comes from
        // the refused source.
        m_Net.Take();
        LogCapture log("kvz.IpmxInputSource.0.1");
        Set({{"ipmxinputSourceIpAddress", ".1.1.1.1", c.source}});
        EXPECT_EQ(Value("ipmxinputigmpRowStatus", ".1.1.1.1.10.0.0.9"), "<none>") << c.source;
        EXPECT_EQ(Value("ipmxinputigmpRowStatus", ".1.1.1.1." + std::string(c.source)), "<none>");
        EXPECT_EQ(m_Net.Take().back(), "filter eth0 239.192.1.1 exclude -") << c.source;
        EXPECT_THAT(log.Lines(), Contains(c.log));
    }
}

TEST_F(IpmxInputSourceTest, FailedJoinAndSourceFilterAreLoggedAndTheApplyGoesOn)
{
    LogCapture log("kvz.IpmxInputSource.0.1");
    Started();
    // Only the next join fails. Video is applied before audio, so the failure hits the video
    // stream and the audio stream shows that the apply goes on.
    m_Net.FailNext("join", EADDRNOTAVAIL);
    Set({{"ipmxinputIpAddress", ".1.1.1.1", "239.1.2.3"}, {"ipmxinputPort", ".1.1.2.1", "7000"}});
    EXPECT_EQ(TakeRx(), (Lines{"port0 ch0 on 239.1.2.3:5004 d5", "port0 ch1 on 239.192.1.2:7000 d5"}));
    // The failed join has no filter call after it, because a filter can only be set on a group
    // that the socket holds.
    EXPECT_EQ(m_Net.Take(), (Lines{"leave eth0 239.192.1.1", "join eth0 239.1.2.3", "leave eth0 239.192.1.2",
                                   "join eth0 239.192.1.2", "filter eth0 239.192.1.2 exclude -"}));
    // Not joined, so the next change leaves nothing.
    m_Net.FailNext("filter", ENOBUFS);
    Set({{"ipmxinputIpAddress", ".1.1.1.1", "239.1.2.4"}});
    EXPECT_EQ(m_Net.Take(), (Lines{"join eth0 239.1.2.4", "filter eth0 239.1.2.4 exclude -"}));
    // The refused filter is logged twice, once where it is set and once by the caller, while the
    // refused join has a single line.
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
    // Installed after the start, so the waiting times below are counted on the manual clock.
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
    // With video off on both paths, two types on two paths remain.
    EXPECT_EQ(m_Net.Take(), Lines(4, arp));

    Set({{"outputState", ".0", "2"}});
    m_Net.Take();
    Advance(IpmxInputSource::ARP_PERIOD_MS);
    EXPECT_TRUE(m_Net.Take().empty()) << "no enabled stream, no job";

    Set({{"outputState", ".0", "1"}});
    m_Net.Take();
    // One second before the period is over nothing may be sent: the new job counts from the moment
    // the output came back, not from the schedule of the job that ended.
    Advance(IpmxInputSource::ARP_PERIOD_MS - 1000);
    EXPECT_TRUE(m_Net.Take().empty());
    Advance(1000);
    // A second job left over from before would double the count to eight.
    EXPECT_EQ(m_Net.Take(), Lines(4, arp)) << "exactly one job again";
}

TEST_F(IpmxInputSourceTest, StatusPollPublishesConnectionAndContinuity)
{
    // The readings are set before the source starts, so that every poll finds the same values.
    m_Mem.SetWord(IpFpgaHal::RX_CONNECTION_STATUS, 0x80000000u);
    m_Mem.SetWord(IpFpgaHal::RX_CONTINUITY_COUNTER, 7);
    Started();
    QW::Clock::CManualScope clock;
    Advance(IpmxInputSource::STATUS_PERIOD_MS);
    // The second poll is needed because continuity compares a reading with the one before it.
    Advance(IpmxInputSource::STATUS_PERIOD_MS);
    EXPECT_EQ(Value("ipmxinputConnectionStatus", ".1.1.1.1"), "1");
    EXPECT_EQ(Value("ipmxinputContinuityStatus", ".1.1.1.1"), "1") << "same reading as the poll before";
    // The path 2 rows remain at 0 although path 1 reports a connection.
    EXPECT_EQ(Value("ipmxinputConnectionStatus", ".1.2.1.1"), "0");
    EXPECT_EQ(Value("ipmxinputContinuityStatus", ".1.2.3.1"), "0");
}

TEST_F(IpmxInputSourceTest, AnEncoderModelsItsStreamsButAppliesNothing)
{
    // The unit mode has to be set before the source is created for the whole test to run as an
    // encoder.
    SetUnitMode(2);
    Start();
    // The ST 2022-7 cache is programmed on every unit.
    EXPECT_EQ(m_Mem.WritesTo(St20227FpgaHal::REG_MAILBOX_CHANNEL), (std::vector<uint32_t>{0, 1}));
    EXPECT_TRUE(TakeRx().empty());
    EXPECT_TRUE(m_Net.Take().empty());
    // Neither a new address nor the output state, which reprograms streams on other units, may
    // cause a write here.
    Set({{"ipmxinputIpAddress", ".1.1.1.1", "239.1.2.3"}, {"outputState", ".0", "2"}});
    EXPECT_TRUE(TakeRx().empty());
    EXPECT_EQ(Value("ipmxinputLabel", ".1.1.3.1"), "Data");
}

TEST_F(IpmxInputSourceTest, VlanStreamTakesNameAndAddressFromTheVlanRow)
{
    // The row stands for VLAN 100 on adapter 1, as its index .1.100 says. It has to exist before a
    // stream refers to the VLAN.
    ZEL::CParam vlan(ZEL::CParam::PT_OBJECT);
    vlan["networkadaptervlanName"] = ZEL::CParam(std::string("eth0.100"));
    vlan["networkadaptervlanIpAddress"] = ZEL::CParam(std::string("10.100.0.5"));
    Engine().InsertRow("NetworkAdapterVlan", ".0", ".1.100", vlan);
    Started();
    // Unicast is chosen because only then does the entry show the interface address; a multicast
    // entry would show the group and hide a wrong lookup.
    Set({{"ipmxinputVlanId", ".1.1.2.1", "100"}, {"ipmxinputStreamMode", ".1.1.2.1", "2"}});
    EXPECT_EQ(TakeRx(), Lines{"port0 ch1 on 10.100.0.5:5004 d5"});
    QW::Clock::CManualScope clock;
    m_Net.Take();
    Advance(IpmxInputSource::ARP_PERIOD_MS);
    const Lines arps = m_Net.Take();
    // The other streams still announce eth0 in the same period, so the VLAN line is searched for.
    // It uses the VLAN's own name and address but the same hardware address as eth0.
    EXPECT_NE(std::find(arps.begin(), arps.end(), "arp eth0.100 10.100.0.5 02:00:00:00:00:01"), arps.end());
}

TEST_F(IpmxInputSourceTest, InterfaceAddressChangeTakesEffectAtTheNextTransaction)
{
    // The adapter's interface row exists; the VLAN's is made here as the network settings make it.
    ZEL::CParam vlan(ZEL::CParam::PT_OBJECT);
    vlan["networkadaptervlanName"] = ZEL::CParam(std::string("eth0.100"));
    vlan["networkadaptervlanIpAddress"] = ZEL::CParam(std::string("10.100.0.5"));
    Engine().InsertRow("NetworkAdapterVlan", ".0", ".1.100", vlan);
    // The interface row refers back to the VLAN row through its type and instance. Its change
    // indicator is what the address changes below are signalled with.
    ZEL::CParam vlanInterface(ZEL::CParam::PT_OBJECT);
    vlanInterface["networkinterfaceType"] = ZEL::CParam(std::string("2"));
    vlanInterface["networkinterfaceRefInst"] = ZEL::CParam(std::string(".1.100"));
    vlanInterface["networkinterfaceChangeIndicator"] = ZEL::CParam(std::string("0"));
    Engine().InsertRow("NetworkInterface", ".0", ".1.1.100", vlanInterface);
    Started();
    // Data becomes unicast on the adapter itself and audio, on the next line, on the VLAN, so each
    // address belongs to exactly one stream. The video stream stays multicast and serves only to
    // trigger a transaction.
    Set({{"ipmxinputStreamMode", ".1.1.3.1", "2"}});
    Set({{"ipmxinputVlanId", ".1.1.2.1", "100"}, {"ipmxinputStreamMode", ".1.1.2.1", "2"}});
    TakeRx();

    const struct
    {
        const char* variable;  // the address the network settings change
        const char* row;
        const char* interface;
        const char* address;
        const char* entry;  // the unicast stream on that interface, programmed again
        const char* port;   // of the video stream, the change that ends the next transaction
    } cases[] = {
        {"networkadapterIpAddress", ".1", ".1.1", "10.0.0.77", "port0 ch2 on 10.0.0.77:5004 d5", "5010"},
        {"networkadaptervlanIpAddress", ".1.100", ".1.1.100", "10.100.0.77",
         "port0 ch1 on 10.100.0.77:5004 d5", "5020"},
    };
    for (const auto& c : cases)
    {
        // The address is written before the indicator, so whoever reacts to the indicator already
        // reads the new address.
        Engine().UpdateVar(c.variable, c.row, c.address);
        Engine().UpdateVar("networkinterfaceChangeIndicator", c.interface, c.address);
        Engine().WaitForEvents();
        EXPECT_TRUE(TakeRx().empty()) << "nothing before the transaction ends";
        // The port differs in each case, 5010 and then 5020; a repeated value would be no change
        // and the video stream would not be programmed.
        Set({{"ipmxinputPort", ".1.1.1.1", c.port}});
        const Lines rx = TakeRx();
        EXPECT_THAT(rx, Contains(c.entry)) << c.interface;
        // Two entries, the video stream and the one unicast stream. A third would mean that a
        // stream on the other interface was reprogrammed too.
        EXPECT_EQ(rx.size(), 2U) << "the port changed and the interface's stream, nothing else";
    }
}

TEST_F(IpmxInputSourceTest, AnIgmpVersionChangeAtRunTimeIsForcedAndDecidesTheNextLeave)
{
    Started();
    Set({{"igmpVersion", ".1", "3"}});
    EXPECT_EQ(IgmpFile(), "3\n");
    EXPECT_TRUE(TakeRx().empty()) << "no stream is touched";
    EXPECT_TRUE(m_Net.Take().empty());
    // The group was joined under version 2 and is left in the manner of version 3: what counts is
    // the version in force at the leave, not the one at the join.
    Set({{"inputselectionIpGroup", ".0", "2"}});
    EXPECT_EQ(m_Net.Take(), Lines{"filter eth0 239.192.1.1 include -"});

    Set({{"igmpVersion", ".1", "2"}, {"inputselectionIpGroup", ".0", "1"}});
    EXPECT_EQ(IgmpFile(), "2\n");
    m_Net.Take();
    Set({{"inputselectionIpGroup", ".0", "2"}});
    EXPECT_EQ(m_Net.Take(), Lines{"leave eth0 239.192.1.1"});
}

TEST_F(IpmxInputSourceTest, EachSelectionEnablesTheNamedGroupsStreamsOfItsTypeOnly)
{
    Started(".0.1");
    Started(".0.2");
    // Each case starts with both selections on "1". "2" moves the type to the other group; "0" and
    // "3" name no existing group and switch the type off in both. The entry that was already off
    // is written again, but a leave appears only for the stream that held a group.
    const struct
    {
        const char* selection;
        const char* value;
        Lines rx;
        Lines net;
    } cases[] = {
        {"inputselectionAudioIpGroup",
         "2",
         {"port0 ch1 off 239.192.1.2:5004 d5", "port0 ch4 on 239.193.1.2:5004 d5"},
         {"leave eth0 239.192.1.2", "join eth0 239.193.1.2", "filter eth0 239.193.1.2 exclude -"}},
        {"inputselectionAudioIpGroup",
         "0",
         {"port0 ch1 off 239.192.1.2:5004 d5", "port0 ch4 off 239.193.1.2:5004 d5"},
         {"leave eth0 239.192.1.2"}},
        {"inputselectionAudioIpGroup",
         "3",
         {"port0 ch1 off 239.192.1.2:5004 d5", "port0 ch4 off 239.193.1.2:5004 d5"},
         {"leave eth0 239.192.1.2"}},
        {"inputselectionIpGroup",
         "0",
         {"port0 ch0 off 239.192.1.1:5004 d5", "port0 ch3 off 239.193.1.1:5004 d5"},
         {"leave eth0 239.192.1.1"}},
        {"inputselectionIpGroup",
         "3",
         {"port0 ch0 off 239.192.1.1:5004 d5", "port0 ch3 off 239.193.1.1:5004 d5"},
         {"leave eth0 239.192.1.1"}},
    };
    for (const auto& c : cases)
    {
        Set({{c.selection, ".0", c.value}});
        // Compared without order, because the entries come from two objects and the test does not
        // depend on which applies first.
        EXPECT_THAT(TakeRx(), UnorderedElementsAreArray(c.rx)) << c.selection << " " << c.value;
        EXPECT_THAT(m_Net.Take(), UnorderedElementsAreArray(c.net)) << c.selection << " " << c.value;
        // Back to the first group, and the records emptied, so that every case starts from the
        // same state.
        Set({{c.selection, ".0", "1"}});
        TakeRx();
        m_Net.Take();
    }
}

TEST_F(IpmxInputSourceTest, GroupZeroCachesItsVideoAndAudioAndGroupOneBypassesTheCache)
{
    // dataH: the depth, the kind (1 video, 0 audio) at bit 16, enable at bit 21, bypass at bit 22.
    constexpr uint32_t kEnable = 1u << 21;
    constexpr uint32_t kBypass = 1u << 22;
    // The three lists run in parallel, the first element for video and the second for audio: group
    // index 0 uses channels 0 and 1, group index 1 uses 3 and 4. The data streams have no entry. A
    // bypassed channel is enabled as well, with a depth of 0.
    const struct
    {
        const char* oid;
        std::vector<uint32_t> channels;
        std::vector<uint32_t> dataL;
        std::vector<uint32_t> dataH;
    } cases[] = {
        {".0.1", {0, 1}, {0x70000000, 0x5F000000}, {0x7FFF | 1u << 16 | kEnable, 0x3FF | kEnable}},
        {".0.2", {3, 4}, {0, 0}, {1u << 16 | kEnable | kBypass, kEnable | kBypass}},
    };
    for (const auto& c : cases)
    {
        // Cleared before each start, so that the writes of the first object do not appear in the
        // second one's lists.
        m_Mem.ClearRecord();
        Start(c.oid);
        EXPECT_EQ(m_Mem.WritesTo(St20227FpgaHal::REG_MAILBOX_CHANNEL), c.channels) << c.oid;
        EXPECT_EQ(m_Mem.WritesTo(St20227FpgaHal::REG_MAILBOX_DATA_L), c.dataL) << c.oid;
        EXPECT_EQ(m_Mem.WritesTo(St20227FpgaHal::REG_MAILBOX_DATA_H), c.dataH) << c.oid;
    }
}

TEST_F(IpmxInputSourceTest, AFailedIgmpVersionTwoLeaveIsLoggedAndTheMembershipTakenUpAgain)
{
    CheckFailedLeave("2", "leave eth0 239.192.1.1",
                     {"ERROR Failed to leave group (IGMP V2): Cannot assign requested address"});
}

TEST_F(IpmxInputSourceTest, AFailedIgmpVersionThreeLeaveIsLoggedAndTheMembershipTakenUpAgain)
{
    // Version 3 leaves through the filter, so the failure is logged by the filter call and again
    // by the leave.
    CheckFailedLeave("3", "filter eth0 239.192.1.1 include -",
                     {"ERROR SetSourceFilter(): setsourcefilter failed: Cannot assign requested address",
                      "ERROR Failed to leave group (IGMP V3): Cannot assign requested address"});
}

TEST_F(IpmxInputSourceTest, ReportsJoinAndLeaveAnEnabledConfigurationOnly)
{
    IpmxInputSource& source = Started();
    // A configuration that belongs to none of the modelled streams, so the two report functions
    // can be tried without an apply. Its joined flag is updated by the calls and decides whether a
    // leave has anything to do.
    IpmxInputSource::IpConfig_t config;
    config.state = ENABLE_ON;
    config.streamMode = IP_STREAM_MODE_MULTICAST;
    config.ipAddress = QW::CIpAddress("239.7.7.7");
    config.nicName = "eth0";
    config.igmpFilterList = {{".1.1.1.1.10.0.0.9", QW::CIpAddress("10.0.0.9")}};

    source.SendIgmpJoinReport(config);
    EXPECT_EQ(m_Net.Take(), (Lines{"join eth0 239.7.7.7", "filter eth0 239.7.7.7 include 10.0.0.9"}));
    EXPECT_TRUE(config.joined);
    source.SendIgmpLeaveReport(config);
    EXPECT_EQ(m_Net.Take(), Lines{"leave eth0 239.7.7.7"});
    EXPECT_FALSE(config.joined);

    // The flag was cleared by the leave just before, so a second one must not reach the network.
    source.SendIgmpLeaveReport(config);  // holds no group
    config.state = ENABLE_OFF;
    source.SendIgmpJoinReport(config);
    config.state = ENABLE_ON;
    config.streamMode = IP_STREAM_MODE_UNICAST;
    source.SendIgmpJoinReport(config);
    EXPECT_TRUE(m_Net.Take().empty());
    config.streamMode = IP_STREAM_MODE_MULTICAST;
    // Setting the flag by hand isolates the other condition: even a held group is not left when
    // the configuration is disabled.
    config.joined = true;
    config.state = ENABLE_OFF;
    source.SendIgmpLeaveReport(config);
    EXPECT_TRUE(m_Net.Take().empty());

    // A join report starts the announcement period again; after a leave report the streams that
    // are still enabled keep being announced.
    QW::Clock::CManualScope clock;
    const Lines arps(6, "arp eth0 10.0.0.5 02:00:00:00:00:01");
    Advance(IpmxInputSource::ARP_PERIOD_MS);
    EXPECT_EQ(m_Net.Take(), arps);
    // Stops one second before the next announcement, so that a restart of the period can be seen.
    Advance(IpmxInputSource::ARP_PERIOD_MS - 1000);
    config.state = ENABLE_ON;
    config.joined = false;
    source.SendIgmpJoinReport(config);
    m_Net.Take();
    // The old due time passes in silence, which shows that the join replaced the running job and
    // did not add another one.
    Advance(1000);
    EXPECT_TRUE(m_Net.Take().empty());
    Advance(IpmxInputSource::ARP_PERIOD_MS - 1000);
    EXPECT_EQ(m_Net.Take(), arps);
    source.SendIgmpLeaveReport(config);
    m_Net.Take();
    // The leave concerned only the separate configuration. The six modelled streams are still
    // enabled, so the job must survive it.
    Advance(IpmxInputSource::ARP_PERIOD_MS);
    EXPECT_EQ(m_Net.Take(), arps);
}

TEST_F(IpmxInputSourceTest, DestroyingTheSocketEndsEveryMembershipUntilANewOneIsMade)
{
    // Opened before the start, since the socket is first created while the source starts.
    LogCapture log("kvz.IpmxInputSource.0.1");
    // The first socket cannot be opened, and the source still has to start; its streams stay
    // without membership until CreateSocket() succeeds.
    m_Net.FailNext("open", EMFILE);
    IpmxInputSource& source = Started();
    EXPECT_THAT(log.Lines(), Contains("ERROR Socket creation failed!"));
    EXPECT_TRUE(source.CreateSocket());
    EXPECT_TRUE(source.CreateSocket()) << "an open socket is kept";

    // A new group joins; the socket goes, and with it every membership: the next change leaves
    // nothing and its join fails for want of a socket, until one is made again.
    Set({{"ipmxinputIpAddress", ".1.1.1.1", "239.1.2.3"}});
    m_Net.Take();
    source.DestroySocket();
    LogCapture closed("kvz.IpmxInputSource.0.1");
    Set({{"ipmxinputIpAddress", ".1.1.1.1", "239.1.2.4"}});
    // No leave comes before the join, so the source has forgotten its memberships together with
    // the socket. The recorded join is the attempt, which then fails with a bad descriptor.
    EXPECT_EQ(m_Net.Take(), Lines{"join eth0 239.1.2.4"});
    EXPECT_THAT(closed.Lines(), Contains("ERROR Failed to join group: Bad file descriptor"));
    m_Net.FailNext("open", EMFILE);
    // The failure is returned and leaves nothing behind that would stop the next call from opening
    // a socket.
    EXPECT_FALSE(source.CreateSocket());
    EXPECT_TRUE(source.CreateSocket());
    Set({{"ipmxinputIpAddress", ".1.1.1.1", "239.1.2.5"}});
    // Again without a leave, because the previous join failed; the new socket carries both the
    // join and its filter.
    EXPECT_EQ(m_Net.Take(), (Lines{"join eth0 239.1.2.5", "filter eth0 239.1.2.5 exclude -"}));
}
}  // namespace
