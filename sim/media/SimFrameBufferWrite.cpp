#include "SimFrameBufferWrite.h"

namespace
{
// The IP's registers.
constexpr uint32_t IP_CONTROL = 0x00;
constexpr uint32_t IP_HEIGHT = 0x18;
constexpr uint32_t IP_LUMA_LOW = 0x30;
constexpr uint32_t IP_LUMA_HIGH = 0x34;
constexpr uint32_t IP_CHROMA_LOW = 0x3C;
constexpr uint32_t IP_CHROMA_HIGH = 0x40;
constexpr uint32_t CONTROL_START = 0x01;
constexpr uint32_t CONTROL_IDLE = 0x04;
constexpr uint32_t CONTROL_STOP_REQUEST = 0x20;
constexpr uint32_t CONTROL_STOPPED = 0x40;

// The block's registers.
constexpr uint32_t BLOCK_ENABLE = 0x18;
constexpr uint32_t BLOCK_NEXT_LUMA = 0x20;
constexpr uint32_t BLOCK_NEXT_CHROMA = 0x28;
constexpr uint32_t BLOCK_SAFE_LUMA = 0x30;
constexpr uint32_t BLOCK_SAFE_CHROMA = 0x38;
constexpr uint32_t BLOCK_READY_FRAME = 0x40;
constexpr uint32_t BLOCK_ADDRESS_UPDATE = 0x50;
constexpr uint32_t BLOCK_TIME = 0x80;
constexpr uint32_t BLOCK_FRAME_BEGIN = 0x88;
constexpr uint32_t BLOCK_FRAME_END = 0x90;
constexpr uint32_t BLOCK_FRAME_90K = 0x98;
constexpr uint32_t BLOCK_LINE_COUNT = 0xA0;
constexpr uint32_t BLOCK_READ_DONE = 0xB0;
constexpr uint32_t BLOCK_CLEAR_READ_DONE = 0xB4;

constexpr uint64_t NS_PER_S = 1000000000;

uint32_t Ticks90k(uint64_t ns)
{
    return uint32_t(ns / 1000 * 9 / 100);
}
}  // namespace

CSimFrameBufferWrite::CSimFrameBufferWrite(volatile uint32_t* window, uint64_t frameNs)
    : m_Window(window), m_FrameNs(frameNs == 0 ? 1 : frameNs)
{
}

uint32_t CSimFrameBufferWrite::Ip(uint32_t offset) const
{
    return m_Window[(kIpBase + offset) / 4];
}

void CSimFrameBufferWrite::SetIp(uint32_t offset, uint32_t value)
{
    m_Window[(kIpBase + offset) / 4] = value;
}

uint32_t CSimFrameBufferWrite::Block(uint32_t offset) const
{
    return m_Window[(kBlockBase + offset) / 4];
}

void CSimFrameBufferWrite::SetBlock(uint32_t offset, uint32_t value)
{
    m_Window[(kBlockBase + offset) / 4] = value;
}

void CSimFrameBufferWrite::Reset()
{
    SetBlock(BLOCK_ADDRESS_UPDATE, kStrobeIdle);
    SetBlock(BLOCK_CLEAR_READ_DONE, kStrobeIdle);
    SetBlock(BLOCK_READ_DONE, 0);
    m_UpdatePending = false;
    m_Capturing = false;
}

void CSimFrameBufferWrite::StampTime(uint32_t offset, uint64_t ns)
{
    SetBlock(offset, uint32_t(ns % NS_PER_S));
    SetBlock(offset + 4, uint32_t(ns / NS_PER_S));
}

void CSimFrameBufferWrite::FollowControl()
{
    const uint32_t control = Ip(IP_CONTROL);
    if ((control & CONTROL_STOP_REQUEST) != 0)
    {
        // A stop is acknowledged at once: no frame is under way that it would have to wait for.
        if ((control & (CONTROL_STOPPED | CONTROL_IDLE)) != (CONTROL_STOPPED | CONTROL_IDLE))
            SetIp(IP_CONTROL, control | CONTROL_STOPPED | CONTROL_IDLE);
        m_Capturing = false;
        SetBlock(BLOCK_READ_DONE, 0);
        return;
    }
    const bool running = (control & CONTROL_START) != 0 && Block(BLOCK_ENABLE) != 0;
    if (!running)
    {
        m_Capturing = false;
        return;
    }
    if ((control & CONTROL_IDLE) != 0)
        SetIp(IP_CONTROL, control & ~(CONTROL_IDLE | CONTROL_STOPPED));
}

void CSimFrameBufferWrite::TakeStrobes()
{
    if (Block(BLOCK_ADDRESS_UPDATE) != kStrobeIdle)
    {
        SetBlock(BLOCK_ADDRESS_UPDATE, kStrobeIdle);
        m_UpdatePending = true;
    }
    if (Block(BLOCK_CLEAR_READ_DONE) != kStrobeIdle)
    {
        SetBlock(BLOCK_CLEAR_READ_DONE, kStrobeIdle);
        SetBlock(BLOCK_READ_DONE, 0);
    }
}

void CSimFrameBufferWrite::BeginFrame(uint64_t nowNs)
{
    m_FrameBeganNs = nowNs;
    StampTime(BLOCK_FRAME_BEGIN, nowNs);
    SetBlock(BLOCK_FRAME_90K, Ticks90k(nowNs));
    SetBlock(BLOCK_LINE_COUNT, 0);
}

void CSimFrameBufferWrite::EndFrame(uint64_t nowNs)
{
    ++m_Frames;
    StampTime(BLOCK_FRAME_END, nowNs);
    SetBlock(BLOCK_READY_FRAME, Ip(IP_LUMA_LOW));
    // The planes for the next frame: the ones handed on since the last frame, or the safe pair.
    const uint32_t next = m_UpdatePending ? BLOCK_NEXT_LUMA : BLOCK_SAFE_LUMA;
    const uint32_t nextChroma = m_UpdatePending ? BLOCK_NEXT_CHROMA : BLOCK_SAFE_CHROMA;
    m_UpdatePending = false;
    SetIp(IP_LUMA_LOW, Block(next));
    SetIp(IP_LUMA_HIGH, Block(next + 4));
    SetIp(IP_CHROMA_LOW, Block(nextChroma));
    SetIp(IP_CHROMA_HIGH, Block(nextChroma + 4));
    SetBlock(BLOCK_READ_DONE, 1);
}

bool CSimFrameBufferWrite::ReadDone() const
{
    return Block(BLOCK_READ_DONE) != 0;
}

void CSimFrameBufferWrite::Step(uint64_t nowNs)
{
    StampTime(BLOCK_TIME, nowNs);
    m_Window[kTime90kOffset / 4] = Ticks90k(nowNs);
    TakeStrobes();
    const bool wasCapturing = m_Capturing;
    m_Capturing = true;
    FollowControl();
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
