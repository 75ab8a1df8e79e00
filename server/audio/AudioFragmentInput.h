#pragma once

#include "CompressedAudioRing.h"
#include "MediaDump.h"

#include "AudioCodecInfo_t.h"
#include "CDelegate.h"
#include "CFile.h"
#include "CMappedMem.h"
#include "CSemaphore.h"
#include "CSlice.h"
#include "CThread.h"
#include "Fragment.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace log4cpp
{
class Category;
}

class IMemAdapter;

// The first stage of a decoder's compressed-audio path. The FPGA's receive engine writes the
// received audio stream into the compressed-audio ring in receive blocks; the thread
// "AudioFrameReceive" takes them out, checks their continuity counter, joins the slices of one
// access unit (one ADTS frame), numbers the units from Start on (unit k has pts k × 90000) and hands
// each on: its media timestamp to the timestamp subscribers, then the frame as a fragment. It reads
// only while the PCM output says its last block went out (waiting at most 150 passes of 1 ms),
// backs off while the output FIFO is nearly full, and drops the whole backlog when more than 10
// blocks are queued. With the marker "/dev/shm/audio_record_input" present the frames are dumped
// beside it.
//
// Threads: the subscribers run on "AudioFrameReceive"; Start, Stop and the subscriptions come from
// the owner's schedule. The owner subscribes before Start and unsubscribes after Stop.
class AudioFragmentInput
{
public:
    static constexpr uint64_t RBUF_DDR_BASE = CompressedAudioRing::DDR_BASE;
    static constexpr uint32_t RBUF_DDR_SIZE = CompressedAudioRing::DDR_SIZE;
    static constexpr uint32_t RBUF_BLK_NUM = CompressedAudioRing::BLOCK_COUNT;
    static constexpr uint32_t RBUF_BLK_SIZE = CompressedAudioRing::BLOCK_SIZE;
    static constexpr uint32_t MAX_DRAIN_WAIT_MS = 1000;
    static constexpr const char* MEM_DEV = CompressedAudioRing::MEM_DEV;

    static constexpr uint32_t REG_ENABLE = 0x99230;
    static constexpr uint32_t REG_BASE_LOW = 0x99120;
    static constexpr uint32_t REG_BASE_HIGH = 0x99124;
    static constexpr uint32_t REG_BLOCK_SIZE = 0x99234;
    static constexpr uint32_t REG_BLOCK_COUNT = 0x99238;
    static constexpr uint32_t REG_READ_STROBE = 0x99240;
    static constexpr uint32_t REG_WRITE_INDEX = 0x99244;
    static constexpr uint32_t REG_READ_INDEX = 0x99248;
    static constexpr uint32_t REG_WATER_LINE = 0x99250;
    static constexpr uint32_t REG_OUTPUT_FIFO_LEVEL = 0x90890;
    static constexpr uint32_t REG_ADTS_FIRST = 0x91E90;  // six words from here

    static constexpr uint32_t WATER_LINE_MAX = 10;
    static constexpr uint32_t OUTPUT_FIFO_MAX = 7167;
    static constexpr uint32_t SEND_DONE_WAIT_MAX = 150;  // passes of 1 ms
    static constexpr uint32_t CLEAR_STROBES_MAX = 1025;
    // The largest ADTS frame (8191 bytes) fills 17 payload areas.
    static constexpr size_t SLICES_MAX = 17;

    static constexpr const char* DUMP_MARKER = "/dev/shm/audio_record_input";
    static constexpr const char* DUMP_FILE = "/dev/shm/audio_record_input.aac";
    static constexpr uint64_t DUMP_CAP = 0xA00000;

    using FragmentFunctor_t = QW::CFunctor<void(const Vzm::Fragment&)>;
    using GetSendDoneFunctor_t = QW::CFunctor<bool()>;
    using SetSendDoneFunctor_t = QW::CFunctor<void(const bool&)>;
    using TimestampFunctor_t = QW::CFunctor<void(unsigned long, unsigned int)>;

    AudioFragmentInput();
    virtual ~AudioFragmentInput();
    AudioFragmentInput(const AudioFragmentInput&) = delete;
    AudioFragmentInput& operator=(const AudioFragmentInput&) = delete;

    // Programs the receive ring and the ADTS parameters, forgets the slices of a unit a stop cut
    // short and runs the thread. Without the ring's mapping nothing is started (logged).
    void Start();
    // Pauses the thread, waits for the end of its pass under way (which answers the stop) and
    // releases every queued block unread. No subscriber is called once it has returned.
    void Stop();

    void SubscribeFragment(const FragmentFunctor_t& f) { m_FragmentDelegate.Subscribe(f); }
    void UnsubscribeFragment(const FragmentFunctor_t& f) { m_FragmentDelegate.Unsubscribe(f); }
    void SubscribeGetSendDoneFlag(const GetSendDoneFunctor_t& f) { m_GetSendDoneDelegate.Subscribe(f); }
    void UnsubscribeGetSendDoneFlag(const GetSendDoneFunctor_t& f) { m_GetSendDoneDelegate.Unsubscribe(f); }
    void SubscribeSetSendDoneFlag(const SetSendDoneFunctor_t& f) { m_SetSendDoneDelegate.Subscribe(f); }
    void UnsubscribeSetSendDoneFlag(const SetSendDoneFunctor_t& f) { m_SetSendDoneDelegate.Unsubscribe(f); }
    void SubscribeTimestamp(const TimestampFunctor_t& f) { m_TimestampDelegate.Subscribe(f); }
    void UnsubscribeTimestamp(const TimestampFunctor_t& f) { m_TimestampDelegate.Unsubscribe(f); }

    void ResetRingBuffer();
    void ClearRingBuffer();
    void ConfigAdtsHeader();

    // One pass of the thread; always true (the thread goes on).
    bool ReceiveThread();
    bool ReadBlock(unsigned index);
    // The ADTS frame_length of a buffer that begins with an ADTS header, 0 for any other.
    static unsigned GetFrameSize(const QW::CSlice<unsigned char>& buffer);
    unsigned long CalculatePts();
    bool IsOutputFifoFull();
    unsigned GetRingBufferWaterLine();
    void WriteAudioFile(Vzm::AudioCodecInfo_t::Codec_e codec, const QW::CSlice<unsigned char>& payload);

protected:
    // Seams of the thread's pacing: a test runs the passes itself and counts the sleeps.
    virtual void Sleep(uint32_t ms);
    virtual void RunThread();
    virtual void PauseThread();

private:
    void PulseReadStrobe();
    void AnswerStop();

    QW::CDelegate<void(const Vzm::Fragment&)> m_FragmentDelegate;
    QW::CDelegate<bool()> m_GetSendDoneDelegate;
    QW::CDelegate<void(const bool&)> m_SetSendDoneDelegate;
    QW::CDelegate<void(unsigned long, unsigned int)> m_TimestampDelegate;
    QW::CFile m_MemFile;
    QW::CMappedMem m_RingMem;
    IMemAdapter& m_MemAdapter;
    QW::CThread m_Thread;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_StopRequest{false};
    QW::CSemaphore m_StopAck{0};
    uint64_t m_PtsCount = 0;  // the thread's own while it runs
    // Kept over Stop and Start, as the FPGA's counter and the output's pace run on.
    unsigned m_LastSliceCc = 0;
    uint32_t m_SendDoneWaits = 0;
    std::vector<QW::CSlice<unsigned char>> m_Slices;  // the thread's own while it runs
    MediaDump m_DumpFile{DUMP_MARKER, DUMP_CAP};
    log4cpp::Category& m_Log;
};
