#include "PictureInfo_t.h"

#include <iterator>
#include <sstream>

namespace Vzm
{
namespace
{
struct PixelFormatTraits_t
{
    PictureInfo_t::ChromaFormat_e chroma;
    unsigned bitDepth;
};

// Indexed by PixelFormat_e 0 to 14.
constexpr PixelFormatTraits_t kPixelFormats[] = {
    {PictureInfo_t::CHROMA_FORMAT_420, 8},    // I420
    {PictureInfo_t::CHROMA_FORMAT_NONE, 8},   // grey
    {PictureInfo_t::CHROMA_FORMAT_420, 10},   // I0AL
    {PictureInfo_t::CHROMA_FORMAT_422, 8},    // I422
    {PictureInfo_t::CHROMA_FORMAT_NONE, 10},  // grey 10-bit
    {PictureInfo_t::CHROMA_FORMAT_422, 10},   // I2AL
    {PictureInfo_t::CHROMA_FORMAT_444, 8},    // 4:4:4 planar
    {PictureInfo_t::CHROMA_FORMAT_422, 8},    // YUYV
    {PictureInfo_t::CHROMA_FORMAT_420, 8},    // NV12
    {PictureInfo_t::CHROMA_FORMAT_420, 10},   // P010
    {PictureInfo_t::CHROMA_FORMAT_422, 8},    // NV16
    {PictureInfo_t::CHROMA_FORMAT_422, 10},   // P210
    {PictureInfo_t::CHROMA_FORMAT_422, 8},    // packed 4:2:2
    {PictureInfo_t::CHROMA_FORMAT_422, 10},   // packed 4:2:2 10-bit
    {PictureInfo_t::CHROMA_FORMAT_422, 8},    // capture layout, two bytes a pixel
};

const PixelFormatTraits_t* Traits(PictureInfo_t::PixelFormat_e format)
{
    const auto index = static_cast<int32_t>(format);
    if (index < 0 || index >= static_cast<int32_t>(std::size(kPixelFormats)))
    {
        return nullptr;
    }
    return &kPixelFormats[index];
}

const char* ScanText(PictureInfo_t::ScanType_e scan)
{
    switch (scan)
    {
        case PictureInfo_t::SCAN_TYPE_PROGRESSIVE:
            return "progressive";
        case PictureInfo_t::SCAN_TYPE_PROGRESSIVE_SEGMENTED:
            return "segmented";
        case PictureInfo_t::SCAN_TYPE_INTERLACED:
            return "interlaced";
        default:
            return "unknown";
    }
}
}  // namespace

std::string GetPictureInfoString(const PictureInfo_t& info)
{
    std::ostringstream text;
    text << info.width << "x" << info.height << " " << info.frameRateNum << "/" << info.frameRateDen
         << " format " << static_cast<int32_t>(info.pixelFormat.format)
         << (info.pixelFormat.hwFrame ? " hw" : "") << " " << ScanText(info.scanType);
    return text.str();
}

PictureInfo_t::ChromaFormat_e GetPictureChroma(PictureInfo_t::PixelFormat_e format)
{
    const PixelFormatTraits_t* traits = Traits(format);
    return traits ? traits->chroma : PictureInfo_t::CHROMA_FORMAT_NONE;
}

unsigned GetPictureBitDepth(PictureInfo_t::PixelFormat_e format)
{
    const PixelFormatTraits_t* traits = Traits(format);
    return traits ? traits->bitDepth : 0;
}
}  // namespace Vzm
