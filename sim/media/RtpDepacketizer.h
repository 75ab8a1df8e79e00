#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Takes the RTP packets of a coded video stream apart into whole NAL units, as the FPGA's receive
// path does: H.264 (RFC 6184, non-interleaved mode: single NAL unit packets, STAP-A, FU-A) and HEVC
// (RFC 7798 without decoding order numbers: single NAL unit packets, aggregation packets, FU).
//
// Nothing is reordered. A packet whose sequence number lies behind the next expected one is late
// (or a copy) and dropped; a jump forward counts the packets lost between. A NAL unit is handed on
// only when it is whole: a fragmented unit broken by a loss, by a packet of another kind or by a
// missing start is dropped, and so is one above kMaxNalSize. Malformed packets (a bad header, an
// aggregation whose lengths overrun the packet, padding longer than the payload) are dropped whole,
// and so are the packet kinds of the interleaved mode and the reserved types. Every drop is counted.
//
// A change of the sender (its SSRC), or a sequence number far behind the expected one (a sender
// that started over), begins a new sequence.
class CRtpDepacketizer
{
public:
    enum Codec_e
    {
        CODEC_H264,
        CODEC_HEVC,
    };

    // The receive ring's reassembly holds 4 MiB, the 4-byte start code included.
    static constexpr size_t kMaxNalSize = 0x400000 - 4;
    // Further behind than this, a sequence number starts a new sequence.
    static constexpr int kRestartDistance = 1000;

    struct Nal_t
    {
        const uint8_t* data;
        size_t size;
        uint32_t timeStamp;
        uint8_t payloadType;
        bool endsFrame;  // the last NAL unit of a packet with the marker bit
    };

    struct Counts_t
    {
        uint64_t packets = 0;      // packets given
        uint64_t nalUnits = 0;     // whole NAL units handed on
        uint64_t lost = 0;         // sequence numbers skipped
        uint64_t late = 0;         // packets behind the sequence, dropped
        uint64_t damaged = 0;      // malformed packets and broken fragmented units, dropped
        uint64_t unsupported = 0;  // packets of a kind not taken, dropped
    };

    // The NAL unit refers to the packet or to the reassembly buffer: valid only during the call.
    using NalSink_t = std::function<void(const Nal_t&)>;

    explicit CRtpDepacketizer(NalSink_t sink);

    // One datagram's bytes.
    void Push(const uint8_t* packet, size_t size, Codec_e codec);
    // Forgets the sequence and any unit under way.
    void Reset();

    const Counts_t& Counts() const { return m_Counts; }

private:
    struct Packet_t
    {
        const uint8_t* payload;
        size_t size;
        uint32_t timeStamp;
        uint8_t payloadType;
        bool marker;
    };

    bool FollowSequence(uint16_t sequence, uint32_t ssrc);
    void TakeH264(const Packet_t& packet);
    void TakeHevc(const Packet_t& packet);
    // The NAL units of an aggregation packet from `offset` on; all or none.
    void TakeAggregation(const Packet_t& packet, size_t offset, size_t minimum);
    // A fragmentation unit: `header` is the unit's own header rebuilt, `type` the unit's type.
    void TakeFragment(const Packet_t& packet, const uint8_t* header, size_t headerSize, uint8_t type);
    void AbandonFragments();
    void Emit(const uint8_t* data, size_t size, const Packet_t& packet, bool last);

    NalSink_t m_Sink;
    Counts_t m_Counts;
    bool m_Synced = false;
    uint16_t m_Expected = 0;
    uint32_t m_Ssrc = 0;
    // The fragmented unit under way: its header and bytes so far.
    bool m_Fragmenting = false;
    uint8_t m_FragmentType = 0;
    uint32_t m_FragmentTimeStamp = 0;
    std::vector<uint8_t> m_Unit;
};
