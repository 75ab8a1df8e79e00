#pragma once

#include "DanteAudio.h"

#include "CDelegate.h"

#include <atomic>
#include <cstdint>
#include <string>

// The audio the Dante module receives from the network: after every batch of periods it reads
// the new samples of every receive channel and hands them on, interleaved, in blocks of at most 32
// samples per channel, each with the Dante side's period time stamp. Its thread "AudioReceive"
// calls the subscribers, which must not block for long. Subscribe before the first Start.
class DanteAudioReceiver : public DanteAudio
{
public:
    // One second of sound at 48 kHz sets the audio-valid flag, one second of silence clears it.
    static constexpr uint32_t AUDIO_VALID_SAMPLES = 48000;

    explicit DanteAudioReceiver(const std::string& segmentName = SEGMENT_NAME);
    ~DanteAudioReceiver() override;

    void Start();
    void Stop();
    // Active while periods arrive and the audio is not silent.
    AudioStatus_t GetStatus() const;
    void ClearStatus();
    void SubscribeAudio(const QW::CFunctor<void(uint64_t, const Block_t&)>& functor);
    void UnsubscribeAudio(const QW::CFunctor<void(uint64_t, const Block_t&)>& functor);

    void Reset() override;
    void Transfer(uint32_t periods) override;

private:
    // count samples of every channel from the read position, interleaved; empty when they would
    // run past the ring's end.
    Block_t GetSamplesData(uint32_t count);
    void CheckAudioValid(const Block_t& block);

    QW::CDelegate<void(uint64_t, const Block_t&)> m_AudioDelegate;
    std::atomic<uint32_t> m_SilentSamples{0};
    std::atomic<uint32_t> m_SoundSamples{0};
    std::atomic<bool> m_AudioValid{false};
};
