#include "VcuEncoderOutput.h"

#include "FpgaMemAdapter.h"
#include "NalWriter.h"

#include <log4cpp/Category.hh>

#include <atomic>
#include <cstring>

namespace
{
constexpr uint32_t STOP_WAIT_MS = 1000;
constexpr uint8_t AVC_NAL_END_OF_STREAM = 11;
constexpr uint8_t AVC_NAL_FILLER_DATA = 12;
constexpr uint8_t HEVC_NAL_EOS = 37;
constexpr uint8_t HEVC_NAL_FD = 38;
constexpr uint8_t START_CODE[] = {0x00, 0x00, 0x01};

// A start code, the header and the payload bytes given.
template <class Nal>
QW::CSlice<uint8_t> MakeUnit(const Nal& nal, std::initializer_list<uint8_t> payload)
{
    QW::CSlice<uint8_t> unit(sizeof(START_CODE) + Nal::HEADER_SIZE + payload.size());
    uint8_t* at = unit.Data();
    at = std::copy(std::begin(START_CODE), std::end(START_CODE), at);
    at += nal.Write(at);
    std::copy(payload.begin(), payload.end(), at);
    return unit;
}
}  // namespace

VcuEncoderOutput::VcuEncoderOutput()
    : m_Mem(*FpgaMemAdapter::Instance()),
      m_AvcFiller(MakeUnit(Vzm::AvcNal(0, AVC_NAL_FILLER_DATA), {0xEE, 0xEE, 0x80})),
      m_HevcFiller(MakeUnit(Vzm::HevcNal(HEVC_NAL_FD), {0xEE, 0x80})),
      m_AvcEndOfStream(MakeUnit(Vzm::AvcNal(0, AVC_NAL_END_OF_STREAM), {})),
      m_HevcEndOfStream(MakeUnit(Vzm::HevcNal(HEVC_NAL_EOS), {})),
      m_Log(log4cpp::Category::getInstance("kvz.vcuencout"))
{
    if (m_Ring.IsValid())
        m_Log.info("map success");
    else
        m_Log.error("map failed");
}

VcuEncoderOutput::~VcuEncoderOutput()
{
    m_Log.info("destruct");
}

void VcuEncoderOutput::Configure(const VcuEncodeOutputConfig_t& config)
{
    std::lock_guard lock(m_WriteMutex);
    m_LogFreq = uint32_t(config.logFreq);
    m_FrameCounter = 0;
}

bool VcuEncoderOutput::Start()
{
    m_Log.info("start writing");
    ResetRingBuffer();
    m_Running = true;
    return true;
}

void VcuEncoderOutput::Stop()
{
    m_Log.info("stop writing");
    m_Running = false;
    m_Stopping = true;
    Write(Vzm::Fragment());
    m_EndWritten.Wait(STOP_WAIT_MS);
}

void VcuEncoderOutput::ResetRingBuffer()
{
    m_Mem.Write(REG_CONTROL, 0);
    m_Mem.Write(REG_BASE_HIGH, uint32_t(DDR_RBUF_BASE >> 32));
    m_Mem.Write(REG_BASE_LOW, uint32_t(DDR_RBUF_BASE));
    m_Mem.Write(REG_SIZE, DDR_RBUF_SIZE);
    m_Mem.Write(REG_WRITE_POS, 0);
    m_Mem.Write(REG_CONTROL, 1);
    m_Log.debug("reset ring buffer");
}

void VcuEncoderOutput::ReceiveCodec(const Vcu::Codec_e& codec)
{
    m_Codec = codec;
    m_Log.info("receive codec %s", codec == Vcu::CODEC_HEVC ? "HEVC" : "AVC");
}

void VcuEncoderOutput::ReceiveFragment(const Vzm::Fragment& fragment)
{
    Write(fragment);
}

const QW::CSlice<uint8_t>& VcuEncoderOutput::EmptyUnit(bool stopping) const
{
    if (m_Codec == Vcu::CODEC_HEVC)
        return stopping ? m_HevcEndOfStream : m_HevcFiller;
    return stopping ? m_AvcEndOfStream : m_AvcFiller;
}

uint32_t VcuEncoderOutput::CopyAt(uint32_t position, const uint8_t* bytes, uint32_t length)
{
    uint8_t* ring = m_Ring.GetPointer();
    const uint32_t first = std::min(length, DDR_RBUF_SIZE - position);
    std::memcpy(ring + position, bytes, first);
    std::memcpy(ring, bytes + first, length - first);
    return (position + length) % DDR_RBUF_SIZE;
}

uint32_t VcuEncoderOutput::ZeroAt(uint32_t position, uint32_t length)
{
    uint8_t* ring = m_Ring.GetPointer();
    const uint32_t first = std::min(length, DDR_RBUF_SIZE - position);
    std::memset(ring + position, 0, first);
    std::memset(ring, 0, length - first);
    return (position + length) % DDR_RBUF_SIZE;
}

void VcuEncoderOutput::Write(const Vzm::Fragment& fragment)
{
    std::lock_guard lock(m_WriteMutex);
    // Whatever becomes of the unit, a stop waiting for its end-of-stream unit goes on.
    struct StopSignal_t
    {
        VcuEncoderOutput& self;
        ~StopSignal_t()
        {
            if (self.m_Stopping.exchange(false))
                self.m_EndWritten.Post();
        }
    } signal{*this};

    if (!m_Running && !m_Stopping)
        return;
    if (!m_Ring.IsValid())
        return;

    const uint32_t readPos = m_Mem.Read(REG_READ_POS) % DDR_RBUF_SIZE;
    const uint32_t writePos = m_Mem.Read(REG_WRITE_POS) % DDR_RBUF_SIZE;
    const uint32_t free = readPos > writePos ? readPos - writePos : readPos - writePos + DDR_RBUF_SIZE;

    const uint8_t* bytes = fragment.GetData();
    size_t length = fragment.GetSize();
    bool closes = fragment.GetPts().IsValid();
    if (fragment.IsEmpty())
    {
        const QW::CSlice<uint8_t>& unit = EmptyUnit(m_Stopping);
        bytes = unit.Data();
        length = unit.Length();
        closes = true;
    }

    // The whole unit must stay short of the read position: equal positions would read as empty.
    uint64_t need = uint64_t(length) + PADDING_ZERO_BYTES;
    if (closes)
    {
        const uint64_t end = (writePos + need) % RBUF_RD_BLK_SIZE;
        need += end == 0 ? 0 : RBUF_RD_BLK_SIZE - end;
    }
    if (need >= free)
    {
        m_Log.warn("dropping data to prevent the fifo from getting full");
        m_Log.warn("rd pos %u, wr pos %u, empty size %u, frag size %zu", readPos, writePos, free, length);
        return;
    }

    uint32_t next = CopyAt(writePos, bytes, uint32_t(length));
    if (closes)
    {
        next = ZeroAt(next, PADDING_ZERO_BYTES);
        const uint32_t fill = (RBUF_RD_BLK_SIZE - next % RBUF_RD_BLK_SIZE) % RBUF_RD_BLK_SIZE;
        next = ZeroAt(next, fill);
        const uint32_t logFreq = m_LogFreq;
        if (logFreq != 0 && ++m_FrameCounter % logFreq == 0)
            m_Log.debug("frame %u: wr next %08x [old: rd %08x empty %u]", m_FrameCounter, next, readPos,
                        free);
    }
    // Every ring byte reaches memory before the position that covers it.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    m_Mem.Write(REG_WRITE_POS, next);
}
