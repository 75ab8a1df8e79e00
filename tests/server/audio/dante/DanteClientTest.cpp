// The Dante shared-memory client against the fake Dante side: attaching and the checks of the
// header, and the period loop's resets, batches and ends.

#include "DanteTestSupport.h"

#include "DanteBuffers.h"
#include "DanteRunner.h"
#include "DanteSystem.h"
#include "DanteTiming.h"

#include <fcntl.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
using DanteTest::CDanteFixture;
using DanteTest::CWaiter;

// Checks the client's attach and its period loop against a fake Dante side living in the same
// process. Attach tests call connect directly and read back error codes and pointers. Loop tests
// create the fake first, because StartLoop takes the segment name from it, then run the loop on a
// second thread whose callbacks record batches and resets. The test thread changes the fake's
// header and waits through m_Events, whose lock guards those records while the loop runs.
class DanteClientTest : public CDanteFixture
{
protected:
    // The loop on its own thread, recording its callbacks.
    void StartLoop()
    {
        ASSERT_EQ(m_Buffers.connect(m_Fake->Config().name, false), 0);
        // Set before the thread exists, so the loop cannot find the flag still false and a later
        // StopLoop is not overwritten.
        m_Running = true;
        m_Thread = std::thread(
            [this]
            {
                const int result = m_Runner.run(
                    m_Running,
                    QW::CFunctor<void(uint32_t)>::FromCallable(
                        [this](uint32_t periods) { m_Events.Update([&] { m_Batches.push_back(periods); }); }),
                    QW::CFunctor<void()>::FromCallable(
                        [this] { m_Events.Update([&] { m_Resets.push_back(m_Batches.size()); }); }));
                m_Events.Update([&] { m_Result = result; });
            });
    }
    void StopLoop()
    {
        m_Running = false;
        // Not joinable when no loop was started or it was already joined, so the destructor can
        // follow a test's own StopLoop.
        if (m_Thread.joinable())
            m_Thread.join();
    }
    // The thread uses members of this class, so it has to be joined before they are destroyed;
    // destroying a joinable std::thread would also terminate the process.
    ~DanteClientTest() override { StopLoop(); }

    bool ResetsReach(size_t count)
    {
        return m_Events.WaitFor([&] { return m_Resets.size() >= count; });
    }
    bool Ended()
    {
        return m_Events.WaitFor([&] { return m_Result != -1; });
    }

    Dante::Buffers m_Buffers;
    Dante::Runner m_Runner{m_Buffers};
    std::atomic<bool> m_Running{false};
    std::thread m_Thread;
    CWaiter m_Events;
    std::vector<uint32_t> m_Batches;  // samples callbacks, by their count of periods
    std::vector<size_t> m_Resets;     // reset callbacks, by the batches delivered before each
    // -1 means run has not returned; the ends tested here give 0 or an errno value.
    int m_Result = -1;
};

TEST_F(DanteClientTest, NamesOfOneTo31CharactersAreTried)
{
    Dante::SharedMemory memory;
    EXPECT_EQ(memory.connect("", false), EINVAL);
    EXPECT_EQ(memory.connect(std::string(32, 'a'), false), EINVAL);
    // ENOENT instead of EINVAL shows that 31 characters passed the length check and the name was
    // looked up.
    EXPECT_EQ(memory.connect(std::string(31, 'a'), false), ENOENT) << "the open is attempted";
    EXPECT_EQ(memory.get(), nullptr);

    Fake();
    ASSERT_EQ(memory.connect("DanteEP", false), 0);
    EXPECT_NE(memory.get(), nullptr);
    EXPECT_EQ(memory.connect("DanteEP", false), EALREADY);
    memory.disconnect();
    EXPECT_EQ(memory.get(), nullptr);
}

TEST_F(DanteClientTest, TheRingsLieInTheMainSegmentOrInTheTxAndRxSegments)
{
    for (const bool split : {false, true})
    {
        SCOPED_TRACE(split ? "Tx and Rx segments" : "main segment");
        FakeDanteModule::Config_t config;
        config.separateSegments = split;
        config.rxChannels = 3;
        FakeDanteModule& fake = Fake(config);
        Dante::Buffers buffers;
        ASSERT_EQ(buffers.connect("DanteEP", false), 0);
        EXPECT_EQ(buffers.getHeader()->rx_channels, 3u);
        EXPECT_NE(buffers.getTimingObjectSubheader(), nullptr);
        // Each ring as the fake sees it, told by a mark at its first and last sample.
        const uint32_t last = fake.Config().samplesPerChannel - 1;
        // Rings 0 to 2 are the receive channels, 3 and 4 the transmit channels 0 and 1. For i = 4
        // the marks are 104 and 204 in transmit ring 1, so a pointer to another ring would show
        // different values.
        for (uint32_t i = 0; i < 5; ++i)
        {
            const bool rx = i < 3;
            int32_t* theirs = rx ? fake.RxRing(i) : fake.TxRing(i - 3);
            int32_t* ours = rx ? buffers.getDanteRxChannel(i) : buffers.getDanteTxChannel(i - 3);
            ASSERT_NE(ours, nullptr) << i;
            theirs[0] = int32_t(100 + i);
            theirs[last] = int32_t(200 + i);
            EXPECT_EQ(ours[0], int32_t(100 + i)) << i;
            EXPECT_EQ(ours[last], int32_t(200 + i)) << i;
        }
        EXPECT_EQ(buffers.getDanteRxChannel(3), nullptr) << "beyond the count read at attach time";
        EXPECT_EQ(buffers.connect("DanteEP", false), EALREADY);
    }
}

TEST_F(DanteClientTest, AMissingRxSegmentLeavesNothingAttached)
{
    FakeDanteModule::Config_t config;
    config.separateSegments = true;
    Fake(config);
    // Removed after the fake has created everything, so the header still describes an Rx segment
    // that can no longer be opened. The failed connect must then leave neither header nor transmit
    // ring behind.
    shm_unlink(Dante::posixName("DanteEPRx").c_str());
    Dante::Buffers buffers;
    EXPECT_EQ(buffers.connect("DanteEP", false), ENOENT);
    EXPECT_EQ(buffers.getHeader(), nullptr);
    EXPECT_EQ(buffers.getDanteTxChannel(0), nullptr);
}

TEST_F(DanteClientTest, AHeaderPlacingAnythingOutsideItsSegmentIsRefused)
{
    struct Case_t
    {
        const char* what;
        std::function<void(FakeDanteModule&)> spoil;
    };
    // Adding 4 bytes moves a ring by one whole int32_t sample, so the alignment stays right and
    // only the bounds can be at fault. The stride reduced by 2 does the reverse: the rings move
    // inwards but start between samples.
    const std::vector<Case_t> cases = {
        {"a receive ring reaching past the segment", [](FakeDanteModule& f) { f.Header().rx_offset += 4; }},
        {"a stride taking the last ring outside", [](FakeDanteModule& f) { f.Header().channel_stride += 4; }},
        {"rings longer than their area", [](FakeDanteModule& f) { f.Header().samples_per_channel += 1; }},
        {"a ring start off the sample grid", [](FakeDanteModule& f) { f.Header().channel_stride -= 2; }},
        {"more channels than a device has",
         [](FakeDanteModule& f)
         {
             // With a stride of 0 all rings share one place, so the excessive count does not push
             // a ring outside and has to be refused for itself.
             f.Header().channel_stride = 0;
             f.Header().rx_channels = Dante::Buffers::MAX_CHANNELS + 1;
         }},
        {"a subheader past the segment",
         [](FakeDanteModule& f) { f.Header().timing_object_offset = f.MainSize() - 4; }},
        {"a semaphore name without its end",
         [](FakeDanteModule& f)
         {
             // The subheader moved to the segment's last 12 bytes, its name filled to the end.
             const size_t at = f.MainSize() - 12;
             f.Header().timing_object_offset = uint32_t(at);
             auto* sub = reinterpret_cast<Dante::timing_object_subheader*>(f.Main() + at);
             sub->kind = Dante::TIMING_KIND_SEMAPHORE;
             // These four bytes reach the segment's end without a zero, so reading the name as a C
             // string would run past the mapping.
             std::memset(sub->semaphore_name, 'x', 4);
         }},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeDanteModule::Config_t config;
        // Without transmit rings the refusal has to come from the receive side or the subheader.
        config.txChannels = 0;
        FakeDanteModule& fake = Fake(config);
        c.spoil(fake);
        Dante::Buffers buffers;
        EXPECT_EQ(buffers.connect("DanteEP", false), EINVAL);
        EXPECT_EQ(buffers.getHeader(), nullptr);
        EXPECT_EQ(buffers.getDanteRxChannel(0), nullptr);
    }
}

TEST_F(DanteClientTest, AnEmptySegmentIsNotReadyYet)
{
    const std::string name = Dante::posixName("DanteEP");
    // A new shared-memory object has size 0, the state between a creator's shm_open and its
    // ftruncate. Connect answers EAGAIN for that, but EINVAL once there is a size too small for
    // the header.
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    Dante::Buffers buffers;
    EXPECT_EQ(buffers.connect("DanteEP", false), EAGAIN);
    ASSERT_EQ(ftruncate(fd, 16), 0);
    EXPECT_EQ(buffers.connect("DanteEP", false), EINVAL) << "smaller than the header";
    close(fd);
    // No fake owns this segment, so the test removes the name itself.
    shm_unlink(name.c_str());
}

TEST_F(DanteClientTest, AnOddResetCountHoldsTheResetUntilItTurnsEvenAndOnlyLaterPeriodsCome)
{
    for (const bool semaphore : {true, false})
    {
        SCOPED_TRACE(semaphore ? "semaphore" : "polling");
        FakeDanteModule::Config_t config;
        config.semaphore = semaphore;
        config.resetCount = 1;
        FakeDanteModule& fake = Fake(config);
        // The fixture lives through both rounds, so the first round's records must go. No loop
        // runs here, so no lock is needed.
        m_Batches.clear();
        m_Resets.clear();
        m_Result = -1;
        StartLoop();
        fake.Advance(5);  // completed while the layout is written: never delivered
        EXPECT_TRUE(m_Events.Read([&] { return m_Resets.empty(); }));
        // The count turns even before the post, so a loop woken by it finds the finished layout.
        fake.SetResetCount(2);
        fake.Post();
        ASSERT_TRUE(ResetsReach(1));
        // Advanced only after the reset was reported, as periods completed before it are dropped.
        // The single batch is therefore 3, not 5 + 3 = 8.
        fake.Advance(3);
        ASSERT_TRUE(m_Events.WaitFor([&] { return !m_Batches.empty(); }));
        EXPECT_EQ(m_Events.Read([&] { return m_Batches; }), std::vector<uint32_t>{3})
            << "one callback for the three periods";
        EXPECT_EQ(m_Events.Read([&] { return m_Resets; }), std::vector<size_t>{0});
        // The flag changes without an Update, so this relies on WaitFor looking again every 10 ms.
        EXPECT_TRUE(m_Events.WaitFor([&] { return m_Runner.isActive(); })) << "set after the callback";

        // A later reset comes once it turns even again.
        fake.SetResetCount(3);
        fake.Post();
        fake.SetResetCount(4);
        fake.Post();
        ASSERT_TRUE(ResetsReach(2));
        // The join comes first, so m_Result can be read without the lock.
        StopLoop();
        EXPECT_EQ(m_Result, 0);
        // The next round attaches the same m_Buffers, which would fail with EALREADY if still
        // connected.
        m_Buffers.disconnect();
    }
}

TEST_F(DanteClientTest, AliveZeroEndsTheLoopWithinOneWait)
{
    FakeDanteModule& fake = Fake();
    StartLoop();
    ASSERT_TRUE(ResetsReach(1));
    fake.Advance(2);
    ASSERT_TRUE(m_Events.WaitFor([&] { return m_Runner.isActive(); }));
    const auto before = std::chrono::steady_clock::now();
    fake.SetAlive(0);
    fake.Post();
    ASSERT_TRUE(Ended());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(m_Result, 0);
    EXPECT_TRUE(m_Runner.isActive()) << "the activity flag keeps its value";
}

TEST_F(DanteClientTest, AResetThatMovesTheRingsEndsTheLoopForANewAttach)
{
    FakeDanteModule& fake = Fake();
    StartLoop();
    ASSERT_TRUE(ResetsReach(1));
    // The header is changed while the count is odd, as a layout being written. At the even count
    // the loop finds one receive channel where the attach had read another layout, and returns
    // ESTALE instead of calling the reset callback.
    fake.SetResetCount(1);
    fake.Header().rx_channels = 1;
    fake.SetResetCount(2);
    fake.Post();
    ASSERT_TRUE(Ended());
    EXPECT_EQ(m_Result, ESTALE);
    EXPECT_EQ(m_Events.Read([&] { return m_Resets.size(); }), 1u) << "no reset callback for the moved layout";
}

TEST_F(DanteClientTest, TheLoopNeedsAttachedBuffersAndItsSemaphore)
{
    // Already true, so neither return below can come from a cleared flag.
    std::atomic<bool> running{true};
    EXPECT_EQ(m_Runner.run(running, {}, {}), EINVAL);

    FakeDanteModule& fake = Fake();
    // The header keeps naming the semaphore, so attaching still works and only the loop's opening
    // of it fails.
    sem_unlink(Dante::posixName(fake.SemaphoreName()).c_str());
    ASSERT_EQ(m_Buffers.connect("DanteEP", false), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(m_Runner.run(running, {}, {}), ENOENT);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error opening timing object: " + std::string(std::strerror(ENOENT)) + "\n");
}

TEST_F(DanteClientTest, ActivityEndsAfterASecondWithoutPeriods)
{
    FakeDanteModule& fake = Fake();
    StartLoop();
    ASSERT_TRUE(ResetsReach(1));
    fake.Advance(1);
    ASSERT_TRUE(m_Events.WaitFor([&] { return m_Runner.isActive(); }));
    // The 20 is the deadline in seconds, not the idle time under test; the flag falls by itself
    // once a second passes without a period.
    ASSERT_TRUE(m_Events.WaitFor([&] { return !m_Runner.isActive(); }, 20))
        << "no period for more than a second";
    fake.Advance(1);
    EXPECT_TRUE(m_Events.WaitFor([&] { return m_Runner.isActive(); }));
}

TEST_F(DanteClientTest, ErrorTextsAreTheSystemsAndTheMemoryOneSaysTheCode)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(Dante::SharedMemory::getErrorMessage(ENOENT), std::strerror(ENOENT));
    // Code 0 gives an empty text, not strerror's wording for success, yet its code is still
    // printed.
    EXPECT_EQ(Dante::SharedMemory::getErrorMessage(0), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "ERROR is " + std::to_string(ENOENT) + "\nERROR is 0\n");
    EXPECT_EQ(Dante::Timing::getErrorMessage(EAGAIN), std::strerror(EAGAIN));
    EXPECT_EQ(Dante::getMonotonicRate(), 1000000000u);
}

TEST_F(DanteClientTest, BoardRootsGiveTheirNamesASuffixOfTheirOwn)
{
    const std::string here = Dante::posixName("DanteEP");
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(here.rfind("/DanteEP.", 0), 0u) << here;
    // At most 43 characters: the slash, 31 of the name plus 2 for "Tx", and 9 for the suffix with
    // its dot.
    EXPECT_LE(Dante::posixName(std::string(31, 'a') + "Tx").size(), 1 + 33 + 9u);
    {
        QW::Path::CScopedRoot other;
        EXPECT_NE(Dante::posixName("DanteEP"), here);
    }
    // With the real file system root as board root the name gets no suffix.
    QW::Path::CScopedRoot board("/");
    EXPECT_EQ(Dante::posixName("DanteEP"), "/DanteEP");
}
}  // namespace
