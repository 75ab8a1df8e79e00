#pragma once

#include "AccessUnit.h"
#include "CDelegate.h"
#include "Fragment.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace log4cpp
{
class Category;
}

namespace Vzm
{
// Gathers the fragments of an H.264 or HEVC byte stream (start codes, NAL units cut anywhere) into
// access units. A unit begins at an access unit delimiter, at the first parameter set or SEI after
// a picture's slices, or at the first slice of a new picture, and is reported once the next one
// begins (or at an end-of-sequence or end-of-stream NAL unit, which closes it) with the time stamp
// of the fragment in which its first start code arrived. Bytes before the first start code are
// dropped; so is a unit that grows past MAX_ACCESS_UNIT_SIZE, after which the stream is picked up
// at the next start code. The codec's own rules come from the derived classes.
class VideoDefragmenter
{
public:
    static constexpr size_t MAX_ACCESS_UNIT_SIZE = 16 * 1024 * 1024;

    using AccessUnitFunctor_t = QW::CFunctor<void(const AccessUnit&)>;

    virtual ~VideoDefragmenter() = default;
    VideoDefragmenter(const VideoDefragmenter&) = delete;
    VideoDefragmenter& operator=(const VideoDefragmenter&) = delete;

    void SubscribeAccessUnit(const AccessUnitFunctor_t& functor) { m_AccessUnits.Subscribe(functor); }
    void UnsubscribeAccessUnit(const AccessUnitFunctor_t& functor) { m_AccessUnits.Unsubscribe(functor); }

    // The fragment's bytes are copied; they need not outlive the call.
    void PutFragment(const Fragment& fragment);
    // Reports the unit gathered so far (the last of a stream that ends without an end-of-stream
    // NAL unit) and starts afresh.
    void Flush();

protected:
    // What a NAL unit means for the unit boundaries.
    enum Role_e
    {
        ROLE_NEED_MORE,    // its first bytes have not arrived yet
        ROLE_DELIMITER,    // begins a new unit
        ROLE_PREFIX,       // begins a new unit after a picture's slices (parameter sets, SEI)
        ROLE_FIRST_SLICE,  // the first slice of a picture
        ROLE_SLICE,        // a further slice of the picture
        ROLE_SUFFIX,       // belongs to the unit it follows
        ROLE_END,          // closes the unit it follows (end of sequence or of stream)
    };

    // `headerSize`: the bytes of a NAL unit header (1 for H.264, 2 for HEVC).
    VideoDefragmenter(const char* logCategory, size_t headerSize);
    // The role of a NAL unit from its first `available` bytes (header first); `complete` says the
    // unit has no more bytes.
    virtual Role_e Classify(const uint8_t* nal, size_t available, bool complete) const = 0;

private:
    void Scan();
    void ClassifyPending(size_t end, bool complete);
    void Emit(size_t end);
    void Restart();

    const size_t m_HeaderSize;
    // The unit being gathered begins at m_UnitStart (bytes before it are done with and go at the
    // end of each call); before the first start code, m_UnitStart marks what is dropped.
    std::vector<uint8_t> m_Buffer;
    size_t m_UnitStart = 0;
    size_t m_ScanPos = 0;           // where the next start code may begin
    bool m_Synced = false;          // a start code was found
    bool m_UnitHasSlice = false;
    Pcr m_UnitPts;
    // The NAL unit whose role is not decided yet: where its start code begins and its header.
    bool m_Pending = false;
    size_t m_PendingStart = 0;
    size_t m_PendingHeader = 0;
    Pcr m_PendingPts;
    Pcr m_FragmentPts;

    QW::CDelegate<void(const AccessUnit&)> m_AccessUnits;
    log4cpp::Category& m_Log;
};

class AvcDefragmenter : public VideoDefragmenter
{
public:
    AvcDefragmenter();

protected:
    Role_e Classify(const uint8_t* nal, size_t available, bool complete) const override;
};

class HevcDefragmenter : public VideoDefragmenter
{
public:
    HevcDefragmenter();

protected:
    Role_e Classify(const uint8_t* nal, size_t available, bool complete) const override;
};
}  // namespace Vzm
