/*
 * Turns RTP packets back into NAL units. Push checks the header, extension and padding, lets
 * FollowSequence accept or refuse the packet, then hands the payload to the codec's method, which
 * emits units directly or collects fragments in m_Unit. The sequence state and the fragment state
 * are tied together: a gap, a restart or a new SSRC abandons the unit under way before the new
 * packet is looked at. The sink is called synchronously from within Push.
 */
#include "RtpDepacketizer.h"

#include <utility>

namespace
{
constexpr size_t RTP_HEADER_SIZE = 12;
constexpr uint8_t RTP_VERSION = 2;

// H.264 NAL unit types of the packet kinds.
constexpr uint8_t H264_STAP_A = 24;
constexpr uint8_t H264_FU_A = 28;
// HEVC.
constexpr uint8_t HEVC_AP = 48;
constexpr uint8_t HEVC_FU = 49;

constexpr uint8_t FU_START = 0x80;
constexpr uint8_t FU_END = 0x40;

uint16_t Read16(const uint8_t* at)
{
    return uint16_t(at[0] << 8 | at[1]);
}

uint32_t Read32(const uint8_t* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}
}  // namespace

CRtpDepacketizer::CRtpDepacketizer(NalSink_t sink) : m_Sink(std::move(sink)) {}

// The counters survive a reset, and a unit that was under way is counted as damaged.
void CRtpDepacketizer::Reset()
{
    m_Synced = false;
    AbandonFragments();
}

void CRtpDepacketizer::Push(const uint8_t* packet, size_t size, Codec_e codec)
{
    ++m_Counts.packets;
    if (size < RTP_HEADER_SIZE || packet[0] >> 6 != RTP_VERSION)
    {
        ++m_Counts.damaged;
        return;
    }
    // The low four bits count the CSRC entries of four bytes each: a first byte of 0x82 puts the
    // payload at 12 + 8 = 20.
    size_t offset = RTP_HEADER_SIZE + size_t(packet[0] & 0x0F) * 4;
    if ((packet[0] & 0x10) != 0)
    {
        // A header extension: 4 bytes, then its length in words.
        if (offset + 4 > size)
        {
            ++m_Counts.damaged;
            return;
        }
        offset += 4 + size_t(Read16(packet + offset + 2)) * 4;
    }
    size_t end = size;
    if ((packet[0] & 0x20) != 0)
    {
        // Padding: its length is the last byte, itself included.
        const size_t padding = packet[size - 1];
        if (padding == 0 || padding > size)
        {
            ++m_Counts.damaged;
            return;
        }
        end -= padding;
    }
    // Catches an extension that runs past the end, padding that reaches into the header, and an
    // empty payload. The codec methods rely on this when they read the first payload byte without
    // a check.
    if (offset >= end)
    {
        ++m_Counts.damaged;
        return;
    }
    // Packets refused above never reach the sequence check, so the number of a malformed packet is
    // also counted as lost once a later good one arrives.
    if (!FollowSequence(Read16(packet + 2), Read32(packet + 8)))
        return;
    const Packet_t taken = {packet + offset, end - offset, Read32(packet + 4), uint8_t(packet[1] & 0x7F),
                            (packet[1] & 0x80) != 0};
    if (codec == CODEC_H264)
        TakeH264(taken);
    else
        TakeHevc(taken);
}

bool CRtpDepacketizer::FollowSequence(uint16_t sequence, uint32_t ssrc)
{
    if (m_Synced && ssrc == m_Ssrc)
    {
        // The 16-bit difference read as signed handles the wrap: with 65535 expected, sequence 1
        // gives a distance of 2, so two packets were lost.
        const int distance = int16_t(uint16_t(sequence - m_Expected));
        // A distance of -1000 is still late; -1001 falls through and resynchronises on this
        // packet.
        if (distance < 0 && distance >= -kRestartDistance)
        {
            ++m_Counts.late;
            return false;
        }
        if (distance > 0)
        {
            m_Counts.lost += uint64_t(distance);
            if (m_Fragmenting)
                AbandonFragments();
        }
        else if (distance < 0)
        {
            // The sender started over: a new sequence, and a unit under way is broken.
            if (m_Fragmenting)
                AbandonFragments();
        }
    }
    else if (m_Fragmenting)
    {
        AbandonFragments();
    }
    m_Synced = true;
    m_Ssrc = ssrc;
    m_Expected = uint16_t(sequence + 1);
    return true;
}

// Counts a broken unit once; calling it with nothing under way leaves the counters alone.
void CRtpDepacketizer::AbandonFragments()
{
    if (m_Fragmenting)
        ++m_Counts.damaged;
    m_Fragmenting = false;
    m_Unit.clear();
}

void CRtpDepacketizer::Emit(const uint8_t* data, size_t size, const Packet_t& packet, bool last)
{
    ++m_Counts.nalUnits;
    m_Sink(Nal_t{data, size, packet.timeStamp, packet.payloadType, last && packet.marker});
}

void CRtpDepacketizer::TakeH264(const Packet_t& packet)
{
    const uint8_t type = packet.payload[0] & 0x1F;
    if (type != H264_FU_A && m_Fragmenting)
        AbandonFragments();
    if (type >= 1 && type <= 23)
    {
        Emit(packet.payload, packet.size, packet, true);
    }
    else if (type == H264_STAP_A)
    {
        TakeAggregation(packet, 1, 1);
    }
    else if (type == H264_FU_A)
    {
        if (packet.size < 2)
        {
            ++m_Counts.damaged;
            return;
        }
        const uint8_t fu = packet.payload[1];
        // Rebuilds the NAL header from the indicator's upper three bits and the FU header's type:
        // 0x7C and 0x85 give 0x65.
        const uint8_t header = uint8_t((packet.payload[0] & 0xE0) | (fu & 0x1F));
        TakeFragment(packet, &header, 1, fu & 0x1F);
    }
    else
    {
        // STAP-B, MTAP16, MTAP24 and FU-B belong to the interleaved mode; 0, 30 and 31 are reserved.
        ++m_Counts.unsupported;
    }
}

void CRtpDepacketizer::TakeHevc(const Packet_t& packet)
{
    if (packet.size < 2)
    {
        ++m_Counts.damaged;
        return;
    }
    const uint8_t type = (packet.payload[0] >> 1) & 0x3F;
    if (type != HEVC_FU && m_Fragmenting)
        AbandonFragments();
    if (type < HEVC_AP)
    {
        Emit(packet.payload, packet.size, packet, true);
    }
    else if (type == HEVC_AP)
    {
        TakeAggregation(packet, 2, 2);
    }
    else if (type == HEVC_FU)
    {
        if (packet.size < 3)
        {
            ++m_Counts.damaged;
            return;
        }
        const uint8_t fu = packet.payload[2];
        // Keeps the forbidden bit and the top layer bit, and puts the FU type in place of 49: 0x62
        // with FU header 0x93 gives 0x26. The second byte passes through unchanged.
        const uint8_t header[2] = {uint8_t((packet.payload[0] & 0x81) | (fu & 0x3F) << 1), packet.payload[1]};
        TakeFragment(packet, header, 2, fu & 0x3F);
    }
    else
    {
        // PACI packets and the reserved types.
        ++m_Counts.unsupported;
    }
}

void CRtpDepacketizer::TakeAggregation(const Packet_t& packet, size_t offset, size_t minimum)
{
    // Every length is checked before the first unit goes: a packet is taken whole or not at all.
    size_t at = offset;
    size_t units = 0;
    while (at < packet.size)
    {
        if (at + 2 > packet.size)
            break;
        const size_t length = Read16(packet.payload + at);
        if (length < minimum || at + 2 + length > packet.size)
            break;
        at += 2 + length;
        ++units;
    }
    // A stray trailing byte, a length that is too short or one that overruns leaves the position
    // short of the end; a packet with no units at all is refused too.
    if (at != packet.size || units == 0)
    {
        ++m_Counts.damaged;
        return;
    }
    for (at = offset; at < packet.size;)
    {
        const size_t length = Read16(packet.payload + at);
        // Just the unit that reaches the packet's end may carry the marker on, so one aggregation
        // ends a frame at most once.
        Emit(packet.payload + at + 2, length, packet, at + 2 + length == packet.size);
        at += 2 + length;
    }
}

void CRtpDepacketizer::TakeFragment(const Packet_t& packet, const uint8_t* header, size_t headerSize, uint8_t type)
{
    // The FU header follows the payload header; the unit's bytes follow the FU header.
    const size_t offset = headerSize + 1;
    const uint8_t fu = packet.payload[headerSize];
    if ((fu & FU_START) != 0)
    {
        if (m_Fragmenting)
            AbandonFragments();
        if ((fu & FU_END) != 0)
        {
            // RFC 6184 and 7798 forbid start and end in one fragment.
            ++m_Counts.damaged;
            return;
        }
        m_Fragmenting = true;
        m_FragmentType = type;
        m_FragmentTimeStamp = packet.timeStamp;
        m_Unit.assign(header, header + headerSize);
    }
    else if (!m_Fragmenting)
    {
        // A fragment without its start (the start was lost, or the unit was dropped before).
        ++m_Counts.damaged;
        return;
    }
    // All fragments must agree with the first on type and time stamp. The size is tested before
    // the bytes are appended, so m_Unit never grows beyond the limit.
    if (type != m_FragmentType || packet.timeStamp != m_FragmentTimeStamp ||
        m_Unit.size() + (packet.size - offset) > kMaxNalSize)
    {
        AbandonFragments();
        return;
    }
    m_Unit.insert(m_Unit.end(), packet.payload + offset, packet.payload + packet.size);
    if ((fu & FU_END) == 0)
        return;
    // The unit is no longer under way when the sink runs, but the buffer is cleared only
    // afterwards because the emitted pointer refers to it.
    m_Fragmenting = false;
    Emit(m_Unit.data(), m_Unit.size(), packet, true);
    m_Unit.clear();
}
