/*
 * Models the register side of a frame-buffer IP and its surrounding block. Everything goes through
 * the shared register window, so the handshake state lives in the registers rather than in
 * members, and progress depends on the methods being called repeatedly.
 */
#include "SimFrameBufferBlock.h"

namespace
{
constexpr uint32_t IP_CONTROL = 0x00;
constexpr uint32_t CONTROL_START = 0x01;
constexpr uint32_t CONTROL_IDLE = 0x04;
constexpr uint32_t CONTROL_STOP_REQUEST = 0x20;
constexpr uint32_t CONTROL_STOPPED = 0x40;
constexpr uint32_t IP_LUMA_LOW = 0x30;
constexpr uint32_t IP_LUMA_HIGH = 0x34;
constexpr uint32_t IP_CHROMA_LOW = 0x3C;
constexpr uint32_t IP_CHROMA_HIGH = 0x40;
constexpr uint32_t BLOCK_ENABLE = 0x18;
constexpr uint32_t BLOCK_READY_FRAME = 0x40;

constexpr uint64_t NS_PER_S = 1000000000;
}  // namespace

CSimFrameBufferBlock::CSimFrameBufferBlock(volatile uint32_t* window, uint32_t ipBase, uint32_t blockBase)
    : m_Window(window), m_IpBase(ipBase), m_BlockBase(blockBase)
{
}

void CSimFrameBufferBlock::StampTime(uint32_t offset, uint64_t ns)
{
    // Nanoseconds go first, seconds in the next word: 1500000000 is stored as 500000000 and 1.
    SetBlock(offset, uint32_t(ns % NS_PER_S));
    SetBlock(offset + 4, uint32_t(ns / NS_PER_S));
}

bool CSimFrameBufferBlock::TakeStrobe(uint32_t offset)
{
    // Either half of a pulse counts, and several pulses between two looks are taken as one.
    if (Block(offset) == kStrobeIdle)
        return false;
    ArmStrobe(offset);
    return true;
}

CSimFrameBufferBlock::IpState_e CSimFrameBufferBlock::FollowControl()
{
    const uint32_t control = Ip(IP_CONTROL);
    // A stop request outranks the start bit, and the write is skipped once both acknowledge bits
    // are set.
    if ((control & CONTROL_STOP_REQUEST) != 0)
    {
        // A stop is acknowledged at once: no frame is under way that it would have to wait for.
        if ((control & (CONTROL_STOPPED | CONTROL_IDLE)) != (CONTROL_STOPPED | CONTROL_IDLE))
            SetIp(IP_CONTROL, control | CONTROL_STOPPED | CONTROL_IDLE);
        return IpState_e::StopRequested;
    }
    if ((control & CONTROL_START) == 0 || Block(BLOCK_ENABLE) == 0)
        return IpState_e::Off;
    if ((control & CONTROL_IDLE) != 0)
        SetIp(IP_CONTROL, control & ~(CONTROL_IDLE | CONTROL_STOPPED));
    return IpState_e::Running;
}

uint64_t CSimFrameBufferBlock::IpLuma() const
{
    return uint64_t(Ip(IP_LUMA_HIGH)) << 32 | Ip(IP_LUMA_LOW);
}

uint64_t CSimFrameBufferBlock::IpChroma() const
{
    return uint64_t(Ip(IP_CHROMA_HIGH)) << 32 | Ip(IP_CHROMA_LOW);
}

void CSimFrameBufferBlock::TakePlanes(uint32_t lumaOffset, uint32_t chromaOffset)
{
    // The old luma address must be saved before the next line overwrites it; only its low word is
    // kept.
    SetBlock(BLOCK_READY_FRAME, Ip(IP_LUMA_LOW));
    SetIp(IP_LUMA_LOW, Block(lumaOffset));
    SetIp(IP_LUMA_HIGH, Block(lumaOffset + 4));
    SetIp(IP_CHROMA_LOW, Block(chromaOffset));
    SetIp(IP_CHROMA_HIGH, Block(chromaOffset + 4));
}
