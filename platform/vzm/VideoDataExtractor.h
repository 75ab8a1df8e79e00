#pragma once

#include "AccessUnit.h"
#include "CDelegate.h"
#include "VideoAccessUnit.h"
#include "VideoCodecInfo_t.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace log4cpp
{
class Category;
}

namespace Vzm
{
// Reads the access units of an H.264 or HEVC stream: the parameter sets they carry and the header
// of their first slice. Each unit is reported again as a VideoAccessUnit with the frame type of
// that slice (I 3, P 2, B 1; 0 when it cannot be read) and the description of the stream; the
// description is reported on its own first, whenever the sequence parameter set the picture uses
// gives new values. Units come from outside: a parameter set or slice header that does not parse
// within its bounds is skipped with a log, and the parameter set held before stays.
class VideoDataExtractor
{
public:
    using AccessUnitFunctor_t = QW::CFunctor<void(const VideoAccessUnit&)>;
    using CodecInfoFunctor_t = QW::CFunctor<void(const VideoCodecInfo_t&)>;

    virtual ~VideoDataExtractor() = default;
    VideoDataExtractor(const VideoDataExtractor&) = delete;
    VideoDataExtractor& operator=(const VideoDataExtractor&) = delete;

    void SubscribeAccessUnit(const AccessUnitFunctor_t& functor) { m_AccessUnits.Subscribe(functor); }
    void UnsubscribeAccessUnit(const AccessUnitFunctor_t& functor) { m_AccessUnits.Unsubscribe(functor); }
    void SubscribeCodecInfo(const CodecInfoFunctor_t& functor) { m_CodecInfos.Subscribe(functor); }
    void UnsubscribeCodecInfo(const CodecInfoFunctor_t& functor) { m_CodecInfos.Unsubscribe(functor); }

    void PutAccessUnit(const AccessUnit& unit);

    // The description last reported (empty before the first).
    const VideoCodecInfo_t& GetCodecInfo() const { return m_Info; }

protected:
    // What the first slice of a picture says.
    struct Slice_t
    {
        int frameType = VideoAccessUnit::FRAME_TYPE_UNKNOWN;
        const VideoCodecInfo_t* info = nullptr;  // of the parameter sets it refers to; null when missing
    };

    VideoDataExtractor(const char* logCategory, size_t headerSize);
    // A NAL unit of the unit (header first, without start code). Parameter sets are taken in;
    // true with `slice` filled for the first slice of the picture, which ends the unit's reading.
    virtual bool ReadNal(const uint8_t* nal, size_t size, Slice_t& slice) = 0;

    // Logs a unit that does not parse: the first ones, then one in every thousand.
    void Malformed(const char* what);

    // The payload of a NAL unit without its header and emulation-prevention bytes, at most maxBytes.
    const std::vector<uint8_t>& Rbsp(const uint8_t* nal, size_t size, size_t maxBytes);

    log4cpp::Category& m_Log;

private:
    const size_t m_HeaderSize;
    VideoCodecInfo_t m_Info;
    std::vector<uint8_t> m_Rbsp;
    uint64_t m_Malformed = 0;
    QW::CDelegate<void(const VideoAccessUnit&)> m_AccessUnits;
    QW::CDelegate<void(const VideoCodecInfo_t&)> m_CodecInfos;
};

class AvcDataExtractor : public VideoDataExtractor
{
public:
    AvcDataExtractor();

protected:
    bool ReadNal(const uint8_t* nal, size_t size, Slice_t& slice) override;

private:
    bool ReadSps(const uint8_t* nal, size_t size);
    bool ReadPps(const uint8_t* nal, size_t size);
    bool ReadSlice(const uint8_t* nal, size_t size, Slice_t& slice);

    std::array<std::optional<VideoCodecInfo_t>, 32> m_Sps;
    std::array<int16_t, 256> m_PpsSps;  // the SPS of each PPS, -1 when none
};

class HevcDataExtractor : public VideoDataExtractor
{
public:
    HevcDataExtractor();

protected:
    bool ReadNal(const uint8_t* nal, size_t size, Slice_t& slice) override;

private:
    struct Sps_t
    {
        VideoCodecInfo_t info;
        uint8_t vps = 0;
        bool timing = false;  // the frame rate came from its own timing information
        uint32_t sliceAddressBits = 0;
    };
    struct Pps_t
    {
        uint8_t sps = 0;
        bool dependentSlices = false;
        bool outputFlag = false;
        uint8_t extraSliceHeaderBits = 0;
    };

    bool ReadVps(const uint8_t* nal, size_t size);
    bool ReadSps(const uint8_t* nal, size_t size);
    bool ReadPps(const uint8_t* nal, size_t size);
    bool ReadSlice(const uint8_t* nal, size_t size, Slice_t& slice);

    std::array<std::optional<std::pair<uint32_t, uint32_t>>, 16> m_VpsRate;  // timing of each VPS
    std::array<std::optional<Sps_t>, 16> m_Sps;
    std::array<std::optional<Pps_t>, 64> m_Pps;
    VideoCodecInfo_t m_SliceInfo;  // the picture's description, the VPS's frame rate filled in
};
}  // namespace Vzm
