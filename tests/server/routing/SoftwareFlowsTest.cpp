// The software media flows on the manual clock: the generator's test picture and tone, their
// cadence and time stamps through the precise scheduler, its stop handshake, and the mock output's
// counts, rates and subscribers.

#include "GeneratorInput.h"
#include "MockOutput.h"

#include "../../support/ManualClockRun.h"
#include "CSchedule.h"
#include "Clock.h"
#include "PreciseScheduler.h"
#include "Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
// What reaches a subscriber: when (microseconds of the clock), the time stamp, and for pictures
// the first byte of each plane.
struct Arrival_t
{
    uint64_t at;
    uint64_t pts;
    unsigned long index;  // sound stream
    unsigned long samples;
    std::vector<uint8_t> planes;
};

class Recorder
{
public:
    void Picture(const Vzm::Picture& picture)
    {
        std::vector<uint8_t> planes;
        for (unsigned i = 0; i < Vzm::Picture::CHANNELS; ++i)
            planes.push_back(picture.GetChannel(i).HasBuffer() ? picture.GetChannel(i)[0] : 0);
        std::lock_guard<std::mutex> hold(m_Mutex);
        m_Pictures.push_back({QW::Time::GetTicks1M(), picture.GetPts().GetBase(), 0, 0, planes});
    }
    void Sound(unsigned long index, const Vzm::Sound& sound)
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        m_Sounds.push_back(
            {QW::Time::GetTicks1M(), sound.GetPts().GetBase(), index, sound.GetSampleCount(), {}});
    }
    std::vector<Arrival_t> Pictures() const
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        return m_Pictures;
    }
    std::vector<Arrival_t> Sounds() const
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        return m_Sounds;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        m_Pictures.clear();
        m_Sounds.clear();
    }

private:
    mutable std::mutex m_Mutex;
    std::vector<Arrival_t> m_Pictures;
    std::vector<Arrival_t> m_Sounds;
};

class SoftwareFlowsTest : public ::testing::Test
{
protected:
    ~SoftwareFlowsTest() override
    {
        // Disable waits for each sender's next callback, which the clock has to bring.
        TestSupport::RunOnManualClock([this] { m_Generator.reset(); });
    }

    // Once every sender of the generator has its next callback with the precise scheduler, none
    // of them due yet, moves the clock to the earliest of them, which then runs. With all three
    // waiting nothing runs, so what a sender delivers is done and stamped before the clock moves.
    void StepToNextDue()
    {
        const Vzm::PreciseScheduler& scheduler = Vzm::PreciseScheduler::GetInstance();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;)
        {
            const Vzm::PreciseScheduler::Pending_t pending = scheduler.GetPending();
            if (pending.count == 3 && pending.nextDueUs > QW::Clock::NowUs())
            {
                QW::Clock::AdvanceUs(pending.nextDueUs - QW::Clock::NowUs());
                return;
            }
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "the senders' callbacks do not come back";
            std::this_thread::yield();
        }
    }
    void StepUntilPictures(size_t count)
    {
        for (int step = 0; step < 100 && m_Recorder.Pictures().size() < count; ++step)
            StepToNextDue();
        // The last one runs on the scheduler's thread.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_Recorder.Pictures().size() < count && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
    }

    QW::Clock::CManualScope m_Clock;
    QW::CSchedule m_Schedule;
    MockOutput m_Output{false, m_Schedule};
    Recorder m_Recorder;
    std::unique_ptr<GeneratorInput> m_Generator = std::make_unique<GeneratorInput>();
};

TEST_F(SoftwareFlowsTest, AnEnabledGeneratorSendsItsBluePictureEveryFramePeriodAndTwoTones)
{
    m_Output.SubscribePicture(QW::MakeFunctor(&m_Recorder, &Recorder::Picture));
    m_Output.SubscribeSound(QW::MakeFunctor(&m_Recorder, &Recorder::Sound));
    m_Generator->SubscribeFlow(m_Output.GetFlow());
    const uint64_t enabledAt = QW::Time::GetTicks1M();
    m_Generator->Enable();
    m_Generator->Enable();  // already enabled: nothing more
    ASSERT_EQ(m_Recorder.Pictures().size(), 1u) << "the first picture goes at once, on the enabling thread";
    EXPECT_EQ(m_Recorder.Sounds().size(), 2u);

    StepUntilPictures(3);
    const std::vector<Arrival_t> pictures = m_Recorder.Pictures();
    ASSERT_GE(pictures.size(), 3u);
    const uint64_t period = 3003 * 1000 / 90;  // 33366 us
    for (size_t n = 0; n < 3; ++n)
    {
        EXPECT_EQ(pictures[n].at, enabledAt + n * period) << n;
        EXPECT_EQ(pictures[n].pts, n * 3003) << n;
        EXPECT_EQ(pictures[n].planes, (std::vector<uint8_t>{0x29, 0xF0, 0x6E})) << n;
    }
    // Both sound streams, blocks of 1024 samples every 1024000000 / 48000 us from the start.
    const std::vector<Arrival_t> sounds = m_Recorder.Sounds();
    ASSERT_GE(sounds.size(), 6u);
    for (size_t n = 0; n < 6; ++n)
    {
        EXPECT_EQ(sounds[n].index, n % 2) << n;
        EXPECT_EQ(sounds[n].at, enabledAt + (n / 2) * (1024000000u / 48000u)) << n;
        EXPECT_EQ(sounds[n].samples, 1024u);
    }
    EXPECT_EQ(sounds[2].pts, 1024u * 90000u / 48000u) << "the tone's time stamps run on from 0";
}

TEST_F(SoftwareFlowsTest, AStopWaitsForTheSendersAndTheNextStartBeginsAgainFromZero)
{
    m_Generator->SubscribeFlow(m_Output.GetFlow());
    m_Output.SubscribePicture(QW::MakeFunctor(&m_Recorder, &Recorder::Picture));
    m_Generator->Enable();
    StepUntilPictures(2);
    TestSupport::RunOnManualClock([this] { m_Generator->Disable(); });
    m_Generator->Disable();  // not enabled: returns at once
    EXPECT_EQ(Vzm::PreciseScheduler::GetInstance().GetPending().count, 0u) << "no callback is left";
    const size_t sent = m_Recorder.Pictures().size();
    QW::Clock::AdvanceMs(1000);
    EXPECT_EQ(m_Recorder.Pictures().size(), sent);

    // Twice, so a signal left from a stop could show by releasing the second stop early.
    for (int round = 0; round < 2; ++round)
    {
        m_Recorder.Clear();
        const uint64_t enabledAt = QW::Time::GetTicks1M();
        m_Generator->Enable();
        StepUntilPictures(2);
        const std::vector<Arrival_t> pictures = m_Recorder.Pictures();
        ASSERT_GE(pictures.size(), 2u);
        EXPECT_EQ(pictures[0].pts, 0u);
        EXPECT_EQ(pictures[1].pts, 3003u);
        EXPECT_EQ(pictures[1].at, enabledAt + 3003 * 1000 / 90);
        TestSupport::RunOnManualClock([this] { m_Generator->Disable(); });
        EXPECT_EQ(Vzm::PreciseScheduler::GetInstance().GetPending().count, 0u);
    }

    // A flow unsubscribed gets nothing more; the receiver of a second GetFlow removes the first's.
    m_Generator->UnsubscribeFlow(m_Output.GetFlow());
    m_Recorder.Clear();
    m_Generator->Enable();
    EXPECT_TRUE(m_Recorder.Pictures().empty());
}

TEST(FrameDurationsTest, EachRateRepeatsItsDurationsAndTheColoursAreStudioRange)
{
    const auto& durations = GeneratorInput::FrameDurations();
    EXPECT_EQ(durations.at(0), (std::vector<uint32_t>{3754, 3754, 3754, 3753}));
    EXPECT_EQ(durations.at(6), (std::vector<uint32_t>{1501, 1502}));
    EXPECT_EQ(durations.at(3), (std::vector<uint32_t>{3003}));
    EXPECT_EQ(durations.size(), 8u);
    GeneratorInput generator;
    EXPECT_EQ(generator.Translate(GeneratorInput::COLOR_BLACK), 0x10801080u);
    EXPECT_EQ(generator.Translate(GeneratorInput::COLOR_BLUE), 0x296E29F0u);
    EXPECT_EQ(generator.Translate(GeneratorInput::COLOR_GREY), 0x55805580u);
    EXPECT_EQ(generator.Translate(static_cast<GeneratorInput::Color_e>(9)), 0u);
    const Vzm::Picture picture = generator.GeneratePicture();
    EXPECT_EQ(picture.GetInfo()->width, 1920u);
    EXPECT_EQ(picture.GetInfo()->scanType, Vzm::PictureInfo_t::SCAN_TYPE_INTERLACED);
    EXPECT_EQ(picture.GetChannel(1).Length(), 960u * 540u);
    EXPECT_FALSE(picture.GetPts().IsValid());
}

TEST(MockOutputTest, PrintsItsRatesEveryTwoSecondsAndPassesEverythingOn)
{
    QW::Clock::CManualScope clock;
    QW::CSchedule schedule;
    MockOutput output(true, schedule);
    Recorder recorder;
    output.SubscribeSound(QW::MakeFunctor(&recorder, &Recorder::Sound));
    const FlowReceiver_t flow = output.GetFlow();
    const FlowReceiver_t again = output.GetFlow();
    EXPECT_TRUE(flow.picture == again.picture && flow.sound == again.sound);

    const Vzm::Picture picture;
    for (int n = 0; n < 60; ++n)
        flow.picture(picture);
    const Vzm::Sound block(1024, {Vzm::SoundInfo_t::CHANNEL_LAYOUT_STEREO, 48000}, Vzm::Pcr(0));
    for (int n = 0; n < 94; ++n)
        flow.sound(0, block);
    flow.sound(3, block);
    EXPECT_EQ(recorder.Sounds().size(), 95u);

    QW::Clock::AdvanceMs(2000);
    testing::internal::CaptureStdout();
    schedule.ProcessSchedule();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed,
              "\rFrames 60 fps 30.000000 Sound 0 count 94 samplerate 48128.000000 "
              "Sound 3 count 1 samplerate 512.000000 ");
}
}  // namespace
