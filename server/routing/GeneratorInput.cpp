/*
 * Produces a test picture and test sound by three chains of callbacks, each of which sends one
 * item, works out when the next is due and queues itself again. Enable starts the chains by
 * calling the send methods directly; after that the queue, RegisterCallback and the precise
 * scheduler carry them on. A pending counter and a serializer in each chain let Disable wait for
 * the last callback. Due times are in microseconds, picture time stamps in 90 kHz ticks.
 */
#include "GeneratorInput.h"

#include <cstring>

#include "Pcr.h"
#include "PreciseScheduler.h"
#include "Time.h"

namespace
{
// Microseconds of `ticks` of the 90 kHz clock, rounded down.
uint64_t TicksToUs(uint64_t ticks)
{
    // 90 ticks are 1000 microseconds, so a 3003-tick frame gives 3003000 / 90 = 33366. Multiplying
    // first keeps the fraction until the final division.
    return ticks * 1000u / 90u;
}
}  // namespace

const std::map<uint32_t, std::vector<uint32_t>>& GeneratorInput::FrameDurations()
{
    // Rates without a whole number of ticks per frame spread the remainder over several entries:
    // 3754 + 3754 + 3754 + 3753 = 15015, four times 3753.75, and 1501 + 1502 = 3003, twice 1501.5.
    static const std::map<uint32_t, std::vector<uint32_t>> durations = {
        {0, {3754, 3754, 3754, 3753}},
        {1, {3750}},
        {2, {3600}},
        {3, {3003}},
        {4, {3000}},
        {5, {1800}},
        {6, {1501, 1502}},
        {7, {1500}},
    };
    return durations;
}

GeneratorInput::SoundSender::SoundSender(unsigned long index, CallbackQueue_t& queue)
    : m_Index(index),
      m_SoundInfo{Vzm::SoundInfo_t::CHANNEL_LAYOUT_STEREO, SOUND_SAMPLE_FREQUENCY},
      m_Queue(queue)
{
}

void GeneratorInput::SoundSender::SubscribeSound(
    const QW::CFunctor<void(unsigned long, const Vzm::Sound&)>& functor)
{
    m_Subscribers.Subscribe(functor);
}

void GeneratorInput::SoundSender::UnsubscribeSound(
    const QW::CFunctor<void(unsigned long, const Vzm::Sound&)>& functor)
{
    m_Subscribers.Unsubscribe(functor);
}

void GeneratorInput::SoundSender::Enable()
{
    // The exchange makes a repeated call harmless: a second chain would share the counter and the
    // due time with the first.
    if (m_Enabled.exchange(true))
        return;
    m_Generator.SetBasePts(0);
    m_Serializer.Reset();
    m_NextSoundTime = QW::Time::GetTicks1M();
    // SendSound begins by decrementing the counter, so this direct call has to be counted like a
    // queued one.
    ++m_Pending;
    SendSound(0);
}

void GeneratorInput::SoundSender::Disable()
{
    if (!m_Enabled.exchange(false))
        return;
    m_Serializer.Wait();
}

void GeneratorInput::SoundSender::SendSound(unsigned long)
{
    const uint64_t pending = --m_Pending;
    if (!m_Serializer.Continue())
    {
        // After a stop the chain ends here without queuing again, and the last pending callback
        // releases the thread waiting in Disable.
        if (pending == 0)
            m_Serializer.Notify();
        return;
    }
    Vzm::Sound sound(SOUND_BLOCK_SAMPLES, m_SoundInfo, Vzm::Pcr(0));
    m_Generator.GenerateSound(sound);
    m_Subscribers(m_Index, sound);
    // 1024 samples at 48000 Hz last 21333 microseconds. Adding to the previous due time, not to
    // the current time, keeps a late callback from delaying all later ones.
    if (sound.GetSampleFrequency() != 0)
        m_NextSoundTime += uint64_t{1024000000} / sound.GetSampleFrequency();
    // Counted before queuing, because the scheduler's thread may run the callback at once and its
    // decrement would wrap an unsigned zero.
    ++m_Pending;
    m_Queue.Put({QW::MakeFunctor(this, &SoundSender::SendSound), m_NextSoundTime});
}

GeneratorInput::GeneratorInput()
    : m_Log(log4cpp::Category::getInstance("kvz.GeneratorInput")),
      m_PictureInfo(std::make_shared<Vzm::PictureInfo_t>()),
      m_Thread(QW::MakeFunctor(this, &GeneratorInput::RegisterCallback), "Kvz-GenInput",
               QW::CThread::GetPriority(), QW::CThread::GetPolicy())
{
    m_Thread.SetCancelHook(QW::MakeFunctor(this, &GeneratorInput::WakeRegisterCallback));
    m_Cadence = FrameDurations().at(CADENCE_KEY);
    m_PictureInfo->width = 1920;
    m_PictureInfo->height = 1080;
    m_PictureInfo->frameRateNum = 30000;
    m_PictureInfo->frameRateDen = 1001;
    m_PictureInfo->pixelFormat = {Vzm::PictureInfo_t::PIXEL_FORMAT_I420, false};
    m_PictureInfo->scanType = Vzm::PictureInfo_t::SCAN_TYPE_INTERLACED;
    m_Picture = GeneratePicture();
    for (unsigned long index = 0; index < SOUND_SENDERS; ++index)
        m_SoundSenders.push_back(std::make_unique<SoundSender>(index, m_Queue));
    // Started last, once the senders and the picture exist.
    m_Thread.Run();
}

GeneratorInput::~GeneratorInput()
{
    // The chains must end first: their callbacks point at this object and its senders, and the
    // wake-up callback needs room in the queue.
    Disable();
    m_Thread.Cancel();
    m_SoundSenders.clear();
}

void GeneratorInput::SubscribeFlow(const FlowReceiver_t& receiver)
{
    m_PictureSubscribers.Subscribe(receiver.picture);
    for (const std::unique_ptr<SoundSender>& sender : m_SoundSenders)
        sender->SubscribeSound(receiver.sound);
}

void GeneratorInput::UnsubscribeFlow(const FlowReceiver_t& receiver)
{
    m_PictureSubscribers.Unsubscribe(receiver.picture);
    for (const std::unique_ptr<SoundSender>& sender : m_SoundSenders)
        sender->UnsubscribeSound(receiver.sound);
}

void GeneratorInput::Enable()
{
    if (m_Enabled.exchange(true))
        return;
    m_CadenceIndex = 0;
    m_PictureCount = 0;
    m_Serializer.Reset();
    for (const std::unique_ptr<SoundSender>& sender : m_SoundSenders)
        sender->Enable();
    m_NextPictureTime = QW::Time::GetTicks1M();
    ++m_PendingPictures;
    SendPicture(0);
}

void GeneratorInput::Disable()
{
    if (!m_Enabled.exchange(false))
        return;
    for (const std::unique_ptr<SoundSender>& sender : m_SoundSenders)
        sender->Disable();
    m_Serializer.Wait();
}

uint32_t GeneratorInput::Translate(Color_e color) const
{
    static const uint32_t words[] = {0x10801080, 0xEB80EB80, 0xD292D210, 0xAA10AAA6, 0x6BDE6BCA,
                                     0x52F0525A, 0x296E29F0, 0x91229136, 0x55805580};
    return color < sizeof(words) / sizeof(words[0]) ? words[color] : 0;
}

Vzm::Picture GeneratorInput::GeneratePicture() const
{
    Vzm::Picture picture(m_PictureInfo, Vzm::Pcr());
    const uint32_t word = Translate(m_Color);
    // Planes are ordered luma, Cb, Cr, while the word holds Cr before Cb. Blue, 0x296E29F0, gives
    // 0x29, 0xF0 and 0x6E.
    const uint8_t fill[Vzm::Picture::CHANNELS] = {
        static_cast<uint8_t>(word >> 24), static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 16)};
    for (unsigned channel = 0; channel < Vzm::Picture::CHANNELS; ++channel)
    {
        const QW::CSlice<uint8_t> plane = picture.GetChannel(channel);
        if (plane.HasBuffer())
            std::memset(plane.Data(), fill[channel], plane.Length());
    }
    return picture;
}

void GeneratorInput::SendPicture(unsigned long)
{
    const uint64_t pending = --m_PendingPictures;
    if (!m_Serializer.Continue())
    {
        if (pending == 0)
            m_Serializer.Notify();
        return;
    }
    const uint64_t num = m_PictureInfo->frameRateNum;
    // Computed from the picture count, so rounding never adds up: picture 2 gets 2 * 90000 * 1001
    // / 30000 = 6006.
    const uint64_t pts = num == 0 ? 0 : m_PictureCount * PTS_CLOCK_HZ * m_PictureInfo->frameRateDen / num;
    ++m_PictureCount;
    m_Picture.SetPts(pts);
    const uint32_t duration = m_Cadence[m_CadenceIndex];
    m_CadenceIndex = (m_CadenceIndex + 1) % m_Cadence.size();
    m_NextPictureTime += TicksToUs(duration);
    m_PictureSubscribers(m_Picture);
    ++m_PendingPictures;
    m_Queue.Put({QW::MakeFunctor(this, &GeneratorInput::SendPicture), m_NextPictureTime});
}

bool GeneratorInput::RegisterCallback()
{
    Callback_t callback;
    // The empty callback from WakeRegisterCallback is dropped here; it only serves to end the
    // wait.
    if (m_Queue.Get(callback) && !callback.first.IsEmpty())
        Vzm::PreciseScheduler::GetInstance().ScheduleEvent(callback.first, callback.second);
    return true;
}

void GeneratorInput::WakeRegisterCallback()
{
    // An empty callback ends the wait; every chain has stopped, so there is room for it.
    m_Queue.Put(Callback_t(), 0);
}
