#include "GadgetProcessor.h"

#include "../../LogCapture.h"
#include "Clock.h"
#include "GadgetTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

namespace
{
using namespace GadgetTest;

// What the fakes were asked, in order, across all of them.
class Journal
{
public:
    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Entries.push_back(entry);
        m_Changed.notify_all();
    }
    // Waits (10 s of real time at most) until the entry has been made `count` times in all.
    bool WaitFor(const std::string& entry, size_t count = 1)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return static_cast<size_t>(std::count(m_Entries.begin(), m_Entries.end(), entry)) >= count; });
    }
    // The entries so far, emptied.
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return std::exchange(m_Entries, {});
    }

private:
    std::mutex m_Mutex;  // guards the entries
    std::condition_variable m_Changed;
    std::vector<std::string> m_Entries;
};

std::string Ids(const std::vector<UsbDeviceId_t>& devices)
{
    std::string text;
    for (const UsbDeviceId_t& device : devices)
    {
        char id[16];
        std::snprintf(id, sizeof(id), " %04x:%04x", device.vendorId, device.productId);
        text += id;
    }
    return text;
}

// A controller that records what the processor asks; the results come from a script (0 once it
// is used up). Its modules go to the test's recording runner.
class FakeController : public GadgetController
{
public:
    explicit FakeController(Journal& journal) : m_Journal(journal) {}
    int CreateGadget() override { return Answer("CreateGadget", m_CreateResults); }
    int EnableGadget() override { return Answer("EnableGadget", m_EnableResults); }
    int RemoveGadget() override { return Answer("RemoveGadget", m_RemoveResults); }
    void ResetGadget() override { m_Journal.Add("ResetGadget"); }

    std::deque<int> m_CreateResults;
    std::deque<int> m_EnableResults;
    std::deque<int> m_RemoveResults;

private:
    int Answer(const char* call, std::deque<int>& results)
    {
        m_Journal.Add(call);
        if (results.empty())
            return 0;
        const int result = results.front();
        results.pop_front();
        return result;
    }
    Journal& m_Journal;
};

class FakeSet : public GadgetFunctionSet
{
public:
    FakeSet(Journal& journal, const char* kind) : m_Journal(journal), m_Kind(kind) {}
    bool AddFunctions(const std::vector<UsbDeviceId_t>& devices) override
    {
        m_Journal.Add("add " + m_Kind + Ids(devices));
        return true;
    }
    bool EnableFunctions() override
    {
        m_Journal.Add("enable " + m_Kind);
        return true;
    }
    void ClearFunctions() override { m_Journal.Add("clear " + m_Kind); }

private:
    Journal& m_Journal;
    const std::string m_Kind;
};

const std::vector<std::string> CLEAR_AND_REMOVE = {"clear HID", "clear UVC", "clear UAC", "RemoveGadget"};

const UsbDeviceId_t KEYBOARD{0x046d, 0xc31c};
const UsbDeviceId_t CAMERA{0x046d, 0x0825};
const UsbDeviceId_t SECOND_CAMERA{0x046d, 0x085e};
const UsbDeviceId_t HEADSET{0x0d8c, 0x0014};
const UsbDeviceId_t SPEAKERPHONE{0x0b0e, 0x0412};
const UsbDeviceId_t HUB{0x1209, 0x0002};

class GadgetProcessorTest : public GadgetRootTest
{
protected:
    void SetUp() override
    {
        GadgetRootTest::SetUp();
        AddDevice("3-1", KEYBOARD.vendorId, KEYBOARD.productId, {HID_KEYBOARD});
        AddDevice("3-2", CAMERA.vendorId, CAMERA.productId, {VIDEO_CONTROL, VIDEO_STREAMING, AUDIO_CONTROL,
                                                              AUDIO_STREAMING, HID_OTHER});
        AddDevice("3-3", SECOND_CAMERA.vendorId, SECOND_CAMERA.productId, {VIDEO_CONTROL, VIDEO_STREAMING});
        AddDevice("3-4", HEADSET.vendorId, HEADSET.productId, {AUDIO_CONTROL, AUDIO_STREAMING, HID_OTHER});
        AddDevice("3-5", SPEAKERPHONE.vendorId, SPEAKERPHONE.productId, {AUDIO_CONTROL, AUDIO_STREAMING});
        AddDevice("3-6", HUB.vendorId, HUB.productId, {{9, 0, 0}});
        m_ScheduleThread.Run();
        GadgetProcessor::Parts_t parts;
        auto controller = std::make_unique<FakeController>(m_Journal);
        m_Controller = controller.get();
        parts.controller = std::move(controller);
        parts.hid = std::make_unique<FakeSet>(m_Journal, "HID");
        parts.uvc = std::make_unique<FakeSet>(m_Journal, "UVC");
        parts.uac = std::make_unique<FakeSet>(m_Journal, "UAC");
        m_Processor = std::make_unique<GadgetProcessor>(m_Schedule, std::move(parts));
    }
    void TearDown() override
    {
        m_Processor.reset();
        m_Schedule.Shutdown();
        m_ScheduleThread.Cancel();
    }

    // Lets the pause between binding and enabling pass once the gadget thread waits in it. A
    // cancelled retry leaves the schedule's thread waiting for its time too.
    void PassTheEnableDelay(size_t timedWaiters = 1)
    {
        ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(timedWaiters));
        QW::Clock::AdvanceMs(GadgetProcessor::ENABLE_DELAY_MS);
    }

    // Lets the retry's delay pass once the schedule's thread waits for it.
    void PassTheRetryDelay()
    {
        ASSERT_TRUE(QW::Clock::WaitForTimedWaitersUntil(
            1, QW::Clock::NowNs() + GadgetProcessor::RETRY_DELAY_MS * 1000000ull));
        ASSERT_TRUE(m_Processor->IsRetryPending());
        QW::Clock::AdvanceMs(GadgetProcessor::RETRY_DELAY_MS);
    }

    std::vector<std::string> OneBuild(const std::string& uvc, const std::string& hid, const std::string& uac)
    {
        std::vector<std::string> build = CLEAR_AND_REMOVE;
        build.insert(build.end(), {"CreateGadget", "add UVC" + uvc, "add HID" + hid, "add UAC" + uac, "EnableGadget",
                                   "enable HID", "enable UAC", "enable UVC"});
        return build;
    }

    QW::Clock::CManualScope m_Clock;
    LogCapture m_Log{"kvz.usbgdgtproc"};
    Journal m_Journal;
    QW::CSchedule m_Schedule;
    QW::CThread m_ScheduleThread{QW::MakeFunctor(&m_Schedule, &QW::CSchedule::ProcessSchedule), "test-schedule", 0,
                                 0};
    FakeController* m_Controller = nullptr;
    std::unique_ptr<GadgetProcessor> m_Processor;
};

// One build: everything of the last gadget cleared and removed, the gadget created, the functions
// added UVC first, the gadget bound, and 200 ms later the relays started HID first.
TEST_F(GadgetProcessorTest, OneBuildRunsInItsOrder)
{
    m_Processor->GetUsbDeviceList({KEYBOARD});
    ASSERT_TRUE(m_Journal.WaitFor("EnableGadget"));
    PassTheEnableDelay();
    ASSERT_TRUE(m_Journal.WaitFor("enable UVC"));
    EXPECT_EQ(m_Journal.Take(), OneBuild("", " 046d:c31c", ""));
    EXPECT_TRUE(m_Log.WaitForLine("DEBUG create gadget success"));
    EXPECT_EQ(m_Processor->GetFailureCount(), 0u);
    EXPECT_FALSE(m_Processor->IsRetryPending());
}

// Nothing is built before a list, and an empty list only removes the gadget; the next list builds.
TEST_F(GadgetProcessorTest, AnEmptyListRemovesTheGadgetAndBuildsNothing)
{
    m_Processor->GetUsbDeviceList({});
    ASSERT_TRUE(m_Journal.WaitFor("RemoveGadget"));
    m_Processor->GetUsbDeviceList({HUB});  // nothing the gadget can offer
    ASSERT_TRUE(m_Journal.WaitFor("RemoveGadget", 2));
    m_Processor->GetUsbDeviceList({KEYBOARD});
    ASSERT_TRUE(m_Journal.WaitFor("EnableGadget"));
    std::vector<std::string> expected = CLEAR_AND_REMOVE;
    expected.insert(expected.end(), CLEAR_AND_REMOVE.begin(), CLEAR_AND_REMOVE.end());
    expected.insert(expected.end(), CLEAR_AND_REMOVE.begin(), CLEAR_AND_REMOVE.end());
    expected.insert(expected.end(), {"CreateGadget", "add UVC", "add HID 046d:c31c", "add UAC", "EnableGadget"});
    EXPECT_EQ(m_Journal.Take(), expected);
    EXPECT_EQ(m_Processor->GetFailureCount(), 0u);
    PassTheEnableDelay();
    ASSERT_TRUE(m_Journal.WaitFor("enable UVC"));
}

// Every HID-capable device once, only the first camera and the first audio device; one device may
// stand in all three lists.
TEST_F(GadgetProcessorTest, DevicesAreSortedIntoTheThreeKinds)
{
    m_Processor->GetUsbDeviceList({HUB, KEYBOARD, SECOND_CAMERA, CAMERA, KEYBOARD, SPEAKERPHONE, HEADSET});
    ASSERT_TRUE(m_Journal.WaitFor("EnableGadget"));
    PassTheEnableDelay();
    ASSERT_TRUE(m_Journal.WaitFor("enable UVC"));
    EXPECT_EQ(m_Journal.Take(), OneBuild(" 046d:085e", " 046d:c31c 046d:0825 0d8c:0014", " 046d:0825"));
    EXPECT_TRUE(m_Log.WaitForLine("DEBUG Found out UAC functions in device 0b0e:0412 "));
}

// A failed build clears the functions, resets the gadget and arms a retry; a new list meanwhile
// cancels it, starts the count again and rebuilds at once.
TEST_F(GadgetProcessorTest, ANewListCancelsAPendingRetry)
{
    m_Controller->m_CreateResults = {USBG_ERROR_NO_DEV};
    m_Processor->GetUsbDeviceList({KEYBOARD});
    ASSERT_TRUE(m_Journal.WaitFor("ResetGadget"));
    std::vector<std::string> failed = CLEAR_AND_REMOVE;
    failed.insert(failed.end(), {"CreateGadget", "clear UVC", "clear HID", "clear UAC", "ResetGadget"});
    EXPECT_EQ(m_Journal.Take(), failed);
    EXPECT_EQ(m_Processor->GetFailureCount(), 1u);
    EXPECT_TRUE(m_Log.WaitForLine("DEBUG create gadget failure 1 times"));
    ASSERT_TRUE(QW::Clock::WaitForTimedWaitersUntil(
        1, QW::Clock::NowNs() + GadgetProcessor::RETRY_DELAY_MS * 1000000ull));
    ASSERT_TRUE(m_Processor->IsRetryPending());

    m_Processor->GetUsbDeviceList({CAMERA});
    EXPECT_FALSE(m_Processor->IsRetryPending());
    EXPECT_EQ(m_Processor->GetFailureCount(), 0u);
    ASSERT_TRUE(m_Journal.WaitFor("EnableGadget"));
    PassTheEnableDelay(2);
    ASSERT_TRUE(m_Journal.WaitFor("enable UVC"));
    EXPECT_EQ(m_Journal.Take(), OneBuild(" 046d:0825", " 046d:0825", " 046d:0825"));
    EXPECT_FALSE(m_Processor->IsRetryPending());
}

// Five failed builds in a row, 2000 ms apart: the counts 1 to 4 and then 4 again; the fifth leaves
// what it made and arms nothing.
TEST_F(GadgetProcessorTest, AFailedBuildIsRetriedFourTimes)
{
    m_Controller->m_EnableResults = {USBG_ERROR_BUSY, USBG_ERROR_BUSY, USBG_ERROR_BUSY, USBG_ERROR_BUSY,
                                     USBG_ERROR_BUSY};
    m_Processor->GetUsbDeviceList({KEYBOARD});
    for (size_t failure = 1; failure <= GadgetProcessor::FAILURE_RETRY_LIMIT; ++failure)
    {
        ASSERT_TRUE(m_Journal.WaitFor("ResetGadget", failure));
        EXPECT_EQ(m_Processor->GetFailureCount(), failure);
        PassTheRetryDelay();
    }
    ASSERT_TRUE(m_Journal.WaitFor("EnableGadget", 5));
    ASSERT_TRUE(m_Log.WaitForLine("DEBUG create gadget failure 4 times", 2));
    EXPECT_FALSE(m_Processor->IsRetryPending());
    EXPECT_EQ(m_Processor->GetFailureCount(), 4u);
    std::vector<std::string> lines;
    for (const std::string& line : m_Log.Lines())
        if (line.find("create gadget failure") != std::string::npos)
            lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "DEBUG create gadget failure 1 times", "DEBUG create gadget failure 2 times",
                         "DEBUG create gadget failure 3 times", "DEBUG create gadget failure 4 times",
                         "DEBUG create gadget failure 4 times"}));
    // A new list builds again, successfully now.
    m_Journal.Take();
    m_Processor->GetUsbDeviceList({KEYBOARD});
    ASSERT_TRUE(m_Journal.WaitFor("EnableGadget"));
    PassTheEnableDelay();
    ASSERT_TRUE(m_Journal.WaitFor("enable UVC"));
    EXPECT_EQ(m_Journal.Take(), OneBuild("", " 046d:c31c", ""));
    EXPECT_EQ(m_Processor->GetFailureCount(), 0u);
}

// The destruction stops the thread, clears the functions and removes the gadget.
TEST_F(GadgetProcessorTest, TheDestructionClearsAndRemoves)
{
    m_Processor.reset();
    EXPECT_EQ(m_Journal.Take(), CLEAR_AND_REMOVE);
}
}  // namespace
