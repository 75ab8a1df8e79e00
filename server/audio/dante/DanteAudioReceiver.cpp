/*
 * Copies newly arrived samples out of the Dante receive rings and passes them to subscribers on
 * the receiving thread. A batch is cut into small blocks; a block that crosses the ring's end is
 * read in two pieces and joined, so subscribers see no wrap. Each block also feeds the silence
 * detector, whose flag is combined with the loop's activity in the reported status.
 */
#include "DanteAudioReceiver.h"

#include <algorithm>

DanteAudioReceiver::DanteAudioReceiver(const std::string& segmentName)
    : DanteAudio(segmentName, "AudioReceive", "AudioReceiveThread",
                 log4cpp::Category::getInstance("kvz.DanteAudioReceiver"))
{
}

DanteAudioReceiver::~DanteAudioReceiver()
{
    EndThread();
}

void DanteAudioReceiver::Start()
{
    StartThread();
    ClearStatus();
    m_SilentSamples = 0;
    m_SoundSamples = 0;
}

void DanteAudioReceiver::Stop()
{
    StopThread();
}

DanteAudio::AudioStatus_t DanteAudioReceiver::GetStatus() const
{
    AudioStatus_t status = TransferStatus();
    status.active = status.active && m_AudioValid.load();
    return status;
}

void DanteAudioReceiver::ClearStatus()
{
    ClearTransferStatus();
    m_AudioValid = false;
}

void DanteAudioReceiver::SubscribeAudio(const QW::CFunctor<void(uint64_t, const Block_t&)>& functor)
{
    m_AudioDelegate.Subscribe(functor);
}

void DanteAudioReceiver::UnsubscribeAudio(const QW::CFunctor<void(uint64_t, const Block_t&)>& functor)
{
    m_AudioDelegate.Unsubscribe(functor);
}

void DanteAudioReceiver::Reset()
{
    m_Log.debug("%s()%d: Reset dante audio receive", "Reset", __LINE__);
    // Reading starts at the Dante side's current period.
    ApplyReset(false, 0);
}

void DanteAudioReceiver::Transfer(uint32_t periods)
{
    uint32_t n = GetSamplesNums(periods);
    // Noted before the early return, so a batch counts in the health figures even when there is no
    // ring to read.
    NoteTransfer(n);
    if (m_SamplesPerChannel == 0 || m_Channels.empty())
        return;
    // Read once, so all blocks cut from this batch carry the same time stamp.
    const uint64_t periodTime = Dante::load(m_Buffers.getHeader()->period_time);
    while (n != 0)
    {
        const uint32_t chunk = std::min(n, MAX_BLOCK_SAMPLES);
        Block_t block;
        if (m_Position + chunk <= m_SamplesPerChannel)
        {
            block = GetSamplesData(chunk);
        }
        else
        {
            // At position 47990 in a ring of 48000, a chunk of 32 is read as 10 samples up to the
            // end and 22 from the start. A chunk that ends exactly at the ring's end leaves the
            // position there, and the next chunk wraps it here.
            const uint32_t first = m_SamplesPerChannel - m_Position;
            const Block_t head = GetSamplesData(first);
            if (m_Position >= m_SamplesPerChannel)
                m_Position = 0;
            const Block_t tail = GetSamplesData(chunk - first);
            if (head.size() == tail.size())
            {
                for (size_t i = 0; i < head.size(); ++i)
                    block.push_back(GetTranslateBuffer(head[i], tail[i]));
            }
        }
        m_AudioDelegate(periodTime, block);
        n -= chunk;
        CheckAudioValid(block);
    }
}

DanteAudio::Block_t DanteAudioReceiver::GetSamplesData(uint32_t count)
{
    if (uint64_t(m_Position) + count > m_SamplesPerChannel)
        return {};
    const size_t channels = m_Channels.size();
    QW::CSlice<int32_t> slice(size_t(count) * channels);
    for (uint32_t i = 0; i < count; ++i)
        for (size_t j = 0; j < channels; ++j)
            slice[i * channels + j] = m_Channels[j][m_Position + i];
    // Advancing here is what lets the caller read head and tail with two plain calls; a refused
    // read leaves the position alone.
    m_Position += count;
    return {slice};
}

void DanteAudioReceiver::CheckAudioValid(const Block_t& block)
{
    if (block.empty() || block[0].Length() == 0 || m_Channels.empty())
        return;
    const QW::CSlice<int32_t>& slice = block[0];
    // Back to samples per channel: 64 interleaved values on 2 channels are 32.
    const uint32_t per = uint32_t(slice.Length() / m_Channels.size());
    const bool silent = std::all_of(slice.begin(), slice.end(), [](int32_t sample) { return sample == 0; });
    // Each block extends the run of its own kind and zeroes the other, so one non-zero sample on
    // any channel restarts the count of silence.
    std::atomic<uint32_t>& grows = silent ? m_SilentSamples : m_SoundSamples;
    (silent ? m_SoundSamples : m_SilentSamples) = 0;
    const uint32_t total = grows.load() + per;
    // With blocks of 32 the flag is set by the 1500th block in a row of one kind; after 1499
    // (47968 samples) it still has its former value.
    if (total >= AUDIO_VALID_SAMPLES)
    {
        grows = 0;
        m_AudioValid = !silent;
    }
    else
    {
        grows = total;
    }
}
