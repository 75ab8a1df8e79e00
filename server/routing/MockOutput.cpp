#include "MockOutput.h"

#include <cstdio>

#include "Sound.h"
#include "Time.h"

MockOutput::MockOutput(bool printStatus, QW::CSchedule& schedule)
    : m_Log(log4cpp::Category::getInstance("kvz.MockOutput")), m_Schedule(schedule)
{
    if (!printStatus)
        return;
    m_StartTime = QW::Time::GetTicks1K();
    m_StatusEvent = m_Work.Post([this] { PrintStatus(); }, STATUS_PERIOD_MS, true);
}

MockOutput::~MockOutput()
{
    // A print already running finishes on the schedule; none starts after this.
    m_Work.Close();
    m_StatusEvent.Cancel();
}

FlowReceiver_t MockOutput::GetFlow()
{
    return {QW::MakeFunctor(this, &MockOutput::ReceivePicture),
            QW::MakeFunctor(this, &MockOutput::ReceiveSound)};
}

void MockOutput::SubscribePicture(const QW::CFunctor<void(const Vzm::Picture&)>& functor)
{
    m_PictureSubscribers.Subscribe(functor);
}

void MockOutput::UnsubscribePicture(const QW::CFunctor<void(const Vzm::Picture&)>& functor)
{
    m_PictureSubscribers.Unsubscribe(functor);
}

void MockOutput::SubscribeSound(const QW::CFunctor<void(unsigned long, const Vzm::Sound&)>& functor)
{
    m_SoundSubscribers.Subscribe(functor);
}

void MockOutput::UnsubscribeSound(const QW::CFunctor<void(unsigned long, const Vzm::Sound&)>& functor)
{
    m_SoundSubscribers.Unsubscribe(functor);
}

void MockOutput::ReceivePicture(const Vzm::Picture& picture)
{
    m_PictureSubscribers(picture);
    ++m_PictureCount;
}

void MockOutput::ReceiveSound(unsigned long index, const Vzm::Sound& sound)
{
    m_SoundSubscribers(index, sound);
    std::lock_guard<std::mutex> hold(m_StatsMutex);
    SoundStats_t& stats = m_SoundStats[index];
    ++stats.blocks;
    stats.samples += sound.GetSampleCount();
}

void MockOutput::PrintStatus()
{
    const double elapsed = static_cast<double>(QW::Time::GetTicks1K() - m_StartTime);
    const uint64_t pictures = m_PictureCount.load();
    std::printf("\rFrames %lu fps %f ", static_cast<unsigned long>(pictures),
                static_cast<double>(pictures) / elapsed * 1000.0);
    std::lock_guard<std::mutex> hold(m_StatsMutex);
    for (const auto& [index, stats] : m_SoundStats)
        std::printf("Sound %zu count %lu samplerate %f ", static_cast<size_t>(index),
                    static_cast<unsigned long>(stats.blocks),
                    static_cast<double>(stats.samples) / elapsed * 1000.0);
    std::fflush(stdout);
}
