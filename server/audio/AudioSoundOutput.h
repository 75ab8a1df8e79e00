#pragma once

#include "MediaDump.h"

#include "CDelegate.h"
#include "CFile.h"
#include "CMappedMem.h"
#include "CMutex.h"
#include "Sound.h"

#include <atomic>
#include <cstdint>
#include <deque>

namespace log4cpp
{
class Category;
}

class IMemAdapter;

// The last stage of a decoder's compressed-audio path. Each block of sound the decode chain
// delivers (planar float) is converted to signed 32-bit samples and written interleaved into the
// FPGA's PCM output area (256 KiB at physical 0xA000_0000), preceded by the media timestamp of the
// access unit it came from, and the FPGA is strobed to take it into its output FIFO. A change of
// the sample rate clears that FIFO, tells the subscribers and reprograms the audio master clock.
// The send-done flag paces the ring reader: it goes true once a block has gone out. With the
// marker "/dev/shm/audio_record_output" present the samples are dumped beside it.
//
// Threads: ReceiveSound runs on the thread the chain delivers on (the ring reader's), as do
// ReceiveTimestamp and the flag's calls; Start, Stop and the subscriptions come from the decoder
// service's schedule. The timestamp records are guarded by m_TimestampLock; the running and
// send-done flags are atomic; the rest belongs to the sound thread.
class AudioSoundOutput
{
public:
    static constexpr const char* MEM_DEV = "/dev/mem";
    static constexpr uint64_t AUDIO_PCM_DDR_BASE = 0xA0000000;
    static constexpr uint32_t AUDIO_PCM_DDR_SIZE = 0x40000;
    static constexpr uint32_t PCM_AREA_WORDS = AUDIO_PCM_DDR_SIZE / 4;

    static constexpr uint32_t REG_PCM_SETTING = 0x90858;
    static constexpr uint32_t PCM_SETTING = 8192;
    static constexpr uint32_t REG_TIMESTAMP = 0x908CC;
    static constexpr uint32_t REG_BLOCK_STROBE = 0x90850;
    static constexpr uint32_t REG_FIFO_CLEAR = 0x9087C;
    static constexpr uint32_t REG_MCLK = 0x90870;
    static constexpr uint32_t REG_MCLK_REFERENCE = 0x90874;
    static constexpr uint32_t MCLK_REFERENCE = 148500000;
    static constexpr uint32_t REG_MCLK_LOAD = 0x90878;

    static constexpr size_t TIMESTAMPS_MAX = 300;
    static constexpr const char* DUMP_MARKER = "/dev/shm/audio_record_output";
    static constexpr const char* DUMP_FILE = "/dev/shm/audio_record_output.pcm";
    static constexpr uint64_t DUMP_CAP = 0x6400000;

    struct Timestamp_t
    {
        uint32_t timestamp = 0;  // the access unit's media timestamp, as the ring carried it
        uint64_t pts = 0;        // the PTS the reader gave that unit
        bool operator==(const Timestamp_t&) const = default;
    };

    using SampleRateChangedFunctor_t = QW::CFunctor<void()>;

    AudioSoundOutput();
    ~AudioSoundOutput();
    AudioSoundOutput(const AudioSoundOutput&) = delete;
    AudioSoundOutput& operator=(const AudioSoundOutput&) = delete;

    void Start();
    // Blocks that come now are dropped without touching the flag or the FPGA.
    void Stop();

    void ReceiveSound(const Vzm::Sound& sound);
    void ReceiveTimestamp(unsigned long pts, unsigned int timestamp);
    bool GetSendDoneFlag();
    void SetSendDoneFlag(const bool& done);

    void SubscribeSampleRateChanged(const SampleRateChangedFunctor_t& f)
    {
        m_SampleRateChangedDelegate.Subscribe(f);
    }
    void UnsubscribeSampleRateChanged(const SampleRateChangedFunctor_t& f)
    {
        m_SampleRateChangedDelegate.Unsubscribe(f);
    }

    // The record of `pts` (taken out of the list), else the oldest one (taken out, and kept as
    // the fallback), else the fallback.
    unsigned int GetTimestamp(unsigned long pts);
    void WriteTimestamp(unsigned long pts);
    Vzm::Sound ConvertFloatToInt32(const Vzm::Sound& sound);
    // Writes and strobes one block; false (logged) for a block the PCM area cannot hold.
    bool OutputSound(const Vzm::Sound& block);
    void SetOutputMclk(unsigned int rate);
    void ClearOutputFifo();
    // Appends the block as OutputSound laid it into the PCM area (called right after it).
    void WritePcmFile(const Vzm::Sound& block);

private:
    IMemAdapter& m_MemAdapter;
    QW::CFile m_MemFile;
    QW::CMappedMem m_PcmMem;
    int32_t* m_PcmArea = nullptr;
    std::atomic<bool> m_Running{false};
    uint32_t m_SampleRate = 0;  // the sound thread's own
    std::atomic<bool> m_SendDone{true};
    QW::CDelegate<void()> m_SampleRateChangedDelegate;
    QW::CMutex m_TimestampLock{"AudioSoundOutput"};  // guards the two below
    std::deque<Timestamp_t> m_Timestamps;
    uint32_t m_LastTimestamp = 0;  // one output exists; the value taken last by the oldest-record rule
    MediaDump m_DumpFile{DUMP_MARKER, DUMP_CAP};
    bool m_ConvertErrorLogged = false;  // the sound thread's own
    log4cpp::Category& m_Log;
};
