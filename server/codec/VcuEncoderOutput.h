#pragma once

#include "CSemaphore.h"
#include "CSlice.h"
#include "Fragment.h"
#include "VcuCodec.h"
#include "VcuEncodeOutputConfig_t.h"
#include "VcuRingMemory.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace log4cpp
{
class Category;
}

class FpgaMemAdapter;

// The processor side of the FPGA's transmit ring: the coded H.264 or HEVC stream goes byte for byte
// into a 16 MiB ring that the FPGA reads in 512-byte blocks and packs into RTP. Each unit that
// closes (a fragment with a time stamp, or the empty fragment that ends a frame) is followed by six
// zero bytes and zero fill to the next block, so every access unit starts on a block. A unit that
// would reach bytes the FPGA has not read yet is dropped whole with a warning.
class VcuEncoderOutput
{
public:
    static constexpr const char* MEM_DEV = VcuRingMemory::MEM_DEV;
    static constexpr uint64_t DDR_RBUF_BASE = VcuRingMemory::DDR_BASE;
    static constexpr uint32_t DDR_RBUF_SIZE = VcuRingMemory::DDR_SIZE;
    static constexpr uint32_t PADDING_ZERO_BYTES = 6;
    static constexpr uint32_t RBUF_RD_BLK_SIZE = 512;

    // The ring's registers in the FPGA window.
    static constexpr uint32_t REG_BASE_LOW = 0x99020;
    static constexpr uint32_t REG_BASE_HIGH = 0x99024;
    static constexpr uint32_t REG_CONTROL = 0x99030;
    static constexpr uint32_t REG_SIZE = 0x99034;
    static constexpr uint32_t REG_WRITE_POS = 0x99038;
    static constexpr uint32_t REG_READ_POS = 0x9903C;

    // Maps the ring and builds the filler and end-of-stream NAL units.
    VcuEncoderOutput();
    ~VcuEncoderOutput();
    VcuEncoderOutput(const VcuEncoderOutput&) = delete;
    VcuEncoderOutput& operator=(const VcuEncoderOutput&) = delete;

    void Configure(const VcuEncodeOutputConfig_t& config);
    // Programs an empty ring and takes fragments.
    bool Start();
    // Writes the end-of-stream NAL unit and waits (at most 1000 ms) until it is in the ring.
    void Stop();

    void ReceiveCodec(const Vcu::Codec_e& codec);
    // On the encoder's delivering thread.
    void ReceiveFragment(const Vzm::Fragment& fragment);

private:
    void ResetRingBuffer();
    void Write(const Vzm::Fragment& fragment);
    // Copies at the position, wrapping at the end of the ring; the position after the bytes.
    uint32_t CopyAt(uint32_t position, const uint8_t* bytes, uint32_t length);
    uint32_t ZeroAt(uint32_t position, uint32_t length);
    const QW::CSlice<uint8_t>& EmptyUnit(bool stopping) const;

    FpgaMemAdapter& m_Mem;
    VcuRingMemory m_Ring;
    std::atomic<Vcu::Codec_e> m_Codec{Vcu::CODEC_AVC};
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_Stopping{false};
    QW::CSemaphore m_EndWritten{0};
    std::mutex m_WriteMutex;  // one writer of the ring at a time
    QW::CSlice<uint8_t> m_AvcFiller;
    QW::CSlice<uint8_t> m_HevcFiller;
    QW::CSlice<uint8_t> m_AvcEndOfStream;
    QW::CSlice<uint8_t> m_HevcEndOfStream;
    std::atomic<uint32_t> m_LogFreq{0};
    uint32_t m_FrameCounter = 0;  // under m_WriteMutex
    log4cpp::Category& m_Log;
};
