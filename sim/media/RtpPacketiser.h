#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// Packs the NAL units of an H.264 or HEVC stream into RTP packets: a NAL unit that fits goes whole
// into one packet (single NAL unit packet), a longer one is cut into fragmentation units (H.264
// FU-A, packetization-mode 1; HEVC FU), each packet at most `maxPacket` bytes with its RTP header.
// The marker bit is set on the last packet of an access unit, sequence numbers run on by one per
// packet, and every packet of an access unit carries its 90 kHz time stamp.
class CRtpPacketiser
{
public:
    enum class Codec_e
    {
        H264,
        Hevc,
    };

    static constexpr size_t kHeaderSize = 12;
    // The RTP packets of an IPv4 UDP datagram that fits a 1500-byte MTU.
    static constexpr size_t kMaxPacketForMtu1500 = 1500 - 20 - 8;

    // Called with each packet; the bytes are valid until it returns.
    using Sink_t = std::function<void(const uint8_t* packet, size_t length)>;

    CRtpPacketiser(Codec_e codec, uint8_t payloadType, uint32_t ssrc, uint16_t firstSequence,
                   size_t maxPacket = kMaxPacketForMtu1500);

    // One NAL unit without its start code; `last` when it ends the access unit. A unit shorter
    // than its NAL header sends nothing.
    void Put(const uint8_t* nal, size_t length, uint32_t timestamp, bool last, const Sink_t& sink);

    uint16_t NextSequence() const { return m_Sequence; }
    // What the sender reports: packets and payload octets sent so far.
    uint32_t Packets() const { return m_Packets; }
    uint32_t Octets() const { return m_Octets; }
    Codec_e Codec() const { return m_Codec; }

private:
    void Emit(const uint8_t* prefix, size_t prefixLength, const uint8_t* payload, size_t length,
              uint32_t timestamp, bool marker, const Sink_t& sink);

    Codec_e m_Codec;
    uint8_t m_PayloadType;
    uint32_t m_Ssrc;
    uint16_t m_Sequence;
    size_t m_MaxPacket;
    uint32_t m_Packets = 0;
    uint32_t m_Octets = 0;
    std::vector<uint8_t> m_Packet;
};
