// The JPEG XS codestream header (video support box with its video information and
// profile-and-level boxes, then the "colr" colour box) and the JPEG XS decoder core's
// frame-rate status word.
#include <array>
#include <cassert>
#include <cstring>

#include "IpmxCommon.h"

namespace
{
constexpr size_t kHeaderBytes = 60;
constexpr size_t kHeaderWords = kHeaderBytes / 4;

// Writes big-endian fields into the header bytes in order.
class BoxWriter
{
public:
    explicit BoxWriter(std::array<uint8_t, kHeaderBytes>& bytes) : m_Bytes(bytes) {}

    void U8(uint8_t value) { m_Bytes[m_Pos++] = value; }
    void U16(uint16_t value)
    {
        U8(static_cast<uint8_t>(value >> 8));
        U8(static_cast<uint8_t>(value));
    }
    void U32(uint32_t value)
    {
        U16(static_cast<uint16_t>(value >> 16));
        U16(static_cast<uint16_t>(value));
    }
    void Type(const char (&fourCc)[5])
    {
        for (int i = 0; i < 4; ++i)
        {
            U8(static_cast<uint8_t>(fourCc[i]));
        }
    }
    size_t Position() const { return m_Pos; }

private:
    std::array<uint8_t, kHeaderBytes>& m_Bytes;
    size_t m_Pos = 0;
};

uint32_t FrameRateWord(const IpmxCommon::VideoInfo_t& info)
{
    if (info.frameRate < 1 || info.frameRate > 10)
    {
        return 0;
    }
    const uint32_t interlace = info.scanType == VIDEO_SCAN_TYPE_INTERLACED ? 1 : 0;
    const bool fractional = info.frameRate == VIDEO_FRAME_RATE_2398 ||
                            info.frameRate == VIDEO_FRAME_RATE_2997 ||
                            info.frameRate == VIDEO_FRAME_RATE_5994;
    const uint32_t denominatorCode = fractional ? 2 : 1;
    return interlace << 30 | denominatorCode << 24 | IpmxCommon::GetTranslateFrameRate(info.frameRate);
}

uint16_t SampleCharacteristics(VideoChromaFormat_e chroma, unsigned short bitsPerComponent)
{
    uint16_t sampling = 0;
    switch (chroma)
    {
        case VIDEO_CHROMA_YCBCR422:
            sampling = 0;
            break;
        case VIDEO_CHROMA_YCBCR444:
            sampling = 1;
            break;
        case VIDEO_CHROMA_RGB:
            sampling = 2;
            break;
        case VIDEO_CHROMA_YCBCR420:
            sampling = 3;
            break;
        default:
            return 0x8000;
    }
    return static_cast<uint16_t>(0x8000 | ((bitsPerComponent - 1) & 0xF) << 4 | sampling);
}

struct ColourCodes_t
{
    uint16_t primaries, transfer, matrix;
};

ColourCodes_t ColourCodePoints(Colorimetry_e colorimetry)
{
    switch (colorimetry)
    {
        case COLORIMETRY_SMPTE170M:
            return {5, 6, 5};
        case COLORIMETRY_BT2020:
            return {9, 14, 9};
        default:
            return {1, 1, 1};
    }
}

uint32_t ReverseBytes(uint32_t word)
{
    return (word >> 24) | ((word >> 8) & 0x0000FF00u) | ((word << 8) & 0x00FF0000u) | (word << 24);
}
}  // namespace

bool IpmxCommon::ConstructCodeStreamHeaderData(unsigned bitrateMbps, DisplayType_e type, unsigned timeCode,
                                               unsigned short profile, unsigned short level,
                                               VideoChromaFormat_e chroma, unsigned short bitsPerComponent,
                                               Colorimetry_e colorimetry, QW::CSlice<unsigned>& out)
{
    const VideoInfo_t info = GetTranslateVideoInfo(type);
    const ColourCodes_t colour = ColourCodePoints(colorimetry);

    std::array<uint8_t, kHeaderBytes> bytes{};
    BoxWriter box(bytes);
    box.U32(42);  // jpvs: its own header, jpvi and jxpl
    box.Type("jpvs");
    box.U32(22);
    box.Type("jpvi");
    box.U32(bitrateMbps);
    box.U32(FrameRateWord(info));
    box.U16(SampleCharacteristics(chroma, bitsPerComponent));
    box.U32(timeCode);
    box.U32(12);
    box.Type("jxpl");
    box.U16(profile);
    box.U16(level);
    box.U32(18);  // colr follows jpvs and is not counted in it
    box.Type("colr");
    box.U8(5);  // method: ITU-T H.273 code points
    box.U8(0);  // precedence
    box.U8(0);  // approximation
    box.U16(colour.primaries);
    box.U16(colour.transfer);
    box.U16(colour.matrix);
    box.U8(0);  // video full range flag clear
    assert(box.Position() == kHeaderBytes);

    // Host-order words whose bytes, once reversed, lie in memory as the header above.
    QW::CSlice<unsigned> hostOrder(kHeaderWords);
    for (size_t i = 0; i < kHeaderWords; ++i)
    {
        uint32_t word = 0;
        std::memcpy(&word, bytes.data() + 4 * i, sizeof(word));
        hostOrder[i] = ReverseBytes(word);
    }
    return ConvertBigLittleByteData(hostOrder, out);
}

bool IpmxCommon::ConvertBigLittleByteData(const QW::CSlice<unsigned>& source, QW::CSlice<unsigned>& target)
{
    if (!source.HasBuffer())
    {
        return false;
    }
    QW::CSlice<unsigned> converted(source.Length());
    for (size_t i = 0; i < source.Length(); ++i)
    {
        converted[i] = ReverseBytes(source[i]);
    }
    target = converted;
    return true;
}

void IpmxCommon::GetTranslateScanTypeAndFrameRate(unsigned status, VideoScanType_e& scan,
                                                  VideoFrameRate_e& rate)
{
    switch (status >> 30)
    {
        case 0:
            scan = VIDEO_SCAN_TYPE_PROGRESSIVE;
            break;
        case 1:
            scan = VIDEO_SCAN_TYPE_INTERLACED;
            break;
        default:
            scan = VIDEO_SCAN_TYPE_NONE;
            break;
    }
    const uint64_t wholeRate = (status >> 24) & 0x3F;
    const uint32_t selector = status & 0xFFFF;
    const uint64_t divisor = selector == 1 ? 1000 : selector == 2 ? 1001 : selector;
    rate = FindFrameRate(divisor == 0 ? 0 : wholeRate * 1000 * 100 / divisor);
}
