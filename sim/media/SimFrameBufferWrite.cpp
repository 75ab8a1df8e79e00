#include "SimFrameBufferWrite.h"

namespace
{
// The IP's registers.
constexpr uint32_t IP_HEIGHT = 0x18;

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

CSimFrameBufferWrite::CSimFrameBufferWrite(volatile uint32_t* window, uint64_t frameNs)
    : CSimFrameBufferBlock(window, kIpBase, kBlockBase), m_FrameNs(frameNs == 0 ? 1 : frameNs)
{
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
        m_UpdatePending = true;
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
    ++m_Frames;
    StampTime(kBlockFrameEnd, nowNs);
    // The planes for the next frame: the ones handed on since the last frame, or the safe pair.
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
        BeginFrame(nowNs);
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
    const uint64_t height = Ip(IP_HEIGHT);
    SetBlock(BLOCK_LINE_COUNT, uint32_t((nowNs - m_FrameBeganNs) * height / m_FrameNs));
}
