// The readers of JPEG XS codestream records: IpmxCommon's reading of the decoder core's frame-rate
// status word, the codestream header words and their byte order, the numbers that peers' stream
// descriptions and the input chip report (frame-rate ratios, timings, sample rates, depths, packet
// times), and TicoxsCommon's reading of a received codestream's chroma code, level and sublevel.

#include "FuzzSupport.h"
#include "IpmxCommon.h"
#include "TicoxsCommon.h"

#include <cstring>

namespace
{
// The input as a run of fields, each taken from the next bytes (zero once the input is used up).
class CFields
{
public:
    CFields(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    template <class T>
    T Next()
    {
        T value{};
        const size_t n = std::min(sizeof(T), m_Size - m_At);
        std::memcpy(&value, m_Data + m_At, n);
        m_At += n;
        return value;
    }
    size_t Left() const { return m_Size - m_At; }

private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_At = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CFields in(data, size);

    VideoScanType_e scan = VIDEO_SCAN_TYPE_NONE;
    VideoFrameRate_e rate = VIDEO_FRAME_RATE_NONE;
    IpmxCommon::GetTranslateScanTypeAndFrameRate(in.Next<uint32_t>(), scan, rate);
    IpmxCommon::GetTranslateFrameRate(rate);

    const uint32_t numerator = in.Next<uint32_t>();
    const uint32_t denominator = in.Next<uint32_t>();
    const VideoFrameRate_e fromRatio = IpmxCommon::GetTranslateFrameRate(numerator, denominator);
    unsigned n = 0;
    unsigned d = 0;
    IpmxCommon::GetTranslateFrameRateRatio(fromRatio, n, d);

    const auto type = static_cast<DisplayType_e>(in.Next<uint16_t>());
    const int hTotal = in.Next<int32_t>();
    const int vTotal = in.Next<int32_t>();
    const VideoTimingStandard_e standard = IpmxCommon::GetVideoTimingStd(type, hTotal, vTotal);
    IpmxCommon::GetVideoTimingInfo(type, standard);
    IpmxCommon::GetVideoClockInfo(type, standard);
    IpmxCommon::GetTranslateVideoFormat(IpmxCommon::GetTranslateVideoInfo(type));

    IpmxCommon::GetTranslateAudioSampleRate(in.Next<uint32_t>());
    IpmxCommon::GetTranslateAudioBitDepth(in.Next<uint32_t>());
    IpmxCommon::GetTranslateAudioPacketTime(in.Next<uint32_t>());
    IpmxCommon::GetTranslateColorDepth(in.Next<uint16_t>());
    IpmxCommon::GetTranslateAudioChannelLayout(in.Next<uint8_t>());
    IpmxCommon::GetIpmxTypeByChannelId(in.Next<uint32_t>());
    IpmxCommon::GetPathChnByChannelId(in.Next<uint32_t>());

    TicoxsCommon::GetTranslateChromaFormat(in.Next<uint16_t>());
    TicoxsCommon::GetLevelString(in.Next<uint8_t>());
    TicoxsCommon::GetSubLevelString(in.Next<uint8_t>());

    // The header for whatever settings arrive: always 15 words, boxes in their places.
    QW::CSlice<unsigned> header;
    FUZZ_CHECK(IpmxCommon::ConstructCodeStreamHeaderData(
        in.Next<uint32_t>(), type, in.Next<uint32_t>(), in.Next<uint16_t>(), in.Next<uint16_t>(),
        static_cast<VideoChromaFormat_e>(in.Next<uint8_t>()), in.Next<uint16_t>(),
        static_cast<Colorimetry_e>(in.Next<uint8_t>()), header));
    FUZZ_CHECK(header.Length() == 15);
    FUZZ_CHECK(std::memcmp(reinterpret_cast<const char*>(header.Data()) + 4, "jpvs", 4) == 0);
    FUZZ_CHECK(std::memcmp(reinterpret_cast<const char*>(header.Data()) + 46, "colr", 4) == 0);

    // Words read back from the core: reversing twice gives them back.
    const size_t words = in.Left() / 4;
    QW::CSlice<unsigned> source(words);
    for (size_t i = 0; i < words; ++i)
    {
        source[i] = in.Next<uint32_t>();
    }
    QW::CSlice<unsigned> reversed;
    QW::CSlice<unsigned> back;
    if (IpmxCommon::ConvertBigLittleByteData(source, reversed))
    {
        FUZZ_CHECK(IpmxCommon::ConvertBigLittleByteData(reversed, back) && back.Length() == words);
        for (size_t i = 0; i < words; ++i)
        {
            FUZZ_CHECK(back[i] == source[i]);
        }
    }
    return 0;
}
