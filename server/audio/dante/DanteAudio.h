#pragma once

#include "DanteBuffers.h"
#include "DanteRunner.h"

#include "CDelegate.h"
#include "CSlice.h"
#include "CThread.h"

#include <log4cpp/Category.hh>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// One direction of the bridge to the Dante module: its thread attaches to the module's shared
// memory, runs the period loop on it and calls Reset after every layout reset and Transfer after
// every batch of periods; it attaches again whenever the loop ends. It keeps its own health
// figures (activity, largest batch, largest gap between batches), which other threads read.
class DanteAudio
{
public:
    static constexpr const char* SEGMENT_NAME = "DanteEP";
    // The largest block, in samples per channel, handed on at once.
    static constexpr uint32_t MAX_BLOCK_SAMPLES = 32;
    static constexpr uint32_t RETRY_MS = 1000;

    struct AudioMetadata_t
    {
        uint32_t channels = 2;
        uint32_t format = 24;
        uint32_t sampleRate = 48000;
        uint32_t samplesPerPeriod = 16;
        uint32_t samplesPerChannel = 48000;
    };
    struct AudioStatus_t
    {
        bool active = false;
        uint32_t maxNumSamples = 0;            // samples per channel of the largest Transfer
        uint64_t samplesMaxTimestampDiff = 0;  // ns, the largest gap between two Transfer starts
    };
    using Block_t = std::vector<QW::CSlice<int32_t>>;

    virtual ~DanteAudio();
    DanteAudio(const DanteAudio&) = delete;
    DanteAudio& operator=(const DanteAudio&) = delete;

    virtual void Reset() = 0;
    virtual void Transfer(uint32_t periods) = 0;

    // Samples per channel that a batch of periods moves: whole rings are skipped.
    uint32_t GetSamplesNums(uint32_t periods) const;
    // A new slice with the first then the second; empty when either has no buffer or both are empty.
    static QW::CSlice<int32_t> GetTranslateBuffer(const QW::CSlice<int32_t>& first,
                                                  const QW::CSlice<int32_t>& second);

    // Attaches on the calling thread, for tests and benchmarks that call Reset and Transfer
    // themselves while the thread does not run; an error number, 0 on success.
    int Attach();
    void Detach();
    // The ring position in samples per channel (read position or write position).
    uint32_t GetPosition() const { return m_Position; }

    // The stream description, at every layout reset; subscribe before the first start.
    void SubscribeAudioMetadata(const QW::CFunctor<void(const AudioMetadata_t&)>& functor);
    void UnsubscribeAudioMetadata(const QW::CFunctor<void(const AudioMetadata_t&)>& functor);
    AudioMetadata_t GetMetadata() const;

protected:
    DanteAudio(std::string segmentName, const char* threadName, const char* priorityName,
               log4cpp::Category& log);

    void StartThread();
    void StopThread();
    // Ends the thread for good: the derived class calls it first in its destructor, before the
    // members that Reset and Transfer use go.
    void EndThread();
    // Records a Transfer's size and the gap since the previous one.
    void NoteTransfer(uint32_t samples);
    void ClearTransferStatus();
    AudioStatus_t TransferStatus() const;
    // The common part of a reset: the ring length and the channels (transmit or receive) as checked
    // at attach time, the new metadata, and the position `lead` samples after the Dante side's.
    void ApplyReset(bool transmit, uint32_t lead);

    const std::string m_SegmentName;
    Dante::Buffers m_Buffers;
    Dante::Runner m_Runner{m_Buffers};
    uint32_t m_SamplesPerPeriod = 0;
    uint32_t m_SamplesPerChannel = 0;
    std::atomic<bool> m_Connected{false};
    std::atomic<bool> m_Running{false};
    uint32_t m_Position = 0;
    std::vector<int32_t*> m_Channels;
    log4cpp::Category& m_Log;

private:
    bool ThreadPass();
    // Sleeps on real time (the Dante side runs on it), woken early by a stop.
    void Pause(uint32_t ms);
    void Wake();

    const char* const m_PriorityName;
    bool m_PriorityPending = true;
    int m_LastConnectError = 0;
    uint64_t m_LastTransferTicks = 0;
    std::atomic<uint32_t> m_MaxNumSamples{0};
    std::atomic<uint64_t> m_SamplesMaxTimestampDiff{0};
    QW::CDelegate<void(const AudioMetadata_t&)> m_MetadataDelegate;
    mutable std::mutex m_MetadataMutex;  // guards m_Metadata
    AudioMetadata_t m_Metadata;
    std::mutex m_WakeMutex;  // guards m_WakeCount
    std::condition_variable m_Woken;
    uint64_t m_WakeCount = 0;
    QW::CThread m_Thread;
};
