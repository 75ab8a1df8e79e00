#pragma once

#include "CompressedAudioRing.h"
#include "MediaDump.h"

#include "AudioAccessUnit.h"
#include "AudioCodecInfo_t.h"
#include "CFile.h"
#include "CMappedMem.h"
#include "CMutex.h"
#include "CSlice.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>

namespace log4cpp
{
class Category;
}

class IMemAdapter;

// The last stage of a sender's compressed-audio path: every access unit the encoder chain makes,
// joined with the capture timestamp words of the PCM block it came from, framed with an ADTS
// header for raw AAC (codec 4) and cut into the slots of the compressed-audio ring, from which the
// FPGA sends it. With the marker "/dev/shm/audio_record_output" present, what it writes is also
// dumped beside the marker.
//
// Threads: ReceiveTimestamp comes from the PCM capture's thread, ReceiveAccessUnit from the
// chain's, Start and Stop from the encoder service's schedule. The timestamp queue is the state
// they share (m_Mutex); the running flag is atomic; the block counter, the fallback record, the
// ring and the dump belong to ReceiveAccessUnit alone.
class AudioFragmentOutput
{
public:
    static constexpr uint64_t RBUF_DDR_BASE = CompressedAudioRing::DDR_BASE;
    static constexpr uint32_t RBUF_DDR_SIZE = CompressedAudioRing::DDR_SIZE;
    static constexpr uint32_t RBUF_BLK_SIZE = CompressedAudioRing::BLOCK_SIZE;
    static constexpr uint32_t ADTS_HEADER_SIZE = CompressedAudioRing::ADTS_HEADER_SIZE;
    static constexpr const char* MEM_DEV = CompressedAudioRing::MEM_DEV;
    static constexpr size_t TIMESTAMP_QUEUE_MAX = 300;
    static constexpr const char* DUMP_MARKER = "/dev/shm/audio_record_output";
    static constexpr uint64_t DUMP_CAP = 0xA00000;

    struct TimestampInfo_t
    {
        uint64_t pts = 0;  // of the captured PCM block (the capture's numbering)
        uint32_t first = 0;
        uint32_t second = 0;
        uint32_t third = 0;
        bool operator==(const TimestampInfo_t&) const = default;
    };

    AudioFragmentOutput();
    ~AudioFragmentOutput();
    AudioFragmentOutput(const AudioFragmentOutput&) = delete;
    AudioFragmentOutput& operator=(const AudioFragmentOutput&) = delete;

    // Resets the writing side of the FPGA, forgets the queued records and starts writing.
    void Start();
    // Stops writing; units that come now are dropped.
    void Stop();
    void ResetRingBuffer();

    void ReceiveTimestamp(unsigned long pts, unsigned int first, unsigned int second, unsigned int third);
    // The record of `key` (taken out of the queue), else the oldest one, which becomes the
    // fallback; the fallback when the queue is empty.
    TimestampInfo_t GetTimestampInfo(unsigned long key);
    void ReceiveAccessUnit(const Vzm::AudioAccessUnit& unit);

    QW::CSlice<unsigned char> ConstructAudioPacket(const Vzm::AudioAccessUnit& unit);
    QW::CSlice<unsigned char> BuildAdtsHeader(const Vzm::AudioAccessUnit& unit);
    static unsigned GetTranslateAdtsAudioSampleRate(unsigned int rate);
    void WriteAudioFile(Vzm::AudioCodecInfo_t::Codec_e codec, const QW::CSlice<unsigned char>& data);

private:
    // std::nullopt: a unit without a time stamp, which no record can match.
    TimestampInfo_t TakeTimestampInfo(std::optional<uint64_t> key);
    void WriteBlock(const uint8_t* block, size_t length);

    QW::CFile m_File;
    QW::CMappedMem m_Mapping;
    IMemAdapter& m_Registers;
    std::atomic<bool> m_Running{false};
    QW::CMutex m_Mutex;  // guards m_Timestamps
    std::deque<TimestampInfo_t> m_Timestamps;
    MediaDump m_Dump{DUMP_MARKER, DUMP_CAP};
    bool m_NoRingLogged = false;
    log4cpp::Category& m_Log;
};
