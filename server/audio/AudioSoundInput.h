#pragma once

#include "InterruptHandler.h"
#include "MediaDump.h"

#include "CDelegate.h"
#include "CFile.h"
#include "CMappedMem.h"
#include "CSlice.h"
#include "CThread.h"
#include "Sound.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace log4cpp
{
class Category;
}

class IMemAdapter;

// The first stage of a sender's compressed-audio path. The FPGA writes the unit's input audio as
// interleaved 32-bit samples into a 32 KiB ring at physical 0xA000_0000 and raises the interrupt
// of "/dev/uio4"; the thread "SoundReceive" then checks the fill level, copies one block, publishes
// the three capture timestamp words the FPGA latched for it and hands the block on as planar float
// samples, numbered from Start on (block k has pts k × 90000). With the marker
// "/dev/shm/audio_record_input" present the raw samples are dumped beside it.
//
// Threads: the subscribers run on "SoundReceive"; Configure, Start, Stop and the subscriptions
// come from the encoder service's schedule, and a subscriber may be removed while a delivery
// runs (the delivery finishes with the subscribers it started with).
class AudioSoundInput
{
public:
    static constexpr const char* MEM_DEV = "/dev/mem";
    static constexpr uint64_t AUDIO_PCM_DDR_BASE = 0xA0000000;
    static constexpr uint32_t AUDIO_PCM_DDR_SIZE = 0x40000;
    static constexpr uint32_t AUDIO_PCM_RING_SIZE = 0x8000;
    static constexpr uint32_t ONE_WORD_BYTES = 4;
    static constexpr const char* UIO_DEV = "/dev/uio4";
    static constexpr uint32_t REG_FILL_LEVEL = 0x90890;  // bits 31-16
    static constexpr uint32_t REG_TIMESTAMP_SECOND = 0x908C0;
    static constexpr uint32_t REG_TIMESTAMP_THIRD = 0x908C4;
    static constexpr uint32_t REG_TIMESTAMP_FIRST = 0x908C8;
    static constexpr uint32_t FILL_MARGIN = 32;  // samples beyond a block before it is taken
    static constexpr const char* DUMP_MARKER = "/dev/shm/audio_record_input";
    static constexpr const char* DUMP_FILE = "/dev/shm/audio_record_input.pcm";
    static constexpr uint64_t DUMP_CAP = 0x6400000;

    struct Config_t
    {
        uint32_t sampleRate = 48000;
        uint32_t channels = 2;
        uint32_t samples = 1024;  // per channel in one block
    };

    using SoundFunctor_t = QW::CFunctor<void(const Vzm::Sound&)>;
    using TimestampFunctor_t = QW::CFunctor<void(unsigned long, unsigned int, unsigned int, unsigned int)>;

    AudioSoundInput();
    // Ends the thread; the owner stops the capture before.
    ~AudioSoundInput();
    AudioSoundInput(const AudioSoundInput&) = delete;
    AudioSoundInput& operator=(const AudioSoundInput&) = delete;

    // Takes the settings for the next Start. A block must fit the PCM ring and carry samples at
    // some rate: other settings are refused (false, logged) and the old ones kept.
    bool Configure(const Config_t& config);
    void Start();
    void Stop();
    // Waits until a pass of the thread that is still under way after Stop has ended, so that no
    // delivery follows.
    void WaitForStop();

    void SubscribeSound(const SoundFunctor_t& functor) { m_Sound.Subscribe(functor); }
    void UnsubscribeSound(const SoundFunctor_t& functor) { m_Sound.Unsubscribe(functor); }
    void SubscribeTimestamp(const TimestampFunctor_t& functor) { m_Timestamp.Subscribe(functor); }
    void UnsubscribeTimestamp(const TimestampFunctor_t& functor) { m_Timestamp.Unsubscribe(functor); }

    bool ReceiveThread();
    unsigned long CalculatePts();
    void SendTimestamp(unsigned long pts);
    Vzm::Sound ConvertInt32ToFloat(const Vzm::Sound& sound);
    void WritePcmFile(const QW::CSlice<int>& samples);

private:
    Config_t GetConfig() const;
    void RequestStop();
    // Ends the interrupt wait of the thread, or its wait for a stop.
    void WakeWait();
    // The thread's cancel hook: a stop request and its wake-up.
    void Wake();
    // The interrupt device cannot be used: waits for Stop instead of polling it in a loop.
    void WaitForStopRequest();

    QW::CThread m_Thread;
    IMemAdapter& m_Registers;
    QW::CFile m_File;
    QW::CMappedMem m_Mapping;
    const uint8_t* m_Ring = nullptr;
    QW::CDelegate<void(const Vzm::Sound&)> m_Sound;
    QW::CDelegate<void(unsigned long, unsigned int, unsigned int, unsigned int)> m_Timestamp;
    MediaDump m_Dump{DUMP_MARKER, DUMP_CAP};
    InterruptHandler m_Interrupt;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_DrainRequest{false};
    std::atomic<uint64_t> m_BlockCounter{0};
    mutable std::mutex m_Mutex;  // guards m_Config and the stop wait of an unusable interrupt
    std::condition_variable m_Stopped;
    Config_t m_Config;
    bool m_ConvertErrorLogged = false;  // the thread's own
    bool m_InterruptErrorLogged = false;  // the thread's own
    log4cpp::Category& m_Log;
};
