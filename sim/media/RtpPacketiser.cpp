/*
 * Cuts NAL units into RTP packets. Put decides between one whole packet and a run of fragments,
 * and Emit builds each packet in the single buffer m_Packet, advances the sequence number and
 * counters, and calls the sink before returning. Since the next packet overwrites that buffer, a
 * sink that needs the bytes longer must copy them.
 */
#include "RtpPacketiser.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint8_t H264_FU_A = 28;
constexpr uint8_t HEVC_FU = 49;
constexpr uint8_t FU_START = 0x80;
constexpr uint8_t FU_END = 0x40;

void PutBigEndian16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value >> 8);
    at[1] = uint8_t(value);
}

void PutBigEndian32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}
}  // namespace

CRtpPacketiser::CRtpPacketiser(Codec_e codec, uint8_t payloadType, uint32_t ssrc, uint16_t firstSequence,
                               size_t maxPacket)
    : m_Codec(codec),
      m_PayloadType(payloadType & 0x7F),
      m_Ssrc(ssrc),
      m_Sequence(firstSequence),
      // Room for the header, the fragmentation headers and one payload byte at the least.
      m_MaxPacket(std::max<size_t>(maxPacket, kHeaderSize + 4)),
      m_Packet(m_MaxPacket)
{
}

// The caller must keep prefix and payload together within m_MaxPacket - kHeaderSize; the copies do
// not check it. The sequence number wraps from 65535 to 0.
void CRtpPacketiser::Emit(const uint8_t* prefix, size_t prefixLength, const uint8_t* payload, size_t length,
                          uint32_t timestamp, bool marker, const Sink_t& sink)
{
    uint8_t* packet = m_Packet.data();
    packet[0] = 0x80;  // version 2, no padding, no extension, no CSRC
    packet[1] = uint8_t((marker ? 0x80 : 0) | m_PayloadType);
    PutBigEndian16(packet + 2, m_Sequence++);
    PutBigEndian32(packet + 4, timestamp);
    PutBigEndian32(packet + 8, m_Ssrc);
    if (prefixLength != 0)
        std::memcpy(packet + kHeaderSize, prefix, prefixLength);
    std::memcpy(packet + kHeaderSize + prefixLength, payload, length);
    const size_t payloadLength = prefixLength + length;
    ++m_Packets;
    // Counts the fragmentation prefix but not the RTP header, modulo 2^32.
    m_Octets += uint32_t(payloadLength);
    sink(packet, kHeaderSize + payloadLength);
}

void CRtpPacketiser::Put(const uint8_t* nal, size_t length, uint32_t timestamp, bool last, const Sink_t& sink)
{
    const size_t headerLength = m_Codec == Codec_e::H264 ? 1 : 2;
    if (length < headerLength)
        return;
    // The default packet size leaves 1472 - 12 = 1460 bytes. A 3000-byte H.264 unit then loses its
    // header byte and goes out as fragments of 1458, 1458 and 83 bytes.
    const size_t room = m_MaxPacket - kHeaderSize;
    if (length <= room)
    {
        Emit(nullptr, 0, nal, length, timestamp, last, sink);
        return;
    }
    // Fragmentation units: the NAL header is rebuilt by the receiver from the FU headers, so
    // it is sent once in their indicator and type fields and left out of the payload.
    uint8_t prefix[3];
    size_t prefixLength;
    if (m_Codec == Codec_e::H264)
    {
        prefix[0] = uint8_t((nal[0] & 0xE0) | H264_FU_A);
        prefix[1] = uint8_t(nal[0] & 0x1F);
        prefixLength = 2;
    }
    else
    {
        prefix[0] = uint8_t((nal[0] & 0x81) | HEVC_FU << 1);
        prefix[1] = nal[1];
        prefix[2] = uint8_t((nal[0] >> 1) & 0x3F);
        prefixLength = 3;
    }
    uint8_t& fuHeader = prefix[prefixLength - 1];
    // The plain type is kept apart because fuHeader refers into prefix and is rewritten with new
    // flags for each fragment.
    const uint8_t type = fuHeader;
    const size_t chunk = room - prefixLength;
    const uint8_t* at = nal + headerLength;
    size_t left = length - headerLength;
    bool first = true;
    while (left > 0)
    {
        const size_t take = std::min(chunk, left);
        // A unit that reaches this loop is longer than the room, so it needs at least two
        // fragments, and start and end never fall on the same one.
        const bool end = take == left;
        fuHeader = uint8_t(type | (first ? FU_START : 0) | (end ? FU_END : 0));
        Emit(prefix, prefixLength, at, take, timestamp, last && end, sink);
        at += take;
        left -= take;
        first = false;
    }
}
