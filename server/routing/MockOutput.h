#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

#include <log4cpp/Category.hh>

#include "CDelegate.h"
#include "CFunctor.h"
#include "CSchedule.h"
#include "FlowReceiver_t.h"
#include "ScheduledWork.h"

namespace Vzm
{
class Picture;
class Sound;
}  // namespace Vzm

// A software output of the media flows: counts the pictures and, per sound stream, the blocks and
// samples it receives, passes each on to its own subscribers and, when asked, prints the rates to
// standard output every 2000 ms.
//
// Threads: pictures and sounds arrive on the sender's thread, the print runs on the schedule's;
// the picture count is atomic and one lock guards the sound statistics.
class MockOutput
{
public:
    static constexpr uint32_t STATUS_PERIOD_MS = 2000;

    MockOutput(bool printStatus, QW::CSchedule& schedule);
    ~MockOutput();
    MockOutput(const MockOutput&) = delete;
    MockOutput& operator=(const MockOutput&) = delete;

    // The same receiver at every call, so one taken later unsubscribes what an earlier subscribed.
    FlowReceiver_t GetFlow();

    void SubscribePicture(const QW::CFunctor<void(const Vzm::Picture&)>& functor);
    void UnsubscribePicture(const QW::CFunctor<void(const Vzm::Picture&)>& functor);
    void SubscribeSound(const QW::CFunctor<void(unsigned long, const Vzm::Sound&)>& functor);
    void UnsubscribeSound(const QW::CFunctor<void(unsigned long, const Vzm::Sound&)>& functor);

    void ReceivePicture(const Vzm::Picture& picture);
    void ReceiveSound(unsigned long index, const Vzm::Sound& sound);
    // "\rFrames <count> fps <rate> " and "Sound <index> count <blocks> samplerate <rate> " per
    // stream, without a newline, so each print overwrites the last on a terminal.
    void PrintStatus();

private:
    struct SoundStats_t
    {
        uint64_t blocks = 0;
        uint64_t samples = 0;
    };

    [[maybe_unused]] log4cpp::Category& m_Log;  // nothing is logged on it
    QW::CDelegate<void(const Vzm::Picture&)> m_PictureSubscribers;
    QW::CDelegate<void(unsigned long, const Vzm::Sound&)> m_SoundSubscribers;
    QW::CSchedule& m_Schedule;
    ScheduledWork m_Work{m_Schedule};
    QW::CSchedule::CEvent m_StatusEvent;
    uint64_t m_StartTime = 0;
    std::atomic<uint64_t> m_PictureCount{0};
    std::mutex m_StatsMutex;  // guards m_SoundStats
    std::map<unsigned long, SoundStats_t> m_SoundStats;
};
