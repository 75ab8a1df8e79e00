#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <log4cpp/Category.hh>

#include "CDelegate.h"
#include "CFunctor.h"
#include "CMessageQueue.h"
#include "CThread.h"
#include "FlowReceiver_t.h"
#include "Picture.h"
#include "PictureInfo_t.h"
#include "Serializer.h"
#include "Sound.h"
#include "SoundGenerator.h"
#include "SoundInfo_t.h"

// A software input of the media flows: while enabled it sends one solid-colour 1080i test picture
// every frame period of 30000/1001 and, from each of its two sound senders, a block of 1024
// samples of a test tone every 1024 sample periods at 48 kHz, to the flows subscribed to it.
//
// Threads: the enabling thread sends the first picture and the first blocks; each sender then
// pushes its next callback with its due time onto the callback queue, "Kvz-GenInput" hands it to
// the media framework's precise scheduler, and that scheduler's thread runs every later callback
// and so every subscriber call. Each of the three senders has exactly one callback in flight while
// enabled. Disable waits until each has seen the stop: never call it from a subscriber.
class GeneratorInput
{
public:
    enum Color_e : uint32_t
    {
        COLOR_BLACK = 0,
        COLOR_WHITE = 1,
        COLOR_YELLOW = 2,
        COLOR_CYAN = 3,
        COLOR_MAGENTA = 4,
        COLOR_RED = 5,
        COLOR_BLUE = 6,
        COLOR_GREEN = 7,
        COLOR_GREY = 8,
    };

    static constexpr uint64_t PTS_CLOCK_HZ = 90000;
    static constexpr unsigned SOUND_SENDERS = 2;
    static constexpr unsigned long SOUND_BLOCK_SAMPLES = 1024;
    static constexpr uint32_t SOUND_SAMPLE_FREQUENCY = 48000;
    static constexpr uint32_t CADENCE_KEY = 3;  // 30000/1001
    static constexpr size_t CALLBACK_QUEUE_CAPACITY = 3;

    // A callback of one sender with the time, in microseconds of QW::Time::GetTicks1M, it is due.
    using Callback_t = std::pair<QW::CFunctor<void(unsigned long)>, uint64_t>;
    using CallbackQueue_t = QW::CMessageQueue<Callback_t>;

    // The frame durations in 90 kHz ticks that repeat at each frame rate: 0 24000/1001, 1 24, 2 25,
    // 3 30000/1001, 4 30, 5 50, 6 60000/1001, 7 60.
    static const std::map<uint32_t, std::vector<uint32_t>>& FrameDurations();

    // One of the generator's sound streams.
    class SoundSender
    {
    public:
        SoundSender(unsigned long index, CallbackQueue_t& queue);
        SoundSender(const SoundSender&) = delete;
        SoundSender& operator=(const SoundSender&) = delete;

        void SubscribeSound(const QW::CFunctor<void(unsigned long, const Vzm::Sound&)>& functor);
        void UnsubscribeSound(const QW::CFunctor<void(unsigned long, const Vzm::Sound&)>& functor);
        void Enable();
        // Returns once the sender's chain has seen the stop; nothing when it was not enabled.
        void Disable();
        // The callback; the time is not used.
        void SendSound(unsigned long at);

    private:
        const unsigned long m_Index;
        const Vzm::SoundInfo_t m_SoundInfo;
        Vzm::SoundGenerator m_Generator;
        std::atomic<bool> m_Enabled{false};
        Serializer m_Serializer;
        std::atomic<uint64_t> m_Pending{0};
        QW::CDelegate<void(unsigned long, const Vzm::Sound&)> m_Subscribers;
        uint64_t m_NextSoundTime = 0;
        CallbackQueue_t& m_Queue;
    };

    GeneratorInput();
    ~GeneratorInput();
    GeneratorInput(const GeneratorInput&) = delete;
    GeneratorInput& operator=(const GeneratorInput&) = delete;

    void SubscribeFlow(const FlowReceiver_t& receiver);
    void UnsubscribeFlow(const FlowReceiver_t& receiver);
    // Starts sending from time stamp 0 and the first cadence entry; nothing when enabled.
    void Enable();
    // Returns once no callback of this generator is left to run; nothing when not enabled.
    void Disable();

    // The colour as bytes luma, Cr, luma, Cb from the most significant (BT.601 studio range); 0 for
    // a colour outside the table.
    uint32_t Translate(Color_e color) const;
    Vzm::Picture GeneratePicture() const;
    // The callback; the time is not used.
    void SendPicture(unsigned long at);

private:
    // The body of "Kvz-GenInput": hands the oldest queued callback to the precise scheduler.
    bool RegisterCallback();
    void WakeRegisterCallback();

    [[maybe_unused]] log4cpp::Category& m_Log;  // nothing is logged on it
    const Color_e m_Color = COLOR_BLUE;
    std::shared_ptr<Vzm::PictureInfo_t> m_PictureInfo;
    Vzm::Picture m_Picture;
    std::vector<uint32_t> m_Cadence;
    uint64_t m_CadenceIndex = 0;
    uint64_t m_NextPictureTime = 0;
    uint64_t m_PictureCount = 0;
    std::atomic<uint64_t> m_PendingPictures{0};
    QW::CDelegate<void(const Vzm::Picture&)> m_PictureSubscribers;
    Serializer m_Serializer;
    std::atomic<bool> m_Enabled{false};
    CallbackQueue_t m_Queue{CALLBACK_QUEUE_CAPACITY};
    QW::CThread m_Thread;
    std::vector<std::unique_ptr<SoundSender>> m_SoundSenders;
};
