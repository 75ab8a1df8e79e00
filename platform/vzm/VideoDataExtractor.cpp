/*
 * Turns coded H.264 and HEVC access units into VideoAccessUnit objects that carry the stream
 * description and the frame type. PutAccessUnit splits a unit at its start codes and hands the NAL
 * units to the codec's ReadNal, which stores parameter sets by id and ends the walk at the first
 * slice. That slice names a picture parameter set, which names a sequence parameter set, whose
 * stored description becomes the current one. Parameter sets persist across access units and must
 * arrive before the slices that use them; until then units go out with the description held so
 * far.
 */
#include "VideoDataExtractor.h"

#include "NalBits.h"

#include <log4cpp/Category.hh>

#include <numeric>

namespace Vzm
{
namespace
{
using Info = VideoCodecInfo_t;
using PictureFormat = PictureInfo_t::PixelFormat_e;

// A parameter set is far below this; a larger one is read up to here and fails if it needs more.
constexpr size_t MAX_PARAMETER_SET_BYTES = 4096;
// The slice header fields up to the slice type fit well within this.
constexpr size_t MAX_SLICE_HEADER_BYTES = 64;
// Pictures up to 16888 luma samples wide and high (the largest a level 6.2 picture can be).
constexpr uint32_t MAX_PICTURE_SIZE = 16888;

// Only 4:2:0 and 4:2:2 with equal depths of 8 or 10 bits have a format here. Monochrome, 4:4:4 and
// mixed depths give the invalid format but do not make the parameter set fail.
PictureFormat PixelFormatOf(uint32_t chroma, uint32_t lumaDepth, uint32_t chromaDepth)
{
    if (lumaDepth != chromaDepth)
        return PictureInfo_t::PIXEL_FORMAT_INVALID;
    if (chroma == 1 && lumaDepth == 8)
        return PictureInfo_t::PIXEL_FORMAT_NV12;
    if (chroma == 1 && lumaDepth == 10)
        return PictureInfo_t::PIXEL_FORMAT_P010;
    if (chroma == 2 && lumaDepth == 8)
        return PictureInfo_t::PIXEL_FORMAT_NV16;
    if (chroma == 2 && lumaDepth == 10)
        return PictureInfo_t::PIXEL_FORMAT_P210;
    return PictureInfo_t::PIXEL_FORMAT_INVALID;
}

// Ticks per second over ticks per frame, reduced; 0/1 when either is 0 or the result does not fit.
void SetFrameRate(Info& info, uint64_t num, uint64_t den)
{
    // Returning leaves the fields untouched, so the 0/1 result relies on the caller passing a
    // description that still has its default rate.
    if (num == 0 || den == 0)
        return;
    // Reducing before the range check lets large pairs with a common factor fit: 60000 over 2002
    // becomes 30000/1001.
    const uint64_t common = std::gcd(num, den);
    num /= common;
    den /= common;
    if (num > UINT32_MAX || den > UINT32_MAX)
        return;
    info.frameRateNum = uint32_t(num);
    info.frameRateDen = uint32_t(den);
}

// An idc that is not in the table gives LEVEL_NONE, not a failure, so the rest of the description
// is still stored.
Info::Level_e LevelOf(uint32_t idc, const std::pair<uint32_t, Info::Level_e>* table, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (table[i].first == idc)
            return table[i].second;
    return Info::LEVEL_NONE;
}

// The idc is ten times the level number, with 9 for level 1b; the other coding of 1b is handled in
// ReadSps.
constexpr std::pair<uint32_t, Info::Level_e> AVC_LEVELS[] = {
    {9, Info::LEVEL_1B},   {10, Info::LEVEL_1},   {11, Info::LEVEL_1_1}, {12, Info::LEVEL_1_2}, {13, Info::LEVEL_1_3},
    {20, Info::LEVEL_2},   {21, Info::LEVEL_2_1}, {22, Info::LEVEL_2_2}, {30, Info::LEVEL_3},   {31, Info::LEVEL_3_1},
    {32, Info::LEVEL_3_2}, {40, Info::LEVEL_4},   {41, Info::LEVEL_4_1}, {42, Info::LEVEL_4_2}, {50, Info::LEVEL_5},
    {51, Info::LEVEL_5_1}, {52, Info::LEVEL_5_2}, {60, Info::LEVEL_6},   {61, Info::LEVEL_6_1}, {62, Info::LEVEL_6_2}};

// HEVC levels are 30 times the level number.
constexpr std::pair<uint32_t, Info::Level_e> HEVC_LEVELS[] = {
    {30, Info::LEVEL_1},    {60, Info::LEVEL_2},    {63, Info::LEVEL_2_1},  {90, Info::LEVEL_3},
    {93, Info::LEVEL_3_1},  {120, Info::LEVEL_4},   {123, Info::LEVEL_4_1}, {150, Info::LEVEL_5},
    {153, Info::LEVEL_5_1}, {156, Info::LEVEL_5_2}, {180, Info::LEVEL_6},   {183, Info::LEVEL_6_1},
    {186, Info::LEVEL_6_2}};

// The first constraint flag is the top bit of the byte, so 0x40 is set1 and 0x10 is set3. Set1
// narrows Baseline to Constrained Baseline, and set3 turns High 10, 4:2:2 and 4:4:4 into their
// intra variants.
Info::Profile_e AvcProfile(uint32_t idc, uint32_t constraints)
{
    const bool set1 = constraints & 0x40;
    const bool set3 = constraints & 0x10;
    switch (idc)
    {
        case 66:
            return set1 ? Info::PROFILE_AVC_CONSTRAINED_BASELINE : Info::PROFILE_AVC_BASELINE;
        case 77:
            return Info::PROFILE_AVC_MAIN;
        case 88:
            return Info::PROFILE_AVC_EXTENDED;
        case 100:
            return Info::PROFILE_AVC_HIGH;
        case 110:
            return set3 ? Info::PROFILE_AVC_HIGH10_INTRA : Info::PROFILE_AVC_HIGH10;
        case 122:
            return set3 ? Info::PROFILE_AVC_HIGH422_INTRA : Info::PROFILE_AVC_HIGH422;
        case 244:
            return set3 ? Info::PROFILE_AVC_HIGH444_INTRA : Info::PROFILE_AVC_HIGH444;
        case 44:
            return Info::PROFILE_AVC_HIGH444_INTRA;
        default:
            return Info::PROFILE_NONE;
    }
}

// Profiles whose sequence parameter set carries chroma format, bit depths and scaling lists right
// after the id. If one were missing here, ReadSps would take those bits for the next field and
// misread all that follows.
bool AvcHighProfile(uint32_t idc)
{
    switch (idc)
    {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135:
            return true;
        default:
            return false;
    }
}

// Entries are coded as differences, and once next becomes 0 no more are coded, so the values must
// be tracked just to know how many codes to skip. A first delta of -8 gives (8 - 8 + 256) % 256 =
// 0, and the list ends after one code.
void SkipAvcScalingList(Nal::BitReader& r, unsigned size)
{
    int32_t last = 8;
    int32_t next = 8;
    for (unsigned j = 0; j < size && r.Ok(); ++j)
    {
        if (next != 0)
        {
            const int32_t delta = r.Se();
            if (delta < -128 || delta > 127)
                r.Fail();
            next = (last + delta + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

// The chroma subsampling factors of a chroma format (1, 1 for monochrome and 4:4:4).
std::pair<uint32_t, uint32_t> Subsampling(uint32_t chromaArrayType)
{
    switch (chromaArrayType)
    {
        case 1:
            return {2, 2};
        case 2:
            return {2, 1};
        default:
            return {1, 1};
    }
}
}  // namespace

// headerSize is the length of the NAL unit header, 1 byte for H.264 and 2 for HEVC; units shorter
// than that are passed over.
VideoDataExtractor::VideoDataExtractor(const char* logCategory, size_t headerSize)
    : m_Log(log4cpp::Category::getInstance(logCategory)), m_HeaderSize(headerSize)
{
}

// Forwards each access unit once, whether or not a slice was found in it. A changed description is
// announced through m_CodecInfos before the unit goes out, so it precedes the first unit it
// applies to.
void VideoDataExtractor::PutAccessUnit(const AccessUnit& unit)
{
    const uint8_t* end = unit.GetData() + unit.GetSize();
    Slice_t slice;
    bool sliceFound = false;
    // Without data the walk starts at its end, and the unit is still forwarded.
    const uint8_t* code = unit.GetData() ? Nal::FindStartCode(unit.GetData(), end) : end;
    while (code != end)
    {
        // Steps over the three start code bytes. In the four-byte form 00 00 00 01 the first zero
        // falls to the unit before and is trimmed there.
        const uint8_t* nal = code + 3;
        const uint8_t* next = Nal::FindStartCode(nal, end);
        // Zero bytes before the next start code are padding, not the unit's.
        const uint8_t* nalEnd = next;
        // No payload is lost, as a NAL unit never ends in a zero byte.
        while (nalEnd > nal && nalEnd[-1] == 0)
            --nalEnd;
        // The size test must come first, because ReadNal reads the header bytes unchecked.
        if (size_t(nalEnd - nal) >= m_HeaderSize && ReadNal(nal, size_t(nalEnd - nal), slice))
        {
            sliceFound = true;
            break;
        }
        code = next;
    }
    // slice.info points into storage of the derived extractor, which a later parameter set can
    // overwrite, so the description is copied here. If the slice's parameter sets are unknown,
    // m_Info keeps its last value.
    if (sliceFound && slice.info && *slice.info != m_Info)
    {
        m_Info = *slice.info;
        m_Log.info("codec info %s", GetVideoCodecInfoString(m_Info).c_str());
        m_CodecInfos(m_Info);
    }
    m_AccessUnits(VideoAccessUnit(unit, m_Info, slice.frameType));
}

// Counts all kinds together and thins out the log: the first ten are reported, then numbers 1000,
// 2000 and so on.
void VideoDataExtractor::Malformed(const char* what)
{
    ++m_Malformed;
    if (m_Malformed <= 10 || m_Malformed % 1000 == 0)
        m_Log.warn("malformed %s skipped (%lu so far)", what, static_cast<unsigned long>(m_Malformed));
}

// The result refers to the one shared buffer and is overwritten by the next call, so a reader must
// be done with one NAL unit before converting another.
const std::vector<uint8_t>& VideoDataExtractor::Rbsp(const uint8_t* nal, size_t size, size_t maxBytes)
{
    Nal::ToRbsp(nal, size, m_HeaderSize, maxBytes, m_Rbsp);
    return m_Rbsp;
}

// ---------------------------------------------------------------------------------------------
// H.264

AvcDataExtractor::AvcDataExtractor() : VideoDataExtractor("vzm.avcextractor", 1)
{
    // -1 marks a picture parameter set id that has not been received; ReadSlice tests for it
    // before indexing m_Sps.
    m_PpsSps.fill(-1);
}

// The result tells PutAccessUnit whether to stop, not whether parsing worked: a slice returns true
// even when its header is malformed, while parameter sets return false so that the walk goes on to
// the slice behind them.
bool AvcDataExtractor::ReadNal(const uint8_t* nal, size_t size, Slice_t& slice)
{
    if (nal[0] & 0x80)
    {
        Malformed("NAL unit (forbidden bit set)");
        return false;
    }
    switch (nal[0] & 0x1F)
    {
        case 7:
            if (!ReadSps(nal, size))
                Malformed("sequence parameter set");
            return false;
        case 8:
            if (!ReadPps(nal, size))
                Malformed("picture parameter set");
            return false;
        // Slices of non-IDR pictures, data partition A and slices of IDR pictures: the types that
        // begin with a slice header.
        case 1:
        case 2:
        case 5:
            if (!ReadSlice(nal, size, slice))
                Malformed("slice header");
            return true;
        default:
            return false;
    }
}

// Unused fields must still be read in order, because their codes vary in length and the wanted
// ones lie behind them. Nothing is stored until all checks pass, so a broken set leaves an earlier
// one with the same id in place.
bool AvcDataExtractor::ReadSps(const uint8_t* nal, size_t size)
{
    const auto& rbsp = Rbsp(nal, size, MAX_PARAMETER_SET_BYTES);
    Nal::BitReader r(rbsp.data(), rbsp.size());
    const uint32_t profileIdc = r.Bits(8);
    const uint32_t constraints = r.Bits(8);
    const uint32_t levelIdc = r.Bits(8);
    const uint32_t id = r.Ue(31);
    // Profiles that do not code these fields are 4:2:0 with 8 bits.
    uint32_t chroma = 1;
    bool separateColourPlane = false;
    uint32_t lumaDepth = 8;
    uint32_t chromaDepth = 8;
    if (AvcHighProfile(profileIdc))
    {
        chroma = r.Ue(3);
        if (chroma == 3)
            separateColourPlane = r.Flag();
        lumaDepth = r.Ue(6) + 8;
        chromaDepth = r.Ue(6) + 8;
        r.Flag();  // qpprime_y_zero_transform_bypass_flag
        if (r.Flag())
        {
            // Six 4x4 lists come first, then two 8x8 lists, or six of them for 4:4:4. A clear flag
            // means that list is not coded.
            for (unsigned i = 0; i < (chroma != 3 ? 8u : 12u) && r.Ok(); ++i)
                if (r.Flag())
                    SkipAvcScalingList(r, i < 6 ? 16 : 64);
        }
    }
    r.Ue(12);  // log2_max_frame_num_minus4
    // Picture order count type 0 adds one field, type 1 a list of offsets, and type 2 nothing.
    const uint32_t pocType = r.Ue(2);
    if (pocType == 0)
    {
        r.Ue(12);
    }
    else if (pocType == 1)
    {
        r.Flag();
        r.Se();
        r.Se();
        const uint32_t cycle = r.Ue(255);
        for (uint32_t i = 0; i < cycle && r.Ok(); ++i)
            r.Se();
    }
    r.Ue(32);  // max_num_ref_frames
    r.Flag();  // gaps_in_frame_num_value_allowed_flag
    const uint32_t widthMbs = r.Ue(MAX_PICTURE_SIZE / 16) + 1;
    const uint32_t heightMapUnits = r.Ue(MAX_PICTURE_SIZE / 16) + 1;
    const bool frameMbsOnly = r.Flag();
    if (!frameMbsOnly)
        r.Flag();  // mb_adaptive_frame_field_flag
    r.Flag();      // direct_8x8_inference_flag
    // Left, right, top, bottom, in units that depend on chroma format and field coding and are
    // scaled below.
    uint32_t crop[4] = {0, 0, 0, 0};
    if (r.Flag())
        for (auto& offset : crop)
            offset = r.Ue(MAX_PICTURE_SIZE);
    Info info;
    info.codec = Info::CODEC_AVC;
    if (r.Flag())  // VUI
    {
        // The 8 bits are read only when the flag before them is set; 255 announces an explicit
        // aspect ratio of two 16-bit numbers.
        if (r.Flag() && r.Bits(8) == 255)
            r.Skip(32);  // sar_width, sar_height
        if (r.Flag())
            r.Flag();  // overscan_appropriate_flag
        if (r.Flag())
        {
            r.Skip(4);
            if (r.Flag())
                r.Skip(24);  // colour description
        }
        if (r.Flag())
        {
            r.Ue(5);
            r.Ue(5);
        }
        if (r.Flag())
        {
            // A time scale of 50 with 1 unit per tick gives 50/2, stored as 25/1.
            const uint32_t unitsInTick = r.Bits(32);
            const uint32_t timeScale = r.Bits(32);
            // A tick is a field: two of them make a frame.
            if (r.Ok())
                SetFrameRate(info, timeScale, uint64_t(unitsInTick) * 2);
        }
    }
    // Nothing wanted follows the timing, so parsing ends here, and this one check covers all the
    // reads above.
    if (!r.Ok())
        return false;

    // Separate colour planes are each coded like a monochrome picture, so cropping then counts
    // single samples.
    const uint32_t chromaArrayType = separateColourPlane ? 0 : chroma;
    const auto [subWidth, subHeight] = Subsampling(chromaArrayType);
    // When field coding is allowed, the height is counted in units of half a frame, so it and the
    // vertical crop both double.
    const uint32_t fieldFactor = frameMbsOnly ? 1 : 2;
    const uint64_t codedWidth = uint64_t(widthMbs) * 16;
    const uint64_t codedHeight = uint64_t(heightMapUnits) * 16 * fieldFactor;
    // For 1080 progressive lines in 4:2:0, 68 macroblock rows give 1088 and a bottom offset of 4
    // removes 2 * 1 * 4 = 8. With field coding, 34 rows and an offset of 2 give the same.
    const uint64_t cropWidth = uint64_t(subWidth) * (crop[0] + crop[1]);
    const uint64_t cropHeight = uint64_t(subHeight) * fieldFactor * (crop[2] + crop[3]);
    // Keeps the unsigned subtractions below from wrapping and rejects a picture cropped to
    // nothing.
    if (cropWidth >= codedWidth || cropHeight >= codedHeight)
        return false;
    info.width = codedWidth - cropWidth;
    info.height = codedHeight - cropHeight;
    info.profile = AvcProfile(profileIdc, constraints);
    // In Baseline, Main and Extended, level 1b shares idc 11 with level 1.1 and is told apart by
    // constraint flag 3.
    info.level = (levelIdc == 11 && (constraints & 0x10) && (profileIdc == 66 || profileIdc == 77 || profileIdc == 88))
                     ? Info::LEVEL_1B
                     : LevelOf(levelIdc, AVC_LEVELS, std::size(AVC_LEVELS));
    info.pixelFormat.format = PixelFormatOf(chroma, lumaDepth, chromaDepth);
    // Interlaced here means that the set permits field coding, not that a given picture uses it.
    info.scanType = frameMbsOnly ? PictureInfo_t::SCAN_TYPE_PROGRESSIVE : PictureInfo_t::SCAN_TYPE_INTERLACED;
    m_Sps[id] = info;
    return true;
}

// Only the two ids at the front are needed, so the small byte limit is enough. The sequence
// parameter set need not exist yet, as ReadSlice looks it up later; the two sets may arrive in
// either order.
bool AvcDataExtractor::ReadPps(const uint8_t* nal, size_t size)
{
    const auto& rbsp = Rbsp(nal, size, MAX_SLICE_HEADER_BYTES);
    Nal::BitReader r(rbsp.data(), rbsp.size());
    const uint32_t id = r.Ue(255);
    const uint32_t sps = r.Ue(31);
    if (!r.Ok())
        return false;
    m_PpsSps[id] = int16_t(sps);
    return true;
}

// The type lies ahead of any field that depends on the parameter sets, so it is found even when
// they are missing; only slice.info then stays unset.
bool AvcDataExtractor::ReadSlice(const uint8_t* nal, size_t size, Slice_t& slice)
{
    const auto& rbsp = Rbsp(nal, size, MAX_SLICE_HEADER_BYTES);
    Nal::BitReader r(rbsp.data(), rbsp.size());
    r.Ue();  // first_mb_in_slice
    const uint32_t type = r.Ue(9);
    const uint32_t pps = r.Ue(255);
    if (!r.Ok())
        return false;
    static constexpr int TYPES[5] = {VideoAccessUnit::FRAME_TYPE_P, VideoAccessUnit::FRAME_TYPE_B,
                                     VideoAccessUnit::FRAME_TYPE_I, VideoAccessUnit::FRAME_TYPE_P,
                                     VideoAccessUnit::FRAME_TYPE_I};  // P, B, I, SP, SI
    slice.frameType = TYPES[type % 5];
    const int16_t sps = m_PpsSps[pps];
    if (sps >= 0 && m_Sps[size_t(sps)])
        slice.info = &*m_Sps[size_t(sps)];
    return true;
}

// ---------------------------------------------------------------------------------------------
// HEVC

namespace
{
struct ProfileTierLevel_t
{
    uint32_t profileIdc = 0;
    // The first flag read lands in the top bit, so the flag for profile j is bit 31 - j.
    uint32_t compatibility = 0;
    bool highTier = false;
    bool progressive = false;
    bool interlaced = false;
    uint32_t constraints = 0;  // max_12bit ... lower_bit_rate, the first nine constraint flags
    uint32_t levelIdc = 0;
};

// ReadVps and ReadSps both continue behind this structure, so it must consume exactly its length.
// Both check beforehand that maxSubLayersMinus1 is at most 6, which keeps the loops inside the
// arrays.
ProfileTierLevel_t ReadProfileTierLevel(Nal::BitReader& r, uint32_t maxSubLayersMinus1)
{
    ProfileTierLevel_t ptl;
    r.Skip(2);  // general_profile_space
    ptl.highTier = r.Flag();
    ptl.profileIdc = r.Bits(5);
    ptl.compatibility = r.Bits(32);
    ptl.progressive = r.Flag();
    ptl.interlaced = r.Flag();
    r.Skip(2);  // non_packed_constraint_flag, frame_only_constraint_flag
    ptl.constraints = r.Bits(9);
    // The rest of the 48 bits after the compatibility flags: 4 + 9 + 35.
    r.Skip(35);
    ptl.levelIdc = r.Bits(8);
    bool profilePresent[8] = {};
    bool levelPresent[8] = {};
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i)
    {
        profilePresent[i] = r.Flag();
        levelPresent[i] = r.Flag();
    }
    // The flag pairs are padded to eight once there are any: with 2 sub-layers, 2 * (8 - 2) = 12
    // bits are skipped.
    if (maxSubLayersMinus1 > 0)
        r.Skip(2 * (8 - uint64_t(maxSubLayersMinus1)));
    for (uint32_t i = 0; i < maxSubLayersMinus1; ++i)
    {
        if (profilePresent[i])
            r.Skip(88);
        if (levelPresent[i])
            r.Skip(8);
    }
    return ptl;
}

// Profile 4 stands for all range extensions, and its constraint flags pick the concrete one.
// Combinations not listed fall back to the general range extension value.
Info::Profile_e HevcProfile(const ProfileTierLevel_t& ptl)
{
    // The lowest flag set wins: a compatibility of 0x20000000 has bit 29 set, so idc becomes 2,
    // Main 10.
    uint32_t idc = ptl.profileIdc;
    // A profile given only by its compatibility flag.
    for (uint32_t j = 1; idc == 0 && j < 32; ++j)
        if (ptl.compatibility & (1u << (31 - j)))
            idc = j;
    const uint32_t c = ptl.constraints;
    const bool max10 = c & 0x80, max8 = c & 0x40, max422 = c & 0x20, max420 = c & 0x10, intra = c & 0x04;
    switch (idc)
    {
        case 1:
            return Info::PROFILE_HEVC_MAIN;
        case 2:
            return Info::PROFILE_HEVC_MAIN10;
        case 3:
            return Info::PROFILE_HEVC_MAIN_STILL;
        case 4:
            if (max8 && max420 && intra)
                return Info::PROFILE_HEVC_MAIN_INTRA;
            // A stricter limit also sets the wider ones, so 8-bit streams carry max10 too; !max8
            // is what singles out 10 bits, and !max420 likewise singles out 4:2:2.
            if (max10 && !max8 && max420 && intra)
                return Info::PROFILE_HEVC_MAIN10_INTRA;
            if (max10 && !max8 && max422 && !max420)
                return intra ? Info::PROFILE_HEVC_MAIN422_10_INTRA : Info::PROFILE_HEVC_MAIN422_10;
            if (max8 && max422 && !max420 && !intra)
                return Info::PROFILE_HEVC_MAIN422;
            return Info::PROFILE_HEVC_RANGE_EXTENSION;
        case 5:
            return Info::PROFILE_HEVC_RANGE_EXTENSION_HIGH_THROUGHPUT;
        default:
            return Info::PROFILE_NONE;
    }
}

// Walks four matrix sizes, 4x4 to 32x32, with six matrices each; at the largest, the step of 3
// visits only matrices 0 and 3.
void SkipHevcScalingLists(Nal::BitReader& r)
{
    for (uint32_t sizeId = 0; sizeId < 4; ++sizeId)
    {
        for (uint32_t matrixId = 0; matrixId < 6 && r.Ok(); matrixId += sizeId == 3 ? 3 : 1)
        {
            // A clear flag means the list is copied from a reference or default list, so only the
            // reference delta follows.
            if (!r.Flag())
            {
                r.Ue(matrixId);  // scaling_list_pred_matrix_id_delta
                continue;
            }
            // 16 coefficients for 4x4 and 64 for all others, as the larger matrices are sent as
            // 8x8. Those from 16x16 up have an extra DC value in front.
            const uint32_t coefficients = std::min(64u, 1u << (4 + (sizeId << 1)));
            if (sizeId > 1)
                r.Se();
            for (uint32_t i = 0; i < coefficients && r.Ok(); ++i)
            {
                const int32_t delta = r.Se();
                if (delta < -128 || delta > 127)
                    r.Fail();
            }
        }
    }
}

// One short-term reference picture set of the SPS; deltaPocs holds the counts of the sets before.
void SkipShortTermRefPicSet(Nal::BitReader& r, uint32_t index, uint32_t* deltaPocs)
{
    // A predicted set is coded as changes to the one before it. The first set has no predecessor,
    // so its flag is not in the stream and must not be read.
    if (index != 0 && r.Flag())  // inter_ref_pic_set_prediction_flag
    {
        r.Flag();
        r.Ue(32767);
        uint32_t count = 0;
        // One round for each entry of the set before plus one for that set itself, hence <=: a
        // count of 3 gives four rounds. The second flag is present only when the first is clear,
        // and either one keeps the entry.
        for (uint32_t j = 0; j <= deltaPocs[index - 1] && r.Ok(); ++j)
        {
            const bool used = r.Flag();
            if (used || r.Flag())
                ++count;
        }
        // This count bounds the loop for the next set; 32 is also what the explicit form can reach
        // with 16 negative and 16 positive entries.
        if (count > 32)
            r.Fail();
        deltaPocs[index] = count;
        return;
    }
    const uint32_t negative = r.Ue(16);
    const uint32_t positive = r.Ue(16);
    for (uint32_t i = 0; i < negative + positive && r.Ok(); ++i)
    {
        r.Ue(32767);
        r.Flag();
    }
    deltaPocs[index] = negative + positive;
}

// The bits needed to number that many items: 1 gives 0, 510 gives 9.
uint32_t CeilLog2(uint64_t value)
{
    uint32_t bits = 0;
    while ((uint64_t(1) << bits) < value)
        ++bits;
    return bits;
}
}  // namespace

HevcDataExtractor::HevcDataExtractor() : VideoDataExtractor("vzm.hevcextractor", 2) {}

// Returns true for slices and false otherwise, as the H.264 reader does. The type is the middle
// six bits of the first byte, and the layer id straddles both bytes: 0x42 0x01 is type 33 in layer
// 0, a sequence parameter set.
bool HevcDataExtractor::ReadNal(const uint8_t* nal, size_t size, Slice_t& slice)
{
    if (nal[0] & 0x80)
    {
        Malformed("NAL unit (forbidden bit set)");
        return false;
    }
    const unsigned type = (nal[0] >> 1) & 0x3F;
    const unsigned layer = ((nal[0] & 1u) << 5) | (nal[1] >> 3);
    // Parameter sets of higher layers would otherwise overwrite base layer sets with the same id.
    if (layer != 0)
        return false;
    switch (type)
    {
        case 32:
            if (!ReadVps(nal, size))
                Malformed("video parameter set");
            return false;
        case 33:
            if (!ReadSps(nal, size))
                Malformed("sequence parameter set");
            return false;
        case 34:
            if (!ReadPps(nal, size))
                Malformed("picture parameter set");
            return false;
        default:
            // Types up to 21 are treated as slice segments; above them come parameter sets and
            // other units without a slice header.
            if (type > 21)
                return false;
            if (!ReadSlice(nal, size, slice))
                Malformed("slice header");
            return true;
    }
}

// Read only for its timing, which ReadSlice uses when the sequence parameter set gives none. A set
// without timing stores an empty rate and so clears an earlier one under the same id.
bool HevcDataExtractor::ReadVps(const uint8_t* nal, size_t size)
{
    const auto& rbsp = Rbsp(nal, size, MAX_PARAMETER_SET_BYTES);
    Nal::BitReader r(rbsp.data(), rbsp.size());
    const uint32_t id = r.Bits(4);
    r.Skip(8);  // base layer flags, vps_max_layers_minus1
    const uint32_t maxSubLayersMinus1 = r.Bits(3);
    if (maxSubLayersMinus1 > 6)
        return false;
    r.Skip(17);  // vps_temporal_id_nesting_flag, vps_reserved_0xffff_16bits
    ReadProfileTierLevel(r, maxSubLayersMinus1);
    const bool orderingForAll = r.Flag();
    // A set flag means one triple for each sub-layer; otherwise only the highest has one.
    for (uint32_t i = orderingForAll ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1 && r.Ok(); ++i)
    {
        r.Ue();
        r.Ue();
        r.Ue();
    }
    const uint32_t maxLayerId = r.Bits(6);
    const uint32_t layerSets = r.Ue(1023) + 1;
    // One flag per layer for each set but the first, which is implied: 2 sets with a highest layer
    // id of 0 take 1 bit.
    r.Skip(uint64_t(layerSets - 1) * (maxLayerId + 1));
    std::optional<std::pair<uint32_t, uint32_t>> rate;
    if (r.Flag())
    {
        const uint32_t unitsInTick = r.Bits(32);
        const uint32_t timeScale = r.Bits(32);
        rate = std::make_pair(timeScale, unitsInTick);
    }
    if (!r.Ok())
        return false;
    m_VpsRate[id] = rate;
    return true;
}

// Besides the description, this keeps what ReadSlice needs later: the video parameter set id,
// whether usable timing was present, and the width of the slice address.
bool HevcDataExtractor::ReadSps(const uint8_t* nal, size_t size)
{
    const auto& rbsp = Rbsp(nal, size, MAX_PARAMETER_SET_BYTES);
    Nal::BitReader r(rbsp.data(), rbsp.size());
    Sps_t sps;
    sps.vps = uint8_t(r.Bits(4));
    const uint32_t maxSubLayersMinus1 = r.Bits(3);
    if (maxSubLayersMinus1 > 6)
        return false;
    r.Flag();  // sps_temporal_id_nesting_flag
    const ProfileTierLevel_t ptl = ReadProfileTierLevel(r, maxSubLayersMinus1);
    const uint32_t id = r.Ue(15);
    const uint32_t chroma = r.Ue(3);
    const bool separateColourPlane = chroma == 3 && r.Flag();
    const uint32_t width = r.Ue(MAX_PICTURE_SIZE);
    const uint32_t height = r.Ue(MAX_PICTURE_SIZE);
    uint32_t window[4] = {0, 0, 0, 0};
    if (r.Flag())
        for (auto& offset : window)
            offset = r.Ue(MAX_PICTURE_SIZE);
    const uint32_t lumaDepth = r.Ue(8) + 8;
    const uint32_t chromaDepth = r.Ue(8) + 8;
    // Kept because each long-term picture entry further down is this wide plus one flag.
    const uint32_t pocLsbBits = r.Ue(12) + 4;
    const bool orderingForAll = r.Flag();
    for (uint32_t i = orderingForAll ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1 && r.Ok(); ++i)
    {
        r.Ue();
        r.Ue();
        r.Ue();
    }
    const uint32_t minCbLog2 = r.Ue(3) + 3;
    const uint32_t ctbLog2 = minCbLog2 + r.Ue(3);
    r.Ue(3);  // log2_min_luma_transform_block_size_minus2
    r.Ue(3);
    r.Ue(5);  // max_transform_hierarchy_depth_inter, _intra
    r.Ue(5);
    if (r.Flag() && r.Flag())  // scaling_list_enabled_flag, sps_scaling_list_data_present_flag
        SkipHevcScalingLists(r);
    r.Skip(2);     // amp_enabled_flag, sample_adaptive_offset_enabled_flag
    if (r.Flag())  // pcm_enabled_flag
    {
        r.Skip(8);
        r.Ue();
        r.Ue();
        r.Flag();
    }
    // The bound matches the size of deltaPocs, which each set indexes by its position.
    const uint32_t refPicSets = r.Ue(64);
    uint32_t deltaPocs[64] = {};
    for (uint32_t i = 0; i < refPicSets && r.Ok(); ++i)
        SkipShortTermRefPicSet(r, i, deltaPocs);
    if (r.Flag())  // long_term_ref_pics_present_flag
    {
        const uint32_t longTerm = r.Ue(32);
        for (uint32_t i = 0; i < longTerm && r.Ok(); ++i)
            r.Skip(pocLsbBits + 1);
    }
    r.Skip(2);  // sps_temporal_mvp_enabled_flag, strong_intra_smoothing_enabled_flag
    Info& info = sps.info;
    info.codec = Info::CODEC_HEVC;
    bool fieldSequence = false;
    if (r.Flag())  // VUI
    {
        if (r.Flag() && r.Bits(8) == 255)
            r.Skip(32);
        if (r.Flag())
            r.Flag();
        if (r.Flag())
        {
            r.Skip(4);
            if (r.Flag())
                r.Skip(24);
        }
        if (r.Flag())
        {
            r.Ue(5);
            r.Ue(5);
        }
        r.Flag();  // neutral_chroma_indication_flag
        fieldSequence = r.Flag();
        r.Flag();      // frame_field_info_present_flag
        if (r.Flag())  // default display window
            for (int i = 0; i < 4; ++i)
                r.Ue();
        if (r.Flag())
        {
            const uint32_t unitsInTick = r.Bits(32);
            const uint32_t timeScale = r.Bits(32);
            if (r.Ok())
            {
                // Here a tick is a whole picture, so the units are not doubled as in H.264. A rate
                // that SetFrameRate rejects leaves timing false, and the video parameter set's
                // rate is used if there is one.
                SetFrameRate(info, timeScale, unitsInTick);
                sps.timing = info.frameRateNum != 0;
            }
        }
    }
    // Coding tree blocks are at most 64 samples wide, which is a log2 of 6.
    if (!r.Ok() || width == 0 || height == 0 || ctbLog2 > 6)
        return false;

    const auto [subWidth, subHeight] = Subsampling(separateColourPlane ? 0 : chroma);
    const uint64_t cropWidth = uint64_t(subWidth) * (window[0] + window[1]);
    const uint64_t cropHeight = uint64_t(subHeight) * (window[2] + window[3]);
    if (cropWidth >= width || cropHeight >= height)
        return false;
    info.width = width - cropWidth;
    info.height = height - cropHeight;
    info.profile = HevcProfile(ptl);
    info.level = LevelOf(ptl.levelIdc, HEVC_LEVELS, std::size(HEVC_LEVELS));
    info.tier = ptl.highTier ? Info::TIER_HIGH : Info::TIER_MAIN;
    info.pixelFormat.format = PixelFormatOf(chroma, lumaDepth, chromaDepth);
    // Both source flags set leaves the scan open; that counts as progressive unless the VUI marks
    // a field sequence.
    info.scanType = fieldSequence || (ptl.interlaced && !ptl.progressive) ? PictureInfo_t::SCAN_TYPE_INTERLACED
                                                                           : PictureInfo_t::SCAN_TYPE_PROGRESSIVE;
    const uint64_t ctb = uint64_t(1) << ctbLog2;
    // Addresses count coding tree blocks of the uncropped picture, with partial blocks at the
    // edges included: 1920 x 1088 in blocks of 64 is 30 * 17 = 510, so 9 bits.
    sps.sliceAddressBits = CeilLog2(((width + ctb - 1) / ctb) * ((height + ctb - 1) / ctb));
    m_Sps[id] = sps;
    return true;
}

// The dependent slice flag and the number of extra bits are kept because they decide where the
// slice type sits in a slice header.
bool HevcDataExtractor::ReadPps(const uint8_t* nal, size_t size)
{
    const auto& rbsp = Rbsp(nal, size, MAX_SLICE_HEADER_BYTES);
    Nal::BitReader r(rbsp.data(), rbsp.size());
    const uint32_t id = r.Ue(63);
    Pps_t pps;
    pps.sps = uint8_t(r.Ue(15));
    pps.dependentSlices = r.Flag();
    pps.outputFlag = r.Flag();
    pps.extraSliceHeaderBits = uint8_t(r.Bits(3));
    if (!r.Ok())
        return false;
    m_Pps[id] = pps;
    return true;
}

// Unlike in H.264, the slice type's position depends on the parameter sets, so without them
// neither type nor description is set.
bool HevcDataExtractor::ReadSlice(const uint8_t* nal, size_t size, Slice_t& slice)
{
    const unsigned type = (nal[0] >> 1) & 0x3F;
    const auto& rbsp = Rbsp(nal, size, MAX_SLICE_HEADER_BYTES);
    Nal::BitReader r(rbsp.data(), rbsp.size());
    const bool first = r.Flag();
    // Random access pictures, types 16 to 23, carry one more flag ahead of the id.
    if (type >= 16 && type <= 23)
        r.Flag();  // no_output_of_prior_pics_flag
    const uint32_t ppsId = r.Ue(63);
    if (!r.Ok())
        return false;
    // Without its parameter sets the rest of the header cannot be read; that is no fault of the unit.
    if (!m_Pps[ppsId] || !m_Sps[m_Pps[ppsId]->sps])
        return true;
    const Pps_t& pps = *m_Pps[ppsId];
    const Sps_t& sps = *m_Sps[pps.sps];
    bool dependent = false;
    if (!first)
    {
        // The first segment of a picture has neither field, and the flag is present only when the
        // picture parameter set enables it.
        dependent = pps.dependentSlices && r.Flag();
        r.Skip(sps.sliceAddressBits);
    }
    // A member copy outlives this call for slice.info and takes the fallback rate without altering
    // the stored set, so a later video parameter set can still change it.
    m_SliceInfo = sps.info;
    if (!sps.timing && m_VpsRate[sps.vps])
        SetFrameRate(m_SliceInfo, m_VpsRate[sps.vps]->first, m_VpsRate[sps.vps]->second);
    slice.info = &m_SliceInfo;
    if (dependent)
        return r.Ok();  // its type is that of the segment it depends on
    r.Skip(pps.extraSliceHeaderBits);
    const uint32_t sliceType = r.Ue(2);
    if (!r.Ok())
        return false;
    static constexpr int TYPES[3] = {VideoAccessUnit::FRAME_TYPE_B, VideoAccessUnit::FRAME_TYPE_P,
                                     VideoAccessUnit::FRAME_TYPE_I};
    slice.frameType = TYPES[sliceType];
    return true;
}
}  // namespace Vzm
