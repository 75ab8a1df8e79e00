#include "SimFrameBufferWrite.h"

#include "SimMemory.h"

namespace
{
// The IP's registers.
constexpr uint32_t IP_WIDTH = 0x10;
constexpr uint32_t IP_HEIGHT = 0x18;
constexpr uint32_t IP_STRIDE = 0x20;
constexpr uint32_t IP_VIDEO_FORMAT = 0x28;

// The block's registers.
constexpr uint32_t BLOCK_SAFE_LUMA = 0x30;
constexpr uint32_t BLOCK_SAFE_CHROMA = 0x38;
constexpr uint32_t BLOCK_FRAME_90K = 0x98;
constexpr uint32_t BLOCK_LINE_COUNT = 0xA0;
constexpr uint32_t BLOCK_READ_DONE = 0xB0;
constexpr uint32_t BLOCK_CLEAR_READ_DONE = 0xB4;

uint32_t Ticks90k(uint64_t ns)
{
    return uint32_t(ns / 1000 * 9 / 100);
}
}  // namespace

CSimFrameBufferWrite::CSimFrameBufferWrite(volatile uint32_t* window, uint64_t frameNs, const CSimMemory* memory)
    : CSimFrameBufferBlock(window, kIpBase, kBlockBase), m_FrameNs(frameNs == 0 ? 1 : frameNs), m_Memory(memory)
{
}

CSimFrameBufferWrite::~CSimFrameBufferWrite() = default;

void CSimFrameBufferWrite::DrawPicture(uint64_t luma, uint64_t chroma, uint64_t frame, uint64_t beginNs)
{
    if (!m_Memory)
        return;
    CTestPicture::Layout_t layout;
    if (!CTestPicture::LayoutOfMemoryFormat(Ip(IP_VIDEO_FORMAT), layout))
        return;
    layout.width = Ip(IP_WIDTH);
    layout.height = Ip(IP_HEIGHT);
    layout.stride = Ip(IP_STRIDE);
    const CTestPicture::Layout_t* last = m_Picture ? &m_Picture->Layout() : nullptr;
    if (!last || last->width != layout.width || last->height != layout.height || last->stride != layout.stride ||
        last->tenBit != layout.tenBit || last->fourTwoZero != layout.fourTwoZero)
        m_Picture = std::make_unique<CTestPicture>(layout);
    if (!m_Picture->Valid())
        return;
    uint8_t* lumaPlane = m_Memory->At(luma, uint64_t(layout.stride) * layout.height);
    uint8_t* chromaPlane = m_Memory->At(chroma, uint64_t(layout.stride) * CTestPicture::ChromaLines(layout));
    if (!lumaPlane || !chromaPlane)
        return;
    m_Picture->Draw(lumaPlane, chromaPlane, frame, beginNs);
    ++m_Drawn;
}

uint64_t CSimFrameBufferWrite::Address(uint32_t lowOffset) const
{
    return uint64_t(Block(lowOffset + 4)) << 32 | Block(lowOffset);
}

void CSimFrameBufferWrite::DrawNext()
{
    // Drawn as soon as the planes are handed on, so nothing delays the frame's end; the picture
    // is the next frame's, stamped with the time it begins.
    if (!m_UpdatePending || m_NextDrawn)
        return;
    DrawPicture(Address(kBlockNextLuma), Address(kBlockNextChroma), m_Frames + 1, m_FrameBeganNs + m_FrameNs);
    m_NextDrawn = true;
}

void CSimFrameBufferWrite::Reset()
{
    ArmStrobe(kBlockAddressUpdate);
    ArmStrobe(BLOCK_CLEAR_READ_DONE);
    SetBlock(BLOCK_READ_DONE, 0);
    m_UpdatePending = false;
    m_Capturing = false;
}

void CSimFrameBufferWrite::TakeStrobes()
{
    if (TakeStrobe(kBlockAddressUpdate))
    {
        m_UpdatePending = true;
        m_NextDrawn = false;
    }
    if (TakeStrobe(BLOCK_CLEAR_READ_DONE))
        SetBlock(BLOCK_READ_DONE, 0);
}

void CSimFrameBufferWrite::BeginFrame(uint64_t nowNs)
{
    m_FrameBeganNs = nowNs;
    StampTime(kBlockFrameBegin, nowNs);
    SetBlock(BLOCK_FRAME_90K, Ticks90k(nowNs));
    SetBlock(BLOCK_LINE_COUNT, 0);
}

void CSimFrameBufferWrite::EndFrame(uint64_t nowNs)
{
    // The planes for the next frame: the ones handed on since the last frame (drawn already), or
    // the safe pair, drawn now.
    if (!m_UpdatePending)
        DrawPicture(Address(BLOCK_SAFE_LUMA), Address(BLOCK_SAFE_CHROMA), m_Frames + 1, nowNs);
    ++m_Frames;
    StampTime(kBlockFrameEnd, nowNs);
    if (m_UpdatePending)
        TakePlanes(kBlockNextLuma, kBlockNextChroma);
    else
        TakePlanes(BLOCK_SAFE_LUMA, BLOCK_SAFE_CHROMA);
    m_UpdatePending = false;
    SetBlock(BLOCK_READ_DONE, 1);
}

bool CSimFrameBufferWrite::ReadDone() const
{
    return Block(BLOCK_READ_DONE) != 0;
}

void CSimFrameBufferWrite::Step(uint64_t nowNs)
{
    StampTime(kBlockTime, nowNs);
    m_Window[kTime90kOffset / 4] = Ticks90k(nowNs);
    TakeStrobes();
    const bool wasCapturing = m_Capturing;
    const IpState_e state = FollowControl();
    m_Capturing = state == IpState_e::Running;
    // A stop clears "read done" with the rest of the IP's state.
    if (state == IpState_e::StopRequested)
        SetBlock(BLOCK_READ_DONE, 0);
    if (!m_Capturing)
        return;
    if (!wasCapturing)
    {
        // Started: the first frame begins now, into the planes the IP was started on.
        DrawPicture(IpLuma(), IpChroma(), m_Frames, nowNs);
        BeginFrame(nowNs);
        DrawNext();
        return;
    }
    if (nowNs - m_FrameBeganNs >= m_FrameNs)
    {
        // A late step ends one frame only: frames the model slept through are lost, as a source
        // runs on while nothing writes its frames.
        EndFrame(nowNs);
        BeginFrame(m_FrameBeganNs + m_FrameNs * ((nowNs - m_FrameBeganNs) / m_FrameNs));
        return;
    }
    DrawNext();
    const uint64_t height = Ip(IP_HEIGHT);
    SetBlock(BLOCK_LINE_COUNT, uint32_t((nowNs - m_FrameBeganNs) * height / m_FrameNs));
}
