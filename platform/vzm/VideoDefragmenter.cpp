/*
 * Cuts the byte stream into access units by keeping offsets into one growing buffer. PutFragment
 * appends to it, and Scan walks the start codes, holding each NAL unit as pending until enough of
 * its bytes are there for the derived class to give it a role. ClassifyPending turns that role
 * into a decision on whether Emit reports what was gathered. The buffer is trimmed only after Scan
 * returns, so pointers and offsets into it hold for the whole scan.
 */
#include "VideoDefragmenter.h"

#include "NalBits.h"

#include <log4cpp/Category.hh>

namespace Vzm
{
VideoDefragmenter::VideoDefragmenter(const char* logCategory, size_t headerSize)
    : m_HeaderSize(headerSize), m_Log(log4cpp::Category::getInstance(logCategory))
{
}

void VideoDefragmenter::PutFragment(const Fragment& fragment)
{
    if (fragment.IsEmpty())
        return;
    // Counted before the append, so a unit of exactly MAX_ACCESS_UNIT_SIZE still passes. After the
    // restart this fragment is appended and scanned as the first of a fresh stream.
    if (m_Buffer.size() - m_UnitStart + fragment.GetSize() > MAX_ACCESS_UNIT_SIZE)
    {
        m_Log.warn("access unit of more than %zu bytes dropped", MAX_ACCESS_UNIT_SIZE);
        Restart();
    }
    m_FragmentPts = fragment.GetPts();
    m_Buffer.insert(m_Buffer.end(), fragment.GetData(), fragment.GetData() + fragment.GetSize());
    Scan();

    // What was reported (or dropped) goes; the offsets follow the bytes that stay.
    if (m_UnitStart > 0)
    {
        m_Buffer.erase(m_Buffer.begin(), m_Buffer.begin() + std::ptrdiff_t(m_UnitStart));
        // Once an end NAL unit has been reported, m_UnitStart can lie past the other offsets. The
        // caps keep the unsigned values from wrapping: a scan position of 99 with 100 bytes
        // removed becomes 0.
        m_ScanPos -= std::min(m_ScanPos, m_UnitStart);
        m_PendingStart -= std::min(m_PendingStart, m_UnitStart);
        m_PendingHeader -= std::min(m_PendingHeader, m_UnitStart);
        m_UnitStart = 0;
    }
}

void VideoDefragmenter::Scan()
{
    const uint8_t* base = m_Buffer.data();
    const uint8_t* end = base + m_Buffer.size();
    size_t pos = m_ScanPos;
    for (;;)
    {
        const uint8_t* code = Nal::FindStartCode(base + pos, end);
        if (code == end)
            break;
        const size_t at = size_t(code - base);
        // The zero before a three-byte start code makes it a four-byte one.
        const size_t start = at > m_UnitStart && base[at - 1] == 0 ? at - 1 : at;
        // This start code completes the pending NAL unit. It has to be classified before the
        // m_Pending fields are overwritten below, and before m_Synced is tested, since an end NAL
        // unit clears that flag.
        if (m_Pending)
            ClassifyPending(start, true);
        // The first start code, or the first after a unit that an end closed, begins a unit.
        if (!m_Synced)
        {
            m_Synced = true;
            m_UnitStart = std::max(m_UnitStart, start);
            m_UnitPts = m_FragmentPts;
            m_UnitHasSlice = false;
        }
        m_Pending = true;
        m_PendingStart = start;
        m_PendingHeader = at + 3;
        m_PendingPts = m_FragmentPts;
        pos = at + 3;
    }
    if (m_Pending)
        ClassifyPending(m_Buffer.size(), false);
    // A start code may begin in the last two bytes and end in the next fragment.
    const size_t size = m_Buffer.size();
    m_ScanPos = std::max(pos, size >= 2 ? size - 2 : 0);
    // One byte more is kept than the scan steps back, so the zero that makes a four-byte start
    // code is still there when the code is split between fragments.
    if (!m_Synced)
        m_UnitStart = std::max(m_UnitStart, size >= 3 ? size - 3 : 0);
}

void VideoDefragmenter::ClassifyPending(size_t end, bool complete)
{
    const Role_e role = Classify(m_Buffer.data() + m_PendingHeader, end - m_PendingHeader, complete);
    if (role == ROLE_NEED_MORE)
        return;
    m_Pending = false;
    // H.264 types 9, 7, 8, 5 in a row make one unit, as no slice precedes the 7 and the 8. A 7
    // after them, or another first slice, finds m_UnitHasSlice set and begins the next unit.
    const bool begins =
        role == ROLE_DELIMITER || ((role == ROLE_PREFIX || role == ROLE_FIRST_SLICE) && m_UnitHasSlice);
    // The offsets are equal when this NAL unit itself opened the unit; nothing has been gathered
    // before it then.
    if (begins && m_PendingStart > m_UnitStart)
    {
        Emit(m_PendingStart);
        // The stamp saved with the start code is used because the bytes that decide the role may
        // come in a later fragment.
        m_UnitPts = m_PendingPts;
        m_UnitHasSlice = false;
    }
    if (role == ROLE_FIRST_SLICE || role == ROLE_SLICE)
        m_UnitHasSlice = true;
    if (role == ROLE_END)
    {
        // The unit ends with this NAL unit's header; what follows up to the next start code is
        // padding.
        Emit(std::min(m_PendingHeader + m_HeaderSize, m_Buffer.size()));
        m_Synced = false;
        m_UnitHasSlice = false;
    }
}

void VideoDefragmenter::Emit(size_t end)
{
    const AccessUnit unit(QW::CSlice<uint8_t>::Copy(m_Buffer.data() + m_UnitStart, end - m_UnitStart), m_UnitPts);
    m_UnitStart = end;
    m_AccessUnits(unit);
}

void VideoDefragmenter::Flush()
{
    if (m_Synced)
    {
        // With complete set, Classify has to decide on the bytes there are. An end NAL unit
        // reports the unit here and clears m_Synced, hence the second test below.
        if (m_Pending)
            ClassifyPending(m_Buffer.size(), true);
        if (m_Synced && m_Buffer.size() > m_UnitStart)
            Emit(m_Buffer.size());
    }
    Restart();
}

void VideoDefragmenter::Restart()
{
    m_Buffer.clear();
    m_UnitStart = 0;
    m_ScanPos = 0;
    m_Synced = false;
    m_UnitHasSlice = false;
    m_Pending = false;
    m_PendingStart = 0;
    m_PendingHeader = 0;
}

AvcDefragmenter::AvcDefragmenter() : VideoDefragmenter("vzm.avcdefrag", 1) {}

VideoDefragmenter::Role_e AvcDefragmenter::Classify(const uint8_t* nal, size_t available, bool complete) const
{
    if (available < 1)
        return complete ? ROLE_SUFFIX : ROLE_NEED_MORE;
    // The low five bits hold the type: 0x65 gives 5.
    switch (nal[0] & 0x1F)
    {
        case 1:  // slice
        case 2:  // slice data partition A
        case 5:  // IDR slice
            if (available < 2)
                return complete ? ROLE_SLICE : ROLE_NEED_MORE;
            // first_mb_in_slice is 0 (the code "1") in the first slice of a picture.
            return (nal[1] & 0x80) ? ROLE_FIRST_SLICE : ROLE_SLICE;
        // Data partitions B and C start with a slice id instead of first_mb_in_slice, so they
        // cannot show the start of a picture.
        case 3:
        case 4:
            return ROLE_SLICE;
        case 9:
            return ROLE_DELIMITER;
        case 6:
        case 7:
        case 8:
        case 13:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
            return ROLE_PREFIX;
        case 10:
        case 11:
            return ROLE_END;
        default:
            return ROLE_SUFFIX;
    }
}

HevcDefragmenter::HevcDefragmenter() : VideoDefragmenter("vzm.hevcdefrag", 2) {}

VideoDefragmenter::Role_e HevcDefragmenter::Classify(const uint8_t* nal, size_t available, bool complete) const
{
    if (available < 2)
        return complete ? ROLE_SUFFIX : ROLE_NEED_MORE;
    const unsigned type = (nal[0] >> 1) & 0x3F;
    // The six layer bits straddle both header bytes: 0x40 0x01 gives type 32 and layer 0.
    const unsigned layer = ((nal[0] & 1u) << 5) | (nal[1] >> 3);
    // Only the base layer makes the boundaries.
    if (layer != 0)
        return ROLE_SUFFIX;
    if (type < 32)
    {
        if (available < 3)
            return complete ? ROLE_SLICE : ROLE_NEED_MORE;
        // first_slice_segment_in_pic_flag.
        return (nal[2] & 0x80) ? ROLE_FIRST_SLICE : ROLE_SLICE;
    }
    switch (type)
    {
        case 35:
            return ROLE_DELIMITER;
        case 32:
        case 33:
        case 34:
        case 39:
        case 41:
        case 42:
        case 43:
        case 44:
            return ROLE_PREFIX;
        case 36:
        case 37:
            return ROLE_END;
        default:
            return type >= 48 && type <= 55 ? ROLE_PREFIX : ROLE_SUFFIX;
    }
}
}  // namespace Vzm
