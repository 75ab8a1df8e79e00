#pragma once

#include "BitrateCalculator.h"
#include "CDelegate.h"
#include "CSemaphore.h"
#include "CThread.h"
#include "Fragment.h"
#include "FrmBufWrapper.h"
#include "VcuDecodeInputConfig_t.h"
#include "VcuRingMemory.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace log4cpp
{
class Category;
}

class FpgaMemAdapter;

// The processor side of the FPGA's receive ring: the RTP payloads of the H.264 and HEVC streams
// the FPGA accepts arrive in 1024-byte blocks, each a 16-byte header and up to 1008 bytes. The read
// thread "KVZ-VcuDecIn" takes the written blocks in order, checks their continuity, announces the
// codec and GOP mode of their payload type, reassembles NAL units (or passes each payload on),
// measures the bitrate and reports the end of the stream; every subscriber runs on that thread.
class VcuDecoderInput
{
public:
    static constexpr const char* MEM_DEV = VcuRingMemory::MEM_DEV;
    static constexpr uint64_t RBUF_DDR_BASE = VcuRingMemory::DDR_BASE;
    static constexpr uint32_t RBUF_DDR_SIZE = VcuRingMemory::DDR_SIZE;
    static constexpr uint32_t RBUF_BLK_NUM = 0x4000;
    static constexpr uint32_t RBUF_BLK_SIZE = 0x400;
    static constexpr uint32_t RBUF_BLK_HEAD_SIZE = 16;
    static constexpr uint32_t NALU_BUF_MAX_SIZE = 0x400000;
    static constexpr uint32_t RBUF_BLK_PAYLOAD_MAX = RBUF_BLK_SIZE - RBUF_BLK_HEAD_SIZE;

    // The ring's registers in the FPGA window.
    static constexpr uint32_t REG_BASE_LOW = 0x99110;
    static constexpr uint32_t REG_BASE_HIGH = 0x99114;
    static constexpr uint32_t REG_ENABLE = 0x99200;
    static constexpr uint32_t REG_BLOCK_SIZE = 0x99204;
    static constexpr uint32_t REG_BLOCK_NUM = 0x99208;
    static constexpr uint32_t REG_RELEASE = 0x99210;
    static constexpr uint32_t REG_WRITE_INDEX = 0x99214;
    static constexpr uint32_t REG_READ_INDEX = 0x99218;

    using CodecFunctor_t = QW::CFunctor<void(const HcCodec_e&)>;
    using GopModeFunctor_t = QW::CFunctor<void(const HcStreamGopMode_e&)>;
    using FragmentFunctor_t = QW::CFunctor<void(const Vzm::Fragment&)>;
    using BitrateFunctor_t = QW::CFunctor<void(uint64_t)>;
    using EndOfStreamFunctor_t = QW::CFunctor<void()>;

    // Maps and programs the ring and starts the read thread, which reads once Start is called.
    VcuDecoderInput();
    ~VcuDecoderInput();
    VcuDecoderInput(const VcuDecoderInput&) = delete;
    VcuDecoderInput& operator=(const VcuDecoderInput&) = delete;

    void Configure(const VcuDecodeInputConfig_t& config);
    bool Start();
    // Stops reading and disables the ring once the read thread has acknowledged (at most 1000 ms).
    // On the read thread itself (an end-of-stream subscriber) it stops at once.
    void Stop();

    void SubscribeStreamCodec(const CodecFunctor_t& functor);
    void UnsubscribeStreamCodec(const CodecFunctor_t& functor);
    void SubscribeStreamGopMode(const GopModeFunctor_t& functor);
    void UnsubscribeStreamGopMode(const GopModeFunctor_t& functor);
    // A reassembled NAL unit refers to the reader's buffer and is valid only during the call.
    void SubscribeFragment(const FragmentFunctor_t& functor);
    void UnsubscribeFragment(const FragmentFunctor_t& functor);
    // Each block's header and payload.
    void SubscribeRawFragment(const FragmentFunctor_t& functor);
    void UnsubscribeRawFragment(const FragmentFunctor_t& functor);
    void SubscribeVideoBitrate(const BitrateFunctor_t& functor);
    void UnsubscribeVideoBitrate(const BitrateFunctor_t& functor);
    void SubscribeEndOfStream(const EndOfStreamFunctor_t& functor);
    void UnsubscribeEndOfStream(const EndOfStreamFunctor_t& functor);

    // When a bitrate was reported: reports 0 and starts measuring afresh.
    void ResetInputBitrate();

    // The read thread's work: discards up to 1025 written blocks; takes block `index` (false
    // ends the batch); one pass of the thread.
    void ClearRingBuffer();
    bool ReadBlock(unsigned int index);
    bool ProcessReadThread();

private:
    void ReleaseBlock();
    void ResetBitrate();
    void Pause(uint64_t us);
    void Wake();
    bool OnReadThread() const;
    VcuDecodeInputConfig_t GetConfig() const;

    FpgaMemAdapter& m_Mem;
    VcuRingMemory m_Ring;
    FrmBufWrapper m_FrmBuf{true};
    log4cpp::Category& m_Log;

    QW::CDelegate<void(const HcCodec_e&)> m_CodecDelegate;
    QW::CDelegate<void(const HcStreamGopMode_e&)> m_GopModeDelegate;
    QW::CDelegate<void(const Vzm::Fragment&)> m_Fragments;
    QW::CDelegate<void(const Vzm::Fragment&)> m_RawFragments;
    QW::CDelegate<void(uint64_t)> m_VideoBitrate;
    QW::CDelegate<void()> m_EndOfStream;

    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_StopRequested{false};
    QW::CSemaphore m_ReadStopped{0};
    QW::CSemaphore m_Wake{0};  // ends the read thread's pauses early
    std::atomic<std::thread::id> m_ThreadId{};

    // The read thread's own state (Start sets the first ones before the thread reads).
    uint32_t m_Codec = HC_CODEC_NONE;
    uint32_t m_GopMode = HC_STREAM_GOP_MODE_NONE;
    uint8_t m_LastCc = 0;
    uint32_t m_BlockLogCount = 0;
    bool m_CcErrorLogged = false;
    bool m_PrevMarker = false;
    uint64_t m_FrameArrivalUs = 0;
    uint32_t m_FrameLocal90k = 0;
    uint32_t m_EmptyPolls = 0;
    bool m_InvalidIndexLogged = false;

    std::mutex m_BitrateMutex;  // orders the bitrate resets of other threads with the read thread's
    Vzm::BitrateCalculator m_Bitrate;
    uint64_t m_LastBitrateUs = 0;
    std::atomic<uint64_t> m_LastBitrate{0};

    std::unique_ptr<uint8_t[]> m_Nalu;
    uint32_t m_NaluFill = 0;

    VcuDecodeInputConfig_t m_Config;
    mutable std::mutex m_ConfigMutex;  // guards m_Config

    QW::CThread m_Thread;
};
