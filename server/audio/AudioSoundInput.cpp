#include "AudioSoundInput.h"

#include "FpgaMemAdapter.h"
#include "SoundConversion.h"

#include <log4cpp/Category.hh>

#include <cstring>

AudioSoundInput::AudioSoundInput()
    : m_Thread(QW::MakeFunctor(this, &AudioSoundInput::ReceiveThread), "SoundReceive",
               QW::CThread::GetHighestPriority(), QW::CThread::GetPolicy()),
      m_Registers(*FpgaMemAdapter::Instance()),
      m_File(MEM_DEV, 1, 0, true),
      m_Mapping(m_File, AUDIO_PCM_DDR_SIZE, AUDIO_PCM_DDR_BASE),
      m_Ring(m_Mapping.GetPointer()),
      m_Interrupt(UIO_DEV),
      m_Log(log4cpp::Category::getInstance("kvz.AudioSoundInput"))
{
    m_Thread.SetCancelHook(QW::MakeFunctor(this, &AudioSoundInput::Wake));
    if (!m_Mapping.IsValid())
    {
        m_Log.error("%s(): the PCM capture area of %s is not mapped, captured blocks carry silence", "AudioSoundInput",
                    MEM_DEV);
    }
}

AudioSoundInput::~AudioSoundInput() { m_Thread.Cancel(); }

AudioSoundInput::Config_t AudioSoundInput::GetConfig() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Config;
}

bool AudioSoundInput::Configure(const Config_t& config)
{
    const uint64_t bytes = uint64_t(config.samples) * config.channels * ONE_WORD_BYTES;
    if (config.sampleRate == 0 || bytes == 0 || bytes > AUDIO_PCM_RING_SIZE)
    {
        m_Log.error("%s(): refused %u Hz, %u channels, %u samples: a block must fit the %u-byte ring", "Configure",
                    config.sampleRate, config.channels, config.samples, AUDIO_PCM_RING_SIZE);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Config = config;
    return true;
}

void AudioSoundInput::Start()
{
    m_BlockCounter = 0;
    m_Running = true;
    m_Thread.Run();
    m_Log.debug("%s(): start receiving", "Start");
}

void AudioSoundInput::Stop()
{
    RequestStop();
    m_Thread.Pause();
    WakeWait();
    m_Log.debug("%s(): stop receiving", "Stop");
}

void AudioSoundInput::RequestStop()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Running = false;
    m_DrainRequest = true;
}

void AudioSoundInput::WakeWait()
{
    m_Stopped.notify_all();
    if (m_Interrupt.IsValid())
    {
        m_Interrupt.Signal();
    }
}

void AudioSoundInput::Wake()
{
    RequestStop();
    WakeWait();
}

void AudioSoundInput::WaitForStop() { m_Thread.PauseAndWait(); }

void AudioSoundInput::WaitForStopRequest()
{
    if (!m_InterruptErrorLogged)
    {
        m_Log.error("%s(): the interrupt of %s cannot be used, no sound is captured", "ReceiveThread", UIO_DEV);
        m_InterruptErrorLogged = true;
    }
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Stopped.wait(lock, [this] { return !m_Running; });
}

unsigned long AudioSoundInput::CalculatePts() { return (m_BlockCounter++) * 90000; }

void AudioSoundInput::SendTimestamp(unsigned long pts)
{
    const uint32_t second = m_Registers.Read(REG_TIMESTAMP_SECOND);
    const uint32_t third = m_Registers.Read(REG_TIMESTAMP_THIRD);
    const uint32_t first = m_Registers.Read(REG_TIMESTAMP_FIRST);
    m_Timestamp(pts, first, second, third);
}

bool AudioSoundInput::ReceiveThread()
{
    const Config_t config = GetConfig();
    const uint32_t samples = config.samples;
    const uint32_t channels = config.channels;
    const uint32_t blockBytes = samples * channels * ONE_WORD_BYTES;
    Vzm::Sound sound(samples, {Vzm::SoundInfo_t::CHANNEL_LAYOUT_STEREO, config.sampleRate}, Vzm::Pcr(0));
    QW::CSlice<int> buffer(size_t(samples) * channels);
    uint32_t readOffset = 0;

    while (m_Running)
    {
        if (!m_Interrupt.IsValid())
        {
            WaitForStopRequest();
            continue;
        }
        m_Interrupt.WaitForInterrupt(-1);
        if (m_DrainRequest.exchange(false))
        {
            m_Log.debug("%s(): Receive drain request", "ReceiveThread");
            break;
        }
        if ((m_Registers.Read(REG_FILL_LEVEL) >> 16) < samples + FILL_MARGIN)
        {
            continue;
        }
        if (readOffset >= AUDIO_PCM_RING_SIZE)
        {
            readOffset -= AUDIO_PCM_RING_SIZE;
        }
        if (m_Ring != nullptr)
        {
            // A block that does not divide the ring goes on at its start.
            const uint32_t first = std::min(blockBytes, AUDIO_PCM_RING_SIZE - readOffset);
            auto* into = reinterpret_cast<uint8_t*>(buffer.Data());
            std::memcpy(into, m_Ring + readOffset, first);
            std::memcpy(into + first, m_Ring, blockBytes - first);
        }
        readOffset = (readOffset + blockBytes) % AUDIO_PCM_RING_SIZE;
        WritePcmFile(buffer);

        for (unsigned long c = 0; c < sound.GetChannelCount() && c < channels; ++c)
        {
            QW::CSlice<int32_t> slots = sound.GetChannel(c);
            for (uint32_t i = 0; i < samples; ++i)
            {
                slots[i] = buffer[size_t(i) * channels + c];
            }
        }
        const unsigned long pts = CalculatePts();
        sound.SetPts(Vzm::Pcr(pts));
        SendTimestamp(pts);
        const Vzm::Sound converted = ConvertInt32ToFloat(sound);
        if (converted.IsValid())
        {
            m_Sound(converted);
        }
    }
    return true;
}

Vzm::Sound AudioSoundInput::ConvertInt32ToFloat(const Vzm::Sound& sound)
{
    return SoundConversion::Convert(sound, SoundConversion::INT32_TO_FLOAT, m_Log, "ConvertInt32ToFloat",
                                    m_ConvertErrorLogged);
}

void AudioSoundInput::WritePcmFile(const QW::CSlice<int>& samples)
{
    m_Dump.Write(DUMP_FILE, samples.Data(), samples.Length() * sizeof(int));
}
