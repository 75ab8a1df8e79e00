// StatusMonitor on its own schedule and thread, the FPGA's error counters in the recording
// window, the active input as the routing publishes it, and its log captured.

#include "HousekeepingTestSupport.h"

#include <filesystem>
#include <memory>

#include "../LogCapture.h"
#include "StatusMonitor.h"

namespace
{
// A test calls Build first, since Settle, and through it Poll and SwitchOn, dereferences
// m_Monitor. Then SwitchOn starts the watching, Poll runs one round and NewLines returns what that
// round logged.
class StatusMonitorTest : public HousekeepingTest::CHousekeepingFixture
{
protected:
    StatusMonitorTest() { Engine().CreateGroup("InputSelection", ".0", nullptr); }
    ~StatusMonitorTest() override { m_Monitor.reset(); }

    // 1 decoder, 2 encoder (with the FPGA image that matches), 3 an invalid mode.
    void Build(uint32_t mode)
    {
        const std::filesystem::path link = QW::Path::Resolve("/rfs/active/boot/system.bit");
        std::filesystem::create_directories(link.parent_path());
        // create_symlink throws when the link already exists, so a test that builds twice has to
        // remove it in between. Mode 3 gets the receive image, like mode 1.
        std::filesystem::create_symlink(mode == 2 ? "lite_transmit.bit" : "lite_receive.bit", link);
        Engine().UpdateVar("unitMode", ".0", std::to_string(mode));
        // The link and the mode are in place before the monitor is constructed, so it starts on
        // them.
        m_Monitor = std::make_unique<StatusMonitor>(m_Zel.Server(), m_Schedule);
        Settle();
    }
    void Settle() { ASSERT_TRUE(TestSupport::SettleOwnSchedule(Engine(), m_Monitor->Schedule(), 1)); }
    void Poll()
    {
        // One whole period makes one poll due; settling after each 500 ms step lets the monitor's
        // thread finish what is due before the clock moves on.
        TestSupport::AdvanceInSteps(StatusMonitor::POLL_PERIOD_MS, 500, [this] { Settle(); });
    }
    // "1" switches the watching on, "2" off.
    void SwitchOn(const char* state = "1")
    {
        ASSERT_TRUE(
            Engine().Transact("test", {ZEL::COp("statusmonitorState", ".0", ZEL::CParam(state))}).Success());
        Settle();
    }
    // Log lines added since the last call, without the event traces. m_Seen counts the dropped
    // lines too, because it indexes the whole log.
    std::vector<std::string> NewLines()
    {
        const std::vector<std::string> all = m_Log.Lines();
        std::vector<std::string> fresh;
        for (size_t i = m_Seen; i < all.size(); ++i)
            if (all[i].rfind("DEBUG HandleEvent", 0) != 0)
                fresh.push_back(all[i]);
        m_Seen = all.size();
        return fresh;
    }
    // Counts reads since the record was last cleared; writes to the same offset are left out.
    size_t ReadsOf(uint32_t offset) const
    {
        size_t reads = 0;
        for (const RecordingMemAdapter::Access_t& access : m_Mem.Accesses())
            reads += !access.write && access.offset == offset ? 1 : 0;
        return reads;
    }

    LogCapture m_Log{"statusMonitor"};
    size_t m_Seen = 0;
    std::unique_ptr<StatusMonitor> m_Monitor;
};

TEST_F(StatusMonitorTest, TheFirstPollAfterSwitchingOnLogsTheLockAndEveryCounterThatIsNotZero)
{
    Engine().UpdateVar("inputselectionActiveSrc", ".0", "1");
    Engine().UpdateVar("inputselectionActiveInputStatus", ".0", "1");
    m_Mem.SetWord(0x91014, 0x5);
    m_Mem.SetWord(0x9021c, 0x1234);
    Build(2);
    // Off at start: nothing is looked at.
    Poll();
    EXPECT_EQ(NewLines(), std::vector<std::string>{});

    SwitchOn();
    Poll();
    EXPECT_EQ(NewLines(),
              (std::vector<std::string>{"DEBUG HDMI input lock status is from Unlock to Lock",
                                        "ERROR JPEG XS rtp mux error from 0x0 to 0x5",
                                        "ERROR RTP output copy overflow error from 0x0 to 0x34"}));
    // Only changes are logged; a counter that moves outside its bits is no change.
    m_Mem.SetWord(0x91020, 0x10);
    // The low byte stays 0x34 while the upper one goes from 0x12 to 0x56, so no line is due.
    m_Mem.SetWord(0x9021c, 0x5634);
    Engine().UpdateVar("inputselectionActiveSrc", ".0", "3");
    Engine().UpdateVar("inputselectionActiveVideoFormat", ".0", "60");
    Poll();
    const std::vector<std::string> lines = NewLines();
    // Stops the test before a shorter list is indexed below.
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("DEBUG JPEG-XS input video format is from ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "ERROR VCU rtp mux error from 0x0 to 0x10");

    // Off and on again: the last values are kept.
    SwitchOn("2");
    // The counters still hold 0x5, 0x34 and 0x10; had switching off reset the last values, this
    // poll would log them from 0x0 again.
    SwitchOn("1");
    Poll();
    EXPECT_EQ(NewLines(), std::vector<std::string>{});
}

TEST_F(StatusMonitorTest, ADecoderOrAnInvalidModeWatchesTheReceiveCountersUnderTheirMasks)
{
    for (const uint32_t mode : {1u, 3u})
    {
        SCOPED_TRACE(mode);
        // The old monitor goes before its link is replaced. The new one counts from 0x0 again, so
        // both modes expect the same lines.
        m_Monitor.reset();
        std::filesystem::remove(QW::Path::Resolve("/rfs/active/boot/system.bit"));
        m_Mem.SetWord(0x91a28, 0x00ff56ff);
        // Two fields share this word: 0xf3f7 gives 0x300 for the sequence error and 0x7 for the
        // overflow, and the other set bits must not show.
        m_Mem.SetWord(0x91eb4, 0x0000f3f7);
        m_Mem.SetWord(0x9915c, 0x000000ff);
        m_Mem.SetWord(0x99228, 0x7);
        m_Mem.SetWord(0x91014, 0x5);  // an encoder's counter
        Build(mode);
        // Source 5 has no name.
        Engine().UpdateVar("inputselectionActiveSrc", ".0", "5");
        Engine().UpdateVar("inputselectionActiveInputStatus", ".0", "1");
        SwitchOn();
        // Discards what building and switching on logged, so that only the poll is compared.
        NewLines();
        m_Mem.ClearRecord();
        Poll();
        const std::vector<std::string> expected = {
            " input lock status is from Unlock to Lock",
            "JPEG XS rtp input buffer have overflow error from 0x0 to 0x5600",
            "VCU rtp input have sequence error from 0x0 to 0x300",
            "VCU rtp input have RTP overflow error from 0x0 to 0x7",
            "VCU rtp input have Ring buffer underflow error from 0x0 to 0x7",
        };
        std::vector<std::string> lines = NewLines();
        // Cuts the level, up to the first space. The nameless source leaves its own space, hence
        // the leading blank in the first expected line.
        for (std::string& line : lines)
            line = line.substr(line.find(' ') + 1);
        EXPECT_EQ(lines, expected);
        EXPECT_EQ(ReadsOf(0x91eb4), 1u) << "both fields come from one read";
        EXPECT_EQ(ReadsOf(0x91014), 0u);
        // Unlocks the input again, so the second mode starts from the same state as the first.
        Engine().UpdateVar("inputselectionActiveInputStatus", ".0", "0");
    }
}
}  // namespace
