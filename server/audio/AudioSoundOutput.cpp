#include "AudioSoundOutput.h"

#include "FpgaMemAdapter.h"
#include "SoundConversion.h"

#include <log4cpp/Category.hh>

#include <algorithm>

AudioSoundOutput::AudioSoundOutput()
    : m_MemAdapter(*FpgaMemAdapter::Instance()),
      m_MemFile(MEM_DEV, 1, 0, true),
      m_PcmMem(m_MemFile, AUDIO_PCM_DDR_SIZE, AUDIO_PCM_DDR_BASE),
      m_PcmArea(reinterpret_cast<int32_t*>(m_PcmMem.GetPointer())),
      m_Log(log4cpp::Category::getInstance("kvz.AudioSoundOutput"))
{
    if (!m_PcmMem.IsValid())
    {
        m_Log.error("%s(): the PCM output area of %s is not mapped, no sound is played", "AudioSoundOutput",
                    MEM_DEV);
    }
    m_MemAdapter.Write(REG_PCM_SETTING, PCM_SETTING);
}

AudioSoundOutput::~AudioSoundOutput() = default;

void AudioSoundOutput::Start()
{
    m_Log.debug("%s(): start writing", "Start");
    m_Running = true;
}

void AudioSoundOutput::Stop()
{
    m_Log.debug("%s(): stop writing", "Stop");
    m_Running = false;
}

bool AudioSoundOutput::GetSendDoneFlag()
{
    return m_SendDone;
}

void AudioSoundOutput::SetSendDoneFlag(const bool& done)
{
    m_SendDone = done;
}

void AudioSoundOutput::ReceiveSound(const Vzm::Sound& sound)
{
    if (!m_Running)
    {
        return;
    }
    const uint32_t rate = sound.GetSampleFrequency();
    if (rate != 0 && rate != m_SampleRate)
    {
        ClearOutputFifo();
        m_SampleRateChangedDelegate();
        SetOutputMclk(rate);
        m_SampleRate = rate;
    }
    const Vzm::Sound converted = ConvertFloatToInt32(sound);
    WriteTimestamp(converted.GetPts().GetValue());
    if (OutputSound(converted))
    {
        WritePcmFile(converted);
    }
    m_SendDone = true;
}

Vzm::Sound AudioSoundOutput::ConvertFloatToInt32(const Vzm::Sound& sound)
{
    return SoundConversion::Convert(sound, SoundConversion::FLOAT_TO_INT32, m_Log, "ConvertFloatToInt32",
                                    m_ConvertErrorLogged);
}

bool AudioSoundOutput::OutputSound(const Vzm::Sound& block)
{
    if (!block.IsValid() || m_PcmArea == nullptr)
    {
        return false;
    }
    const uint64_t words = uint64_t(block.GetChannelCount()) * block.GetSampleCount();
    if (words > PCM_AREA_WORDS)
    {
        m_Log.error("%s(): a block of %lu samples in %lu channels does not fit the PCM area, dropped",
                    "OutputSound", block.GetSampleCount(), block.GetChannelCount());
        return false;
    }
    const unsigned long channels = block.GetChannelCount();
    const unsigned long samples = block.GetSampleCount();
    for (unsigned long j = 0; j < channels; ++j)
    {
        const int32_t* from = block.GetChannel(j).Data();
        for (unsigned long i = 0; i < samples; ++i)
        {
            m_PcmArea[i * channels + j] = from[i];
        }
    }
    m_MemAdapter.Write(REG_BLOCK_STROBE, 0);
    m_MemAdapter.Write(REG_BLOCK_STROBE, 1);
    return true;
}

void AudioSoundOutput::SetOutputMclk(unsigned int rate)
{
    m_MemAdapter.Write(REG_MCLK, rate << 9);
    m_MemAdapter.Write(REG_MCLK_REFERENCE, MCLK_REFERENCE);
    m_MemAdapter.Write(REG_MCLK_LOAD, 1);
    m_MemAdapter.Write(REG_MCLK_LOAD, 0);
}

void AudioSoundOutput::ClearOutputFifo()
{
    m_MemAdapter.Write(REG_FIFO_CLEAR, 0);
    m_MemAdapter.Write(REG_FIFO_CLEAR, 1);
}

void AudioSoundOutput::ReceiveTimestamp(unsigned long pts, unsigned int timestamp)
{
    QW::CMutex::Guard lock(m_TimestampLock);
    if (m_Timestamps.size() < TIMESTAMPS_MAX)
    {
        m_Timestamps.push_back(Timestamp_t{timestamp, pts});
    }
}

unsigned int AudioSoundOutput::GetTimestamp(unsigned long pts)
{
    QW::CMutex::Guard lock(m_TimestampLock);
    if (m_Timestamps.empty())
    {
        return m_LastTimestamp;
    }
    for (auto record = m_Timestamps.begin(); record != m_Timestamps.end(); ++record)
    {
        if (record->pts == pts)
        {
            const uint32_t timestamp = record->timestamp;
            m_Timestamps.erase(record);
            return timestamp;
        }
    }
    m_LastTimestamp = m_Timestamps.front().timestamp;
    m_Timestamps.pop_front();
    return m_LastTimestamp;
}

void AudioSoundOutput::WriteTimestamp(unsigned long pts)
{
    m_MemAdapter.Write(REG_TIMESTAMP, GetTimestamp(pts));
}

void AudioSoundOutput::WritePcmFile(const Vzm::Sound& block)
{
    // What OutputSound has just laid into the area is the block interleaved.
    if (block.IsValid() && m_PcmArea != nullptr)
    {
        const uint64_t words = uint64_t(block.GetChannelCount()) * block.GetSampleCount();
        m_DumpFile.Write(DUMP_FILE, m_PcmArea,
                         size_t(std::min<uint64_t>(words, PCM_AREA_WORDS)) * sizeof(int32_t));
    }
}
