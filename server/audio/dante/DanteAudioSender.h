#pragma once

#include "DanteAudio.h"

#include "CDelegate.h"

#include <atomic>
#include <cstdint>
#include <string>

// The unit's audio for the Dante module: after every batch of periods it asks its subscribers for
// as many samples per channel as the Dante side has consumed, in pulls of at most 32, and writes
// them into the transmit channels a latency ahead of the Dante side. Its thread "AudioSend" calls
// the subscribers, which append one interleaved slice to the vector they are given.
class DanteAudioSender : public DanteAudio
{
public:
    static constexpr uint32_t DEFAULT_TX_LATENCY_MS = 5;
    // The lead when the latency or the sample rate is 0.
    static constexpr uint32_t DEFAULT_LEAD_SAMPLES = 240;

    explicit DanteAudioSender(const std::string& segmentName = SEGMENT_NAME);
    ~DanteAudioSender() override;

    void Start();
    void Stop();
    // Milliseconds; taken at the next layout reset.
    void SetTxLatency(uint32_t ms) { m_TxLatency = ms; }
    AudioStatus_t GetStatus() const { return TransferStatus(); }
    void ClearStatus() { ClearTransferStatus(); }
    void SubscribeAudio(const QW::CFunctor<void(uint32_t, Block_t&)>& functor);
    void UnsubscribeAudio(const QW::CFunctor<void(uint32_t, Block_t&)>& functor);

    void Reset() override;
    void Transfer(uint32_t periods) override;

private:
    Block_t GetAudioSamplesData(uint32_t count);
    void SendAudioSamplesData(uint32_t count, const Block_t& block);
    void PullAndSend(uint32_t count) { SendAudioSamplesData(count, GetAudioSamplesData(count)); }

    std::atomic<uint32_t> m_TxLatency{DEFAULT_TX_LATENCY_MS};
    QW::CDelegate<void(uint32_t, Block_t&)> m_AudioDelegate;
};
