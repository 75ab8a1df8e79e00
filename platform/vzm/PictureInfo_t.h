#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Vzm
{
// What a picture holds: size, rate, pixel layout and scan. Derived records (the VCU's own picture
// information) extend it and are found again by dynamic_cast, hence the virtual destructor.
struct PictureInfo_t
{
    enum ScanType_e : uint32_t
    {
        SCAN_TYPE_UNKNOWN = 0,
        SCAN_TYPE_PROGRESSIVE = 1,
        SCAN_TYPE_PROGRESSIVE_SEGMENTED = 2,
        SCAN_TYPE_INTERLACED = 3,
    };

    enum ChromaFormat_e : uint32_t
    {
        CHROMA_FORMAT_NONE = 0,
        CHROMA_FORMAT_420 = 1,
        CHROMA_FORMAT_422 = 2,
        CHROMA_FORMAT_444 = 3,
    };

    // Plane layouts; -1 marks a format that is not supported.
    enum PixelFormat_e : int32_t
    {
        PIXEL_FORMAT_INVALID = -1,
        PIXEL_FORMAT_I420 = 0,
        PIXEL_FORMAT_GREY = 1,
        PIXEL_FORMAT_I0AL = 2,
        PIXEL_FORMAT_I422 = 3,
        PIXEL_FORMAT_GREY10 = 4,
        PIXEL_FORMAT_I2AL = 5,
        PIXEL_FORMAT_I444 = 6,
        PIXEL_FORMAT_YUYV = 7,
        PIXEL_FORMAT_NV12 = 8,
        PIXEL_FORMAT_P010 = 9,
        PIXEL_FORMAT_NV16 = 10,
        PIXEL_FORMAT_P210 = 11,
        PIXEL_FORMAT_PACKED422 = 12,
        PIXEL_FORMAT_PACKED422_10 = 13,
        PIXEL_FORMAT_CAPTURE = 14,
    };

    struct PixelFormat_t
    {
        PixelFormat_e format = PIXEL_FORMAT_INVALID;
        bool hwFrame = false;  // the picture lies in a VCU buffer

        bool operator==(const PixelFormat_t&) const = default;
    };

    PictureInfo_t() = default;
    PictureInfo_t(const PictureInfo_t&) = default;
    PictureInfo_t(PictureInfo_t&&) = default;
    PictureInfo_t& operator=(const PictureInfo_t&) = default;
    PictureInfo_t& operator=(PictureInfo_t&&) = default;
    virtual ~PictureInfo_t() = default;

    // A copy of the whole record, derived part included (a derived record overrides it).
    virtual std::shared_ptr<PictureInfo_t> Clone() const { return std::make_shared<PictureInfo_t>(*this); }

    bool operator==(const PictureInfo_t&) const = default;

    uint64_t width = 0;
    uint64_t height = 0;
    uint32_t frameRateNum = 0;
    uint32_t frameRateDen = 1;
    uint32_t ratioNum = 1;
    uint32_t ratioDen = 1;
    PixelFormat_t pixelFormat;
    ScanType_e scanType = SCAN_TYPE_UNKNOWN;
};

// One line for logs: size, rate, format and scan.
std::string GetPictureInfoString(const PictureInfo_t& info);
// Chroma subsampling of a pixel format; CHROMA_FORMAT_NONE for grey and invalid formats.
PictureInfo_t::ChromaFormat_e GetPictureChroma(PictureInfo_t::PixelFormat_e format);
// Bits per component of a pixel format (8 or 10); 0 for an invalid one.
unsigned GetPictureBitDepth(PictureInfo_t::PixelFormat_e format);
}  // namespace Vzm
