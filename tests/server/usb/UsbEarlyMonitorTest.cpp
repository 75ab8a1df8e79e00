#include "UsbEarlyMonitor.h"

#include "UsbTreeSupport.h"

#include "Time.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using Recorder_t = UsbTest::Recorder<UsbEarlyNotifyMsg_t>;

class UsbEarlyMonitorTest : public UsbTest::MonitorTest<UsbEarlyMonitor, UsbEarlyNotifyMsg_t>
{
protected:
    UsbEarlyMonitorTest() : MonitorTest("kvz.usbearlymonitor") {}
};

TEST_F(UsbEarlyMonitorTest, OnlyAnAddIsReportedWithTheTickItWasRead)
{
    m_Monitor.ProcessEvent("remove", "1-1.2");
    m_Monitor.ProcessEvent("bind", "1-1.2");
    m_Monitor.ProcessEvent("change", "1-1.2");
    EXPECT_TRUE(m_Recorder.Messages().empty());

    QW::Clock::AdvanceMs(1234);
    const uint64_t now = QW::Time::GetTicks1K();
    m_Monitor.ProcessEvent("add", "1-1.2");
    ASSERT_EQ(m_Recorder.Messages().size(), 1u);
    EXPECT_EQ(m_Recorder.Messages()[0].busId, "1-1.2");
    EXPECT_EQ(m_Recorder.Messages()[0].arrivalTime, now);

    m_Monitor.ProcessEvent(nullptr, "1-1.3");
    EXPECT_EQ(m_Recorder.Messages().size(), 1u);
    const std::vector<std::string> lines = m_Log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WARN failed to get udev action"), lines.end());
}

// Under a test's root the kernel's announcements come from the root's device tree.
TEST_F(UsbEarlyMonitorTest, ANewDeviceEntryIsAnAddAndWhatWasThereBeforeIsNot)
{
    UsbTest::Tree::Add(UsbTest::HUB);
    m_Monitor.StartMonitor();
    // An interface entry is no whole device.
    UsbTest::Tree::Put(UsbTest::Tree::Folder() / "1-1:1.1" / "bInterfaceClass", "09\n");
    UsbTest::NextScan();
    UsbTest::WaitForScanDone();
    UsbTest::Tree::Add(UsbTest::KEYBOARD);
    const uint64_t before = QW::Time::GetTicks1K();
    UsbTest::NextScan();
    ASSERT_TRUE(m_Recorder.WaitFor(1));
    UsbTest::Tree::Remove("1-1.2");
    UsbTest::NextScan();
    UsbTest::WaitForScanDone();
    const std::vector<UsbEarlyNotifyMsg_t> messages = m_Recorder.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].busId, "1-1.2");
    EXPECT_EQ(messages[0].arrivalTime, before + UsbTreeWatch::SCAN_PERIOD_MS);
    EXPECT_NE(m_Recorder.Threads()[0], std::this_thread::get_id());
}

// On the board root the monitor reads the kernel's uevents through udev; whether or not this
// machine lets it listen, it starts and stops without hanging.
TEST(UsbEarlyMonitorBoardTest, TheUdevMonitorStartsAndStops)
{
    ASSERT_TRUE(QW::Path::IsBoardRoot());
    UsbEarlyMonitor monitor;
    monitor.StartMonitor();
    monitor.StopMonitor();
    monitor.StartMonitor();
}
}  // namespace
