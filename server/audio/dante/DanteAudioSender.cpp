/*
 * Fills the Dante transmit rings with audio pulled from subscribers, on the sending thread. The
 * Dante side sets the pace: each batch of consumed periods causes pulls for the same number of
 * samples, written at a position that a reset has placed ahead of the reader. Pulls are split at
 * the ring's end, so a subscriber may be asked for fewer samples than a full block.
 */
#include "DanteAudioSender.h"

#include <algorithm>

DanteAudioSender::DanteAudioSender(const std::string& segmentName)
    : DanteAudio(segmentName, "AudioSend", "AudioSendThread",
                 log4cpp::Category::getInstance("kvz.DanteAudioSender"))
{
}

DanteAudioSender::~DanteAudioSender()
{
    EndThread();
}

void DanteAudioSender::Start()
{
    StartThread();
    ClearStatus();
}

void DanteAudioSender::Stop()
{
    StopThread();
}

void DanteAudioSender::SubscribeAudio(const QW::CFunctor<void(uint32_t, Block_t&)>& functor)
{
    m_AudioDelegate.Subscribe(functor);
}

void DanteAudioSender::UnsubscribeAudio(const QW::CFunctor<void(uint32_t, Block_t&)>& functor)
{
    m_AudioDelegate.Unsubscribe(functor);
}

void DanteAudioSender::Reset()
{
    const Dante::Layout& layout = m_Buffers.getLayout();
    const uint32_t sampleRate = Dante::load(m_Buffers.getHeader()->sample_rate);
    const uint32_t latency = m_TxLatency;
    // 5 ms at 48000 Hz gives 240 samples; at 44100 Hz the integer division gives 220.
    const uint32_t lead =
        sampleRate == 0 || latency == 0 ? DEFAULT_LEAD_SAMPLES : latency * sampleRate / 1000;
    m_Log.debug("%s()%d: txChannels:%u samplesRate:%u txLatencySamples:%u", "Reset", __LINE__,
                layout.txChannels, sampleRate, lead);
    // Writing stays the lead ahead of the Dante side.
    ApplyReset(true, lead);
}

void DanteAudioSender::Transfer(uint32_t periods)
{
    uint32_t n = GetSamplesNums(periods);
    NoteTransfer(n);
    if (m_SamplesPerChannel == 0 || m_Channels.empty())
        return;
    while (n != 0)
    {
        const uint32_t chunk = std::min(n, MAX_BLOCK_SAMPLES);
        if (m_Position + chunk <= m_SamplesPerChannel)
        {
            PullAndSend(chunk);
        }
        else
        {
            // At position 47990 in a ring of 48000, a chunk of 32 becomes pulls of 10 and 22. If
            // the position is already at the end, the first pull is for 0 samples, so subscribers
            // must accept a count of 0.
            const uint32_t first = m_SamplesPerChannel - m_Position;
            PullAndSend(first);
            if (m_Position >= m_SamplesPerChannel)
                m_Position = 0;
            PullAndSend(chunk - first);
        }
        n -= chunk;
    }
}

DanteAudio::Block_t DanteAudioSender::GetAudioSamplesData(uint32_t count)
{
    Block_t block;
    m_AudioDelegate(count, block);
    return block;
}

void DanteAudioSender::SendAudioSamplesData(uint32_t count, const Block_t& block)
{
    // The test for a count of 0 also protects the division below. An empty block leaves the
    // position where it was.
    if (count == 0 || block.empty() || m_Position >= m_SamplesPerChannel)
        return;
    const QW::CSlice<int32_t>& slice = block[0];
    // The channels the slice holds, interleaved; only as many as the Dante side takes are written.
    const size_t sliceChannels = slice.Length() / count;
    // A slice of 64 values for 32 samples holds 2 channels; if the Dante side has 8, only the
    // first 2 are written.
    const size_t written = std::min(sliceChannels, m_Channels.size());
    // Never past the ring's end, where a pull that filled nothing has left the position.
    const uint32_t samples = std::min(count, m_SamplesPerChannel - m_Position);
    for (uint32_t i = 0; i < samples; ++i)
        for (size_t j = 0; j < written; ++j)
            m_Channels[j][m_Position + i] = slice[i * sliceChannels + j];
    // Counts samples per channel, however many channels the slice held.
    m_Position += samples;
}
