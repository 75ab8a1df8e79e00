/*
 * Cuts a coded video byte stream, arriving in pieces of any size, into NAL units and passes them
 * to a sink with a time stamp and a flag on the last unit of each access unit. Put finds the unit
 * borders and keeps unfinished bytes for the next call. TakeNal holds back one unit, because only
 * what follows shows whether it was the last. In-band markers supply the stamp; without one, the
 * caller's clock is used. Reset must come before a change of codec, since unit types are read from
 * different header bits.
 */
#include "CodedStreamSplitter.h"

#include "NalBits.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr uint8_t MARKER_HEAD[] = {0x0C, 0xAB, 0xCD, 0xEF, 0x80};  // after the start code
// Positions in the body count from behind the 3-byte start code, which Put has already passed.
constexpr size_t MARKER_BODY = CCodedStreamSplitter::kMarkerSize - 3;
constexpr size_t MARKER_STAMP_AT = 16 - 3;  // in the body

enum class Kind_e
{
    Filler,
    End,
    Other,
};

Kind_e KindOf(CRtpPacketiser::Codec_e codec, const uint8_t* nal)
{
    if (codec == CRtpPacketiser::Codec_e::H264)
    {
        // H.264 keeps the type in the low five bits of the first byte: 0x0C gives 12, filler data.
        // Types 10 and 11 end a sequence or stream.
        const uint8_t type = nal[0] & 0x1F;
        return type == 12 ? Kind_e::Filler : type == 10 || type == 11 ? Kind_e::End : Kind_e::Other;
    }
    // H.265 has the type in the six bits above the lowest: 0x4C gives 38, filler data. Types 36
    // and 37 end a sequence or bitstream.
    const uint8_t type = (nal[0] >> 1) & 0x3F;
    return type == 38 ? Kind_e::Filler : type == 36 || type == 37 ? Kind_e::End : Kind_e::Other;
}

uint32_t BigEndian32(const uint8_t* at)
{
    return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}
}  // namespace

void CCodedStreamSplitter::Reset(Codec_e codec)
{
    m_Codec = codec;
    m_Buffer.clear();
    m_Scan = 0;
    m_NalStart = 0;
    m_InNal = false;
    m_Skipping = false;
    m_Held.clear();
    // m_Stamp may stay stale, as it is replaced before use while this is false. The counters run
    // on across a reset.
    m_HaveStamp = false;
}

void CCodedStreamSplitter::TakeMarker(const uint8_t* body)
{
    m_Stamp = BigEndian32(body + MARKER_STAMP_AT);
    m_HaveStamp = true;
}

void CCodedStreamSplitter::SendHeld(bool last, const Sink_t& sink)
{
    if (m_Held.empty())
        return;
    // The sink gets a pointer into m_Held, which is cleared right after and reused for the next
    // unit.
    sink(m_Held.data(), m_Held.size(), m_Stamp, last);
    m_Held.clear();
}

void CCodedStreamSplitter::EndAccessUnit(const Sink_t& sink)
{
    // With nothing held, a stamp already taken from a marker is kept for the unit to come.
    if (m_Held.empty())
        return;
    SendHeld(true, sink);
    ++m_AccessUnits;
    m_HaveStamp = false;
}

void CCodedStreamSplitter::Hold(const uint8_t* nal, size_t length, uint32_t clockStamp)
{
    if (!m_HaveStamp)
    {
        // Set once per access unit, so all its units carry the same stamp even when they complete
        // in different Put calls.
        m_Stamp = clockStamp;
        m_HaveStamp = true;
    }
    m_Held.assign(nal, nal + length);
}

void CCodedStreamSplitter::TakeNal(const uint8_t* nal, size_t length, uint32_t clockStamp, const Sink_t& sink)
{
    if (length == 0)
        return;
    switch (KindOf(m_Codec, nal))
    {
        case Kind_e::Filler:
            // Filler is not sent on; it only shows that the held unit was the last one.
            EndAccessUnit(sink);
            return;
        case Kind_e::End:
            // The end unit belongs to the same access unit: the held one goes out as not last, and
            // the end unit then closes it.
            SendHeld(false, sink);
            Hold(nal, length, clockStamp);
            EndAccessUnit(sink);
            return;
        case Kind_e::Other:
            SendHeld(false, sink);
            Hold(nal, length, clockStamp);
            return;
    }
}

void CCodedStreamSplitter::Put(const uint8_t* bytes, size_t length, uint32_t clockStamp, const Sink_t& sink)
{
    m_Buffer.insert(m_Buffer.end(), bytes, bytes + length);
    const uint8_t* b = m_Buffer.data();
    const size_t size = m_Buffer.size();
    for (;;)
    {
        if (!m_InNal)
        {
            // The next start code.
            const size_t i = size_t(Vzm::Nal::FindStartCode(b + m_Scan, b + size) - b);
            if (i == size)
            {
                // The last two bytes may begin a start code that the next call completes, so they
                // are searched again.
                m_Scan = size >= 2 ? size - 2 : 0;
                break;
            }
            m_InNal = true;
            m_NalStart = i + 3;
            m_Scan = m_NalStart;
            continue;
        }
        const size_t available = size - m_NalStart;
        const size_t head = std::min(available, sizeof MARKER_HEAD);
        // Compares only the bytes at hand. If they could still become a marker, the loop waits for
        // more before it looks for the unit's end.
        if (!m_Skipping && std::memcmp(b + m_NalStart, MARKER_HEAD, head) == 0)
        {
            if (available < MARKER_BODY)
                break;  // a marker, or its first bytes: its stamp may hold any bytes
            TakeMarker(b + m_NalStart);
            m_InNal = false;
            m_Scan = m_NalStart + MARKER_BODY;
            continue;
        }
        // The unit ends where two zero bytes and a 0 or 1 follow: inside a unit, emulation
        // prevention never lets them stand.
        size_t i = std::max(m_Scan, m_NalStart);
        while (i + 3 <= size && !(b[i] == 0 && b[i + 1] == 0 && b[i + 2] <= 1))
            ++i;
        if (i + 3 > size)
        {
            m_Scan = std::max(m_NalStart, size >= 2 ? size - 2 : 0);
            if (size - m_NalStart > kMaxNal)
            {
                // Too long for any picture: skip to its end, keeping what a search still needs.
                m_Skipping = true;
                m_NalStart = m_Scan;
            }
            break;
        }
        // An overlong unit is counted once, when its end is found, and none of it reaches the
        // sink.
        if (m_Skipping)
            ++m_Dropped;
        else
            TakeNal(b + m_NalStart, i - m_NalStart, clockStamp, sink);
        m_Skipping = false;
        m_InNal = false;
        // Left on the zero bytes, which may already be the next start code.
        m_Scan = i;
    }
    // Keep the bytes from the first one still needed on.
    const size_t keep = m_InNal ? std::min(m_NalStart, m_Scan) : m_Scan;
    // The positions are indexes into the buffer, so they move back by the number of bytes erased.
    m_Buffer.erase(m_Buffer.begin(), m_Buffer.begin() + std::ptrdiff_t(keep));
    m_Scan -= keep;
    if (m_InNal)
        m_NalStart -= keep;
}
