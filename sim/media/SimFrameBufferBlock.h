#pragma once

#include <cstdint>

// What the FPGA's two frame-buffer IPs (read and write) and the unit's blocks around them have in
// common, on the register window of a simulated board: the IP's control register with its start
// and stop handshake, the block's enable, its time words and its strobes.
//
// A strobe is a register the server pulses (1, then 0), too short for a register poll to see. The
// model leaves kStrobeIdle in it after acting on it: the server's next pulse always ends in 0,
// and a word that no longer holds kStrobeIdle is a strobe to act on. The server never reads
// these registers back.
class CSimFrameBufferBlock
{
public:
    // What the model leaves in a strobe register once it acted on it.
    static constexpr uint32_t kStrobeIdle = 0x5157AB1E;

protected:
    enum class IpState_e
    {
        StopRequested,  // acknowledged at once: stopped and idle
        Off,            // not started, or the block disabled
        Running,
    };

    // The block's registers both sides have.
    static constexpr uint32_t kBlockNextLuma = 0x20;
    static constexpr uint32_t kBlockNextChroma = 0x28;
    static constexpr uint32_t kBlockAddressUpdate = 0x50;
    static constexpr uint32_t kBlockTime = 0x80;
    static constexpr uint32_t kBlockFrameBegin = 0x88;
    static constexpr uint32_t kBlockFrameEnd = 0x90;

    // `window` is the register window's first word; the IP's and the block's registers lie at
    // the offsets given.
    CSimFrameBufferBlock(volatile uint32_t* window, uint32_t ipBase, uint32_t blockBase);

    uint32_t Ip(uint32_t offset) const { return m_Window[(m_IpBase + offset) / 4]; }
    void SetIp(uint32_t offset, uint32_t value) { m_Window[(m_IpBase + offset) / 4] = value; }
    uint32_t Block(uint32_t offset) const { return m_Window[(m_BlockBase + offset) / 4]; }
    void SetBlock(uint32_t offset, uint32_t value) { m_Window[(m_BlockBase + offset) / 4] = value; }

    // The block's time words at `offset` (nanoseconds, then seconds) set to `ns`.
    void StampTime(uint32_t offset, uint64_t ns);
    // True when the server pulsed the strobe at `offset` since the last look; arms it again.
    bool TakeStrobe(uint32_t offset);
    void ArmStrobe(uint32_t offset) { SetBlock(offset, kStrobeIdle); }
    // The IP's current planes.
    uint64_t IpLuma() const;
    uint64_t IpChroma() const;
    // The planes of the block's address pairs at `lumaOffset` and `chromaOffset` become the IP's
    // current ones; the luma plane it had becomes the ready frame.
    void TakePlanes(uint32_t lumaOffset, uint32_t chromaOffset);
    // Answers the control register: a stop request is acknowledged, a started IP in an enabled
    // block is no longer idle.
    IpState_e FollowControl();

    volatile uint32_t* const m_Window;

private:
    const uint32_t m_IpBase;
    const uint32_t m_BlockBase;
};
