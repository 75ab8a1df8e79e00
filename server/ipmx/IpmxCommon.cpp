/*
 * Translates between the unit's enumerations and plain numbers, labels, addresses and register
 * words for channels, video, colour, bitrate and audio. Small fixed lists are searched by
 * Translate and TranslateBack, the larger tables through Find and FindDisplayType. A lookup
 * without a match raises no error: it answers with a fallback or leaves its outputs alone, and the
 * two directions of one translation may fall back differently. The bitrate methods build on the
 * format lookups, going from display type to table row and from there to a pixel rate. Nothing
 * here writes to the shared tables.
 */
#include "IpmxCommon.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <type_traits>
#include <utility>

namespace
{
// Base of the default multicast destinations.
constexpr const char* kDefaultMulticastBase = "239.192.1.1";

// Stands in for a display type that a table has no row for, so an unknown type is handled as
// 3840x2160 at 60 Hz.
constexpr DisplayType_e kFallbackDisplayType = DISPLAY_TYPE_3840x2160P_6000;

// A value and what it translates to, one pair a row. A list with a reverse translation serves both
// directions.
template <class From, class To, size_t N>
To Translate(const std::pair<From, To> (&pairs)[N], std::type_identity_t<From> from,
             std::type_identity_t<To> fallback)
{
    // The first matching row wins. The type_identity_t parameters stay out of template deduction,
    // so the list alone fixes the types and a literal or a narrower integer passed by a caller
    // simply converts.
    const auto* pair =
        std::find_if(std::begin(pairs), std::end(pairs), [&](const auto& p) { return p.first == from; });
    return pair != std::end(pairs) ? pair->second : fallback;
}

template <class From, class To, size_t N>
From TranslateBack(const std::pair<From, To> (&pairs)[N], std::type_identity_t<To> to,
                   std::type_identity_t<From> fallback)
{
    // Where two rows share a right-hand value, the upper one is the answer, so row order matters
    // for lists used in this direction.
    const auto* pair =
        std::find_if(std::begin(pairs), std::end(pairs), [&](const auto& p) { return p.second == to; });
    return pair != std::end(pairs) ? pair->first : fallback;
}

constexpr std::pair<IpmxCommon::IpmxType_e, const char*> kIpmxTypeLabels[] = {
    {IpmxCommon::IPMX_TYPE_VIDEO, "Video"},
    {IpmxCommon::IPMX_TYPE_AUDIO, "Audio"},
    {IpmxCommon::IPMX_TYPE_DATA, "Data"},
    {IpmxCommon::IPMX_TYPE_UNKNOWN, "Unknown"},
};

constexpr std::pair<IpmxCommon::PathChannel_e, const char*> kPathChannelLabels[] = {
    {IpmxCommon::PATH_CHANNEL_1, "Path1"},
    {IpmxCommon::PATH_CHANNEL_2, "Path2"},
    {IpmxCommon::PATH_CHANNEL_UNKNOWN, "Unknown"},
};

// Segmented and plain progressive pictures share one result, so the difference is lost in this
// translation.
constexpr std::pair<Vzm::PictureInfo_t::ScanType_e, VideoScanType_e> kPictureScanTypes[] = {
    {Vzm::PictureInfo_t::SCAN_TYPE_PROGRESSIVE, VIDEO_SCAN_TYPE_PROGRESSIVE},
    {Vzm::PictureInfo_t::SCAN_TYPE_PROGRESSIVE_SEGMENTED, VIDEO_SCAN_TYPE_PROGRESSIVE},
    {Vzm::PictureInfo_t::SCAN_TYPE_INTERLACED, VIDEO_SCAN_TYPE_INTERLACED},
};

// There is no RGB row; the picture's chroma format leads only to the three YCbCr values.
constexpr std::pair<Vzm::PictureInfo_t::ChromaFormat_e, VideoChromaFormat_e> kPictureChromaFormats[] = {
    {Vzm::PictureInfo_t::CHROMA_FORMAT_420, VIDEO_CHROMA_YCBCR420},
    {Vzm::PictureInfo_t::CHROMA_FORMAT_422, VIDEO_CHROMA_YCBCR422},
    {Vzm::PictureInfo_t::CHROMA_FORMAT_444, VIDEO_CHROMA_YCBCR444},
};

constexpr std::pair<VideoColorDepth_e, unsigned> kColorDepthBits[] = {
    {VIDEO_COLOR_DEPTH_8, 8},
    {VIDEO_COLOR_DEPTH_10, 10},
    {VIDEO_COLOR_DEPTH_12, 12},
};

// The FPGA's chroma codes.
constexpr std::pair<VideoChromaFormat_e, unsigned> kChromaFormatValues[] = {
    {VIDEO_CHROMA_RGB, 3},
    {VIDEO_CHROMA_YCBCR420, 0},
    {VIDEO_CHROMA_YCBCR422, 1},
    {VIDEO_CHROMA_YCBCR444, 2},
};

// Used in both directions, so each rate and each value may appear only once.
constexpr std::pair<AudioSampleRate_e, unsigned> kAudioSampleRates[] = {
    {AUDIO_SAMPLE_RATE_32000, 32000},   {AUDIO_SAMPLE_RATE_44100, 44100}, {AUDIO_SAMPLE_RATE_48000, 48000},
    {AUDIO_SAMPLE_RATE_88200, 88200},   {AUDIO_SAMPLE_RATE_96000, 96000}, {AUDIO_SAMPLE_RATE_176400, 176400},
    {AUDIO_SAMPLE_RATE_192000, 192000},
};

constexpr std::pair<AudioBitDepth_e, unsigned> kAudioBitDepths[] = {
    {AUDIO_BIT_DEPTH_16, 16},
    {AUDIO_BIT_DEPTH_20, 20},
    {AUDIO_BIT_DEPTH_24, 24},
};

// Bits per pixel of VideoBpp_e 1 to 16.
constexpr double kBitsPerPixel[] = {0.5, 0.8, 1.0, 1.2, 1.5, 1.7,  2.0,  2.5,
                                    3.0, 3.5, 4.0, 6.0, 8.0, 10.0, 12.0, 16.0};

// clang-format off
// Resolution class of display types 1 to 68.
constexpr uint8_t kResolutionClass[68] = {
    0,  0,  0,                               // 640 x 480
    1,  1,  1,  1,  1,  1,                   // 720 x 480
    2,  2,                                   // 720 x 576
    3,  3,                                   // 800 x 600
    4,  4,                                   // 1024 x 768
    5,  5,  5,  5,  5,  5,  5,  5,           // 1280 x 720
    6,  6,                                   // 1280 x 1024
    7,  7,                                   // 1440 x 900
    8,  8,                                   // 1600 x 1200
    9,  9,                                   // 1680 x 1050
    10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,  // 1920 x 1080
    11, 11,                                  // 1920 x 1200
    12, 12,                                  // 2304 x 2880
    13, 13,                                  // 2560 x 1080
    14, 14,                                  // 2560 x 1440
    15, 15,                                  // 2560 x 1600
    16, 16, 16, 16, 16, 16, 16, 16,          // 3840 x 2160
    17, 17, 17, 17, 17, 17, 17, 17,          // 4096 x 2160
};
// clang-format on

double BitsPerPixel(VideoBpp_e bpp)
{
    // The list starts at value 1, hence the index shift: value 1 gives 0.5 and value 7 gives 2.0.
    // A value outside 1 to 16 counts as 1.0 bit per pixel.
    if (bpp >= 1 && bpp <= 16)
    {
        return kBitsPerPixel[bpp - 1];
    }
    return 1.0;
}

uint32_t PixelRate(DisplayType_e type)
{
    const IpmxCommon::VideoInfo_t info = IpmxCommon::GetTranslateVideoInfo(type);
    // Pixels per second of the active picture, blanking not included. 3840x2160 at 60 Hz gives
    // 497,664,000. The product is formed in 32 bits, and 4096x2160 at 120 Hz, about 1.06 billion,
    // still fits. As the rate is the rounded one, 59.94 Hz gives the same result as 60.
    return info.width * info.height * IpmxCommon::GetTranslateFrameRate(info.frameRate);
}

void ResolutionSize(VideoResolution_e resolution, uint32_t& width, uint32_t& height)
{
    switch (resolution)
    {
        case VIDEO_RESOLUTION_720:
            width = 1280;
            height = 720;
            break;
        case VIDEO_RESOLUTION_1080:
            width = 1920;
            height = 1080;
            break;
        // Each resolution other than the two above is taken as 3840x2160.
        default:
            width = 3840;
            height = 2160;
            break;
    }
}

// The entry of key in a table; null when it has none.
template <class Map>
const typename Map::mapped_type* Find(const Map& map, const typename Map::key_type& key)
{
    // The pointer leads into the table itself, so it holds only as long as the table and its entry
    // do, and the map handed in must not be a temporary.
    const auto entry = map.find(key);
    return entry != map.end() ? &entry->second : nullptr;
}

// The entry of a display type in a table keyed by display type; display type 60's when the type
// has none.
template <class Table>
const typename Table::mapped_type* FindDisplayType(const Table& table, DisplayType_e type)
{
    const auto* entry = Find(table, type);
    // Still null when the table lacks the fallback row too, so callers have to test the result.
    return entry != nullptr ? entry : Find(table, kFallbackDisplayType);
}

// The inner table of a display type and, in it, the row of the standard (the smallest standard's
// row when it has none).
template <class Row>
Row LookUpByStandard(const std::map<DisplayType_e, std::map<VideoTimingStandard_e, Row>>& table,
                     DisplayType_e type, VideoTimingStandard_e standard)
{
    const auto* inner = FindDisplayType(table, type);
    // Tested before begin() is used below, since an empty inner table has no first row. The caller
    // then gets a row of default values.
    if (inner == nullptr || inner->empty())
    {
        return Row{};
    }
    const Row* row = Find(*inner, standard);
    // The map is sorted by its key, which makes its first entry the one of the smallest standard.
    return row != nullptr ? *row : inner->begin()->second;
}

uint8_t AddToOctet(uint8_t octet, uint32_t step)
{
    // Wraps within the octet and carries nothing into its neighbour: 255 + 1 gives 0.
    return static_cast<uint8_t>(octet + step);
}
}  // namespace

std::array<uint32_t, 10> IpmxCommon::VideoTimingInfo_t::GetRegisterWords() const
{
    // Each paired word has its first value in the low 16 bits and its second in the high 16, for
    // example 1080 active of 1120 total lines as 0x04600438. Nothing is masked, so a first value
    // above 65535 would spill into the second. The order of the array is part of the result.
    return {controlWord,
            formatMode,
            vActive | vTotal << 16,
            hSyncStart | hSyncEnd << 16,
            vSyncStart | vSyncEnd << 16,
            vSyncStartField2 | vSyncEndField2 << 16,
            hBlankStart | hBlankEnd << 16,
            vBlankStart | vBlankEnd << 16,
            vBlankStartField1 | vBlankEndField2 << 16,
            hActive | hTotal << 16};
}

// ---------------------------------------------------------------------------------------------
// Channel identity

unsigned IpmxCommon::GetChannelId(uint8_t type, uint8_t path)
{
    // Packs both parts into one number that the two methods below take apart again. That works
    // while path is 0 to 2: type 2 with path 1 gives 7, and 7 / 3 = 2 with a remainder of 1. A
    // path of 3 would read back as path 0 of the next type.
    return static_cast<unsigned>(type) * 3 + path;
}

IpmxCommon::IpmxType_e IpmxCommon::GetIpmxTypeByChannelId(unsigned id)
{
    // The quotient is cast without a range check, so an id that did not come from GetChannelId may
    // give a value the enumeration does not name.
    return static_cast<IpmxType_e>(id / 3);
}

IpmxCommon::PathChannel_e IpmxCommon::GetPathChnByChannelId(unsigned id)
{
    return static_cast<PathChannel_e>(id % 3);
}

unsigned IpmxCommon::GetFpgaRtpChannel(uint8_t instanceIndex, IpmxType_e type)
{
    switch (type)
    {
        case IPMX_TYPE_VIDEO:
        case IPMX_TYPE_AUDIO:
        case IPMX_TYPE_DATA:
            // Instance 0 has channels 0 to 2 and each other instance shares 3 to 5. Within such a
            // group the type's value less one selects the channel, so a type of value 2 on
            // instance 1 gets 3 + 1 = 4.
            return (instanceIndex == 0 ? 0 : 3) + (type - 1);
        case IPMX_TYPE_UNKNOWN:
            // Lies behind both groups of three, so an unknown type does not collide with a
            // stream's channel. A value outside the enumeration gets 0 instead.
            return 6;
        default:
            return 0;
    }
}

unsigned IpmxCommon::GetFpgaRtcpChannel(uint8_t instanceIndex, IpmxType_e type)
{
    // RTCP uses the same channel number as the RTP stream it belongs to, so a change to the
    // numbering above moves both.
    return GetFpgaRtpChannel(instanceIndex, type);
}

std::string IpmxCommon::GetIpmxTypeLabel(IpmxType_e type)
{
    return Translate(kIpmxTypeLabels, type, "");
}

std::string IpmxCommon::GetPathChannelLabel(PathChannel_e path)
{
    return Translate(kPathChannelLabels, path, "");
}

QW::CIpAddress IpmxCommon::GetDefaultIpAddress(uint8_t instanceIndex, IpmxType_e type, PathChannel_e path)
{
    const QW::CIpAddress base(kDefaultMulticastBase);
    const uint8_t first = base[0];
    const uint8_t second = AddToOctet(base[1], instanceIndex);
    // Paths count from 1, so path 0 is held at the base instead of stepping below it, and shares
    // its address with path 1. The type is treated the same way in the last octet.
    const uint8_t third = AddToOctet(base[2], path == 0 ? 0 : path - 1);
    const uint8_t fourth = AddToOctet(base[3], type == 0 ? 0 : type - 1);
    return QW::CIpAddress(static_cast<uint32_t>(first) << 24 | static_cast<uint32_t>(second) << 16 |
                          static_cast<uint32_t>(third) << 8 | fourth);
}

// ---------------------------------------------------------------------------------------------
// Video format and frame rate

IpmxCommon::VideoInfo_t IpmxCommon::GetTranslateVideoInfo(DisplayType_e type)
{
    const VideoInfo_t* row = FindDisplayType(m_FormatInfo, type);
    // An unknown type gives the row of the fallback type; default values come back only when that
    // row is missing as well.
    return row != nullptr ? *row : VideoInfo_t{};
}

IpmxCommon::VideoInfo_t IpmxCommon::GetTranslateVideoInfo(VideoResolution_e resolution, VideoFrameRate_e rate)
{
    VideoInfo_t info;
    ResolutionSize(resolution, info.width, info.height);
    info.frameRate = rate;
    // The result is always progressive, so the format lookup built on it cannot lead to an
    // interlaced row.
    info.scanType = VIDEO_SCAN_TYPE_PROGRESSIVE;
    return info;
}

DisplayType_e IpmxCommon::GetTranslateVideoFormat(const VideoInfo_t& info)
{
    for (const auto& [type, row] : m_FormatInfo)
    {
        // The whole row has to compare equal, not just the size. Rows are visited in the order of
        // their display type, so the lowest type wins if two are alike.
        if (row == info)
        {
            return type;
        }
    }
    // No substitute is given in this direction: a combination without a row is reported as none,
    // unlike the forward lookup with its fallback type.
    return DISPLAY_TYPE_NONE;
}

DisplayType_e IpmxCommon::GetTranslateVideoFormat(VideoResolution_e resolution, VideoFrameRate_e rate)
{
    return GetTranslateVideoFormat(GetTranslateVideoInfo(resolution, rate));
}

IpmxCommon::VideoFmtResolution_e IpmxCommon::GetTranslateVideoResolution(DisplayType_e type)
{
    if (type < 1 || type > std::size(kResolutionClass))
    {
        return VIDEO_FMT_RES_3840x2160;
    }
    // Display types count from 1 and the list from 0, so type 60 reads entry 59, which is class 16
    // or 3840x2160. Types outside 1 to 68 were given that same class above.
    return static_cast<VideoFmtResolution_e>(kResolutionClass[type - 1]);
}

IpmxCommon::VideoAspectRatioInfo_t IpmxCommon::GetTranslateVideoAspectRatioInfo(VideoFmtResolution_e source,
                                                                                VideoFmtResolution_e target)
{
    // Both steps need an entry of their own, as no substitute format is tried. A pair that is not
    // listed gives a window of default values.
    const auto* targets = Find(m_VideoAspectRatioInfo, source);
    const VideoAspectRatioInfo_t* window = targets != nullptr ? Find(*targets, target) : nullptr;
    return window != nullptr ? *window : VideoAspectRatioInfo_t{};
}

VideoTimingStandard_e IpmxCommon::GetVideoTimingStd(DisplayType_e type, int hTotal, int vTotal)
{
    if (const auto* rows = FindDisplayType(m_VideoTimingInfo, type))
    {
        for (const auto& [standard, row] : *rows)
        {
            // Compared as 64-bit signed numbers, so a negative total from the caller cannot equal
            // a large unsigned one. The first standard with both totals equal is returned.
            if (static_cast<int64_t>(row.hTotal) == hTotal && static_cast<int64_t>(row.vTotal) == vTotal)
            {
                return standard;
            }
        }
    }
    // Also the answer when no row has these totals, so it does not prove that such a row was
    // found.
    return VIDEO_TIMING_STD_INTERLACED;
}

IpmxCommon::VideoTimingInfo_t IpmxCommon::GetVideoTimingInfo(DisplayType_e type,
                                                             VideoTimingStandard_e standard)
{
    return LookUpByStandard(m_VideoTimingInfo, type, standard);
}

IpmxCommon::VideoClockInfo_t IpmxCommon::GetVideoClockInfo(DisplayType_e type, VideoTimingStandard_e standard)
{
    return LookUpByStandard(m_VideoClockInfo, type, standard);
}

unsigned IpmxCommon::GetTranslateFrameRate(VideoFrameRate_e rate)
{
    // Whole rates for values 1 to 10, with the fractional ones rounded up: value 7, which is
    // 60000/1001, counts as 60. Anything else counts as 60 too.
    constexpr unsigned kRates[] = {24, 24, 25, 30, 30, 50, 60, 60, 100, 120};
    if (rate >= 1 && rate <= 10)
    {
        return kRates[rate - 1];
    }
    return 60;
}

void IpmxCommon::GetTranslateFrameRateRatio(VideoFrameRate_e rate, unsigned& numerator, unsigned& denominator)
{
    struct Ratio_t
    {
        unsigned numerator, denominator;
    };
    // Indexed by the value itself, so entry 0 is a filler. Entries 0 and 11 give 0/0, and a caller
    // must check the denominator before it divides.
    constexpr Ratio_t kRatios[] = {{0, 0},        {24000, 1001},  {24000, 1000},  {25000, 1000},
                                   {30000, 1001}, {30000, 1000},  {50000, 1000},  {60000, 1001},
                                   {60000, 1000}, {100000, 1000}, {120000, 1000}, {0, 0}};
    // For a value beyond the list neither output is written, so the caller's own start values
    // remain.
    if (rate < std::size(kRatios))
    {
        numerator = kRatios[rate].numerator;
        denominator = kRatios[rate].denominator;
    }
}

VideoFrameRate_e IpmxCommon::FindFrameRate(uint64_t hundredths)
{
    // A rate beyond 32 bits is none of ours; cutting it to 32 bits could land it in a range.
    if (hundredths > std::numeric_limits<uint32_t>::max())
    {
        return VIDEO_FRAME_RATE_NONE;
    }
    const auto r = static_cast<uint32_t>(hundredths);
    for (const auto& [rate, range] : m_FrameRateRangeTable)
    {
        // Both ends belong to the range. Should two ranges overlap, the one that comes first in
        // the table decides.
        if (range.minimum <= r && r <= range.maximum)
        {
            return rate;
        }
    }
    return VIDEO_FRAME_RATE_NONE;
}

VideoFrameRate_e IpmxCommon::GetTranslateFrameRate(unsigned numerator, unsigned denominator)
{
    // The rate in hundredths of a hertz, cut to a whole number: 60000/1001 gives 5994 and
    // 60000/1000 gives 6000. The product is formed in 64 bits because the numerator times 100 may
    // not fit in 32. A denominator of 0 is looked up as rate 0.
    const uint64_t r = denominator == 0 ? 0 : static_cast<uint64_t>(numerator) * 100 / denominator;
    return FindFrameRate(r);
}

VideoScanType_e IpmxCommon::ConvertPictureScanTypeToIpmxScanType(Vzm::PictureInfo_t::ScanType_e scan)
{
    return Translate(kPictureScanTypes, scan, VIDEO_SCAN_TYPE_NONE);
}

uint64_t IpmxCommon::GetGreatestCommonDivisor(uint64_t a, uint64_t b)
{
    // Euclid's method: 1920 and 1080 leave 840, then 240, then 120, then 0, so the result is 120.
    // If a is the smaller one, the first turn just swaps the two. One argument of 0 returns the
    // other, and two zeros return 0, which must not be used as a divisor.
    while (b != 0)
    {
        const uint64_t rest = a % b;
        a = b;
        b = rest;
    }
    return a;
}

// ---------------------------------------------------------------------------------------------
// Colour

unsigned IpmxCommon::GetTranslateColorDepth(VideoColorDepth_e depth)
{
    // A depth without a row counts as 10 bits here, while the reverse lookup answers an unknown
    // number of bits with NONE.
    return Translate(kColorDepthBits, depth, 10);
}

VideoColorDepth_e IpmxCommon::GetTranslateColorDepth(unsigned short bits)
{
    return TranslateBack(kColorDepthBits, bits, VIDEO_COLOR_DEPTH_NONE);
}

VideoColorDepth_e IpmxCommon::GetTranslateSupportedColorDepth(VideoColorDepth_e depth)
{
    // Lowers 12 bits to 10 and passes each other value through, NONE included.
    return depth == VIDEO_COLOR_DEPTH_12 ? VIDEO_COLOR_DEPTH_10 : depth;
}

unsigned IpmxCommon::GetTranslateChromaFormatValue(VideoChromaFormat_e chroma)
{
    // The fallback 1 is also the code of 4:2:2, so an unknown chroma format is treated as that
    // one.
    return Translate(kChromaFormatValues, chroma, 1);
}

VideoChromaFormat_e IpmxCommon::ConvertPictureChromaToIpmxChroma(Vzm::PictureInfo_t::ChromaFormat_e chroma)
{
    return Translate(kPictureChromaFormats, chroma, VIDEO_CHROMA_NONE);
}

Vzm::PictureInfo_t::PixelFormat_t IpmxCommon::ConvertToPicturePixelFormat(VideoChromaFormat_e chroma,
                                                                          VideoColorDepth_e depth,
                                                                          bool hwFrame)
{
    using Picture = Vzm::PictureInfo_t;
    // Stays invalid for RGB, for 4:4:4 and for 4:2:0 at a depth other than 8 or 10 bits, so
    // callers have to check the format they get. The hwFrame flag is passed on in each case.
    Picture::PixelFormat_e format = Picture::PIXEL_FORMAT_INVALID;
    if (chroma == VIDEO_CHROMA_YCBCR420)
    {
        if (depth == VIDEO_COLOR_DEPTH_8)
        {
            format = Picture::PIXEL_FORMAT_NV12;
        }
        else if (depth == VIDEO_COLOR_DEPTH_10)
        {
            format = Picture::PIXEL_FORMAT_P010;
        }
    }
    else if (chroma == VIDEO_CHROMA_YCBCR422)
    {
        format = depth == VIDEO_COLOR_DEPTH_10 ? Picture::PIXEL_FORMAT_P210 : Picture::PIXEL_FORMAT_NV16;
    }
    return {format, hwFrame};
}

// ---------------------------------------------------------------------------------------------
// JPEG XS bitrate

double IpmxCommon::GetTranslateBitspixel(VideoBpp_e bpp)
{
    return BitsPerPixel(bpp);
}

unsigned IpmxCommon::GetTranslateBitrate(unsigned pixelRate, VideoColorDepth_e depth,
                                         VideoChromaFormat_e chroma)
{
    // Bits per second of the uncompressed picture, widened to 64 bits before the first
    // multiplication. 1920x1080 at 60 Hz has 124,416,000 pixels a second, which at 10 bits and
    // 4:2:2 makes 2,488,320,000. The factors below are the samples per pixel: 3, 2 or 1.5.
    uint64_t bits = static_cast<uint64_t>(pixelRate) * GetTranslateColorDepth(depth);
    switch (chroma)
    {
        case VIDEO_CHROMA_RGB:
        case VIDEO_CHROMA_YCBCR444:
            bits *= 3;
            break;
        case VIDEO_CHROMA_YCBCR422:
            bits *= 2;
            break;
        case VIDEO_CHROMA_YCBCR420:
            // Multiplied before it is halved, so the integer division loses at most half a bit.
            bits = bits * 3 / 2;
            break;
        default:
            return 0;
    }
    // A rate beyond 32 bits is reported as the largest one rather than wrapped to a small one.
    constexpr uint64_t kMax = std::numeric_limits<unsigned>::max();
    return static_cast<unsigned>(bits > kMax ? kMax : bits);
}

unsigned IpmxCommon::GetTranslateBitrateMbps(int wantedMbps, DisplayType_e type)
{
    const uint32_t pixelRate = PixelRate(type);
    // These limits apply unchanged when the resolution has no entry in the table.
    uint32_t lower = 200;
    uint32_t upper = 800;
    if (const double* maxBpp = Find(m_VideoFormatMaxBppTable, GetTranslateVideoResolution(type)))
    {
        // The table can only narrow the window of 200 to 800. For 3840x2160 at 60 Hz half a bit
        // per pixel is 248.8, so the lower end rises to 248; for 1920x1080 at 60 Hz it would be 62
        // and the end stays at 200.
        lower = std::max<uint32_t>(200, static_cast<uint32_t>(pixelRate * 0.5 / 1000000.0));
        upper = std::min<uint32_t>(800, static_cast<uint32_t>(pixelRate * *maxBpp / 1000000.0));
    }
    const auto wanted = static_cast<uint32_t>(wantedMbps);
    if (wanted < lower)
    {
        return lower;
    }
    if (wanted > upper)
    {
        return upper;
    }
    return wanted;
}

void IpmxCommon::GetOutputBppAndBitrateMbps(VideoBitrateMode_e mode, int manualMbps, VideoBpp_e manualBpp,
                                            DisplayType_e type, double& bpp, unsigned& mbps)
{
    const uint32_t pixelRate = PixelRate(type);
    double bitsPerPixel = 0.0;
    if (mode == VIDEO_BITRATE_MODE_BPP)
    {
        // Here the bits per pixel lead and the bitrate follows, without the limits of the fixed
        // mode: 2.0 at 3840x2160 and 60 Hz gives 995 Mbit/s.
        bitsPerPixel = BitsPerPixel(manualBpp);
    }
    else if (mode == VIDEO_BITRATE_MODE_FIXED)
    {
        mbps = GetTranslateBitrateMbps(manualMbps, type);
        // Calculated back from the bitrate after limiting, not from the one asked for, so the two
        // outputs agree. At 497,664,000 pixels a second, 500 Mbit/s is about 1.005 bits per pixel.
        bpp = mbps * 1000000.0 / pixelRate;
        return;
    }
    else
    {
        const std::vector<BppRange_t>* bands = Find(m_VideoBitrateModeTable, mode);
        if (bands == nullptr)
        {
            // A mode without bands, or a pixel rate outside all of them, leaves bpp and mbps as
            // the caller set them.
            return;
        }
        const BppRange_t* match = FindBppRange(*bands, pixelRate);
        if (match == nullptr)
        {
            return;
        }
        bitsPerPixel = BitsPerPixel(match->bpp);
    }
    bpp = bitsPerPixel;
    mbps = static_cast<unsigned>(pixelRate * bitsPerPixel / 1000000.0);
}

const IpmxCommon::BppRange_t* IpmxCommon::FindBppRange(const std::vector<BppRange_t>& bands,
                                                       uint32_t pixelRate)
{
    for (const BppRange_t& band : bands)
    {
        // Both limits are inclusive and the first fitting band wins. The pointer returned leads
        // into the caller's list and is valid only as long as that list is unchanged.
        if (band.minPixelRate <= pixelRate && pixelRate <= band.maxPixelRate)
        {
            return &band;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Audio

unsigned IpmxCommon::GetTranslateAudioChannels(const AudioChannelNumber_e& channels)
{
    // A value outside 1 to 8 is taken as stereo.
    return channels >= 1 && channels <= 8 ? static_cast<unsigned>(channels) : 2;
}

unsigned IpmxCommon::GetTranslateAudioEnableChannel(const unsigned& channelCount)
{
    const unsigned* mask = Find(m_AudioChannelsEnableTable, channelCount);
    // A channel count without an entry gets a mask with only the lowest bit set.
    return mask != nullptr ? *mask : 0x1;
}

uint8_t IpmxCommon::GetTranslateAudioChannelLayout(uint8_t layout)
{
    return layout;
}

unsigned IpmxCommon::GetTranslateAudioSampleRate(const AudioSampleRate_e& rate)
{
    // An unknown rate gives 0 here, so a caller has to check before it divides by the result.
    return Translate(kAudioSampleRates, rate, 0);
}

AudioSampleRate_e IpmxCommon::GetTranslateAudioSampleRate(unsigned hz)
{
    // A frequency that is not listed is answered with 48 kHz, so the result alone does not show
    // whether the input was supported.
    return TranslateBack(kAudioSampleRates, hz, AUDIO_SAMPLE_RATE_48000);
}

AudioBitDepth_e IpmxCommon::GetTranslateAudioBitDepth(unsigned bits)
{
    // An unlisted number of bits gives NONE, while the opposite direction below falls back to 24.
    return TranslateBack(kAudioBitDepths, bits, AUDIO_BIT_DEPTH_NONE);
}

unsigned IpmxCommon::GetTranslateAudioBitDepth(AudioBitDepth_e depth)
{
    return Translate(kAudioBitDepths, depth, 24);
}

AudioPacketInterval_e IpmxCommon::GetTranslateAudioPacketTime(unsigned microseconds)
{
    // Only exactly 1000 selects the long interval; 250, for example, gives 125 us.
    return microseconds == 1000 ? AUDIO_PACKET_INTERVAL_1MS : AUDIO_PACKET_INTERVAL_125US;
}

unsigned IpmxCommon::GetTranslateAudioPacketTime(AudioPacketInterval_e interval)
{
    return interval == AUDIO_PACKET_INTERVAL_1MS ? 1000 : 125;
}

AudioPacketInterval_e IpmxCommon::GetAudioPacketInterval(AudioSampleRate_e rate)
{
    // That makes 32 samples per channel in a packet at 32 kHz, against 6 at 48 kHz and 24 at 192
    // kHz.
    return rate == AUDIO_SAMPLE_RATE_32000 ? AUDIO_PACKET_INTERVAL_1MS : AUDIO_PACKET_INTERVAL_125US;
}

unsigned IpmxCommon::GetTranslateAudioSourceValue(InputAudioSource_e source, AudioCodecType_e codec)
{
    switch (source)
    {
        case INPUT_AUDIO_SOURCE_DANTE:
            return 2;
        case INPUT_AUDIO_SOURCE_ANALOG:
            return 3;
        case INPUT_AUDIO_SOURCE_IP:
            // The codec matters for the IP source alone, where each type other than compressed
            // gives 1. The remaining sources have one fixed value whatever the codec, and an
            // unlisted source gives 0.
            return codec == AUDIO_CODEC_TYPE_COMPRESSED ? 5 : 1;
        case INPUT_AUDIO_SOURCE_TONE:
            return 6;
        default:
            return 0;
    }
}
