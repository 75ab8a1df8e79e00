#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "CIpAddress.h"
#include "CSlice.h"
#include "FormatTypes.h"
#include "PictureInfo_t.h"

// Translations between the unit's own format enumerations, plain numbers, the codes the FPGA takes
// and the values IPMX / ST 2110 streams carry. Static lookups over constant tables only: nothing
// keeps state, logs or fails; a value outside a list gives that function's fixed default.
class IpmxCommon
{
public:
    // Stream type of an IP channel; 4 is the FPGA's seventh channel.
    enum IpmxType_e : uint32_t
    {
        IPMX_TYPE_NONE = 0,
        IPMX_TYPE_VIDEO = 1,
        IPMX_TYPE_AUDIO = 2,
        IPMX_TYPE_DATA = 3,
        IPMX_TYPE_UNKNOWN = 4,
    };

    enum PathChannel_e : uint32_t
    {
        PATH_CHANNEL_NONE = 0,
        PATH_CHANNEL_1 = 1,
        PATH_CHANNEL_2 = 2,
        PATH_CHANNEL_UNKNOWN = 3,
    };

    // Resolution class of a display type (the raster without its rate).
    enum VideoFmtResolution_e : uint32_t
    {
        VIDEO_FMT_RES_640x480 = 0,
        VIDEO_FMT_RES_720x480 = 1,
        VIDEO_FMT_RES_720x576 = 2,
        VIDEO_FMT_RES_800x600 = 3,
        VIDEO_FMT_RES_1024x768 = 4,
        VIDEO_FMT_RES_1280x720 = 5,
        VIDEO_FMT_RES_1280x1024 = 6,
        VIDEO_FMT_RES_1440x900 = 7,
        VIDEO_FMT_RES_1600x1200 = 8,
        VIDEO_FMT_RES_1680x1050 = 9,
        VIDEO_FMT_RES_1920x1080 = 10,
        VIDEO_FMT_RES_1920x1200 = 11,
        VIDEO_FMT_RES_2304x2880 = 12,
        VIDEO_FMT_RES_2560x1080 = 13,
        VIDEO_FMT_RES_2560x1440 = 14,
        VIDEO_FMT_RES_2560x1600 = 15,
        VIDEO_FMT_RES_3840x2160 = 16,
        VIDEO_FMT_RES_4096x2160 = 17,
    };

    // Format of a display type; for interlaced formats the rate is the frame rate.
    struct VideoInfo_t
    {
        uint32_t width = 0;
        uint32_t height = 0;
        VideoFrameRate_e frameRate = VIDEO_FRAME_RATE_NONE;
        VideoScanType_e scanType = VIDEO_SCAN_TYPE_NONE;

        bool operator==(const VideoInfo_t&) const = default;
    };

    // Raster timing of one display type under one timing standard, as the FPGA video blocks take
    // it. Line numbers count from 1; line 1 is the first vertical sync line except in the 480-line
    // CTA-861 formats, which keep that standard's numbering.
    struct VideoTimingInfo_t
    {
        uint32_t controlWord = 0;
        uint32_t formatMode = 0;
        uint32_t vTotal = 0;
        uint32_t vActive = 0;
        uint32_t hTotal = 0;
        uint32_t hActive = 0;
        uint32_t hSyncStart = 0;        // front porch
        uint32_t hSyncEnd = 0;          // front porch + sync
        uint32_t vSyncStart = 0;        // first sync line (first field)
        uint32_t vSyncEnd = 0;          // vSyncStart + sync width
        uint32_t vSyncStartField2 = 0;  // interlaced only
        uint32_t vSyncEndField2 = 0;    // interlaced only
        uint32_t hBlankStart = 0;
        uint32_t hBlankEnd = 0;          // hTotal - hActive
        uint32_t vBlankStart = 0;        // line after the last active line (of the second field)
        uint32_t vBlankEnd = 0;          // last blanking line before the first active line
        uint32_t vBlankStartField1 = 0;  // interlaced: line after the first field's last active line
        uint32_t vBlankEndField2 = 0;    // interlaced: last blanking line before the second field

        bool operator==(const VideoTimingInfo_t&) const = default;

        // The ten 32-bit register words the FPGA's timing blocks take, in register order.
        std::array<uint32_t, 10> GetRegisterWords() const;
    };

    // Clock of the FPGA video path (four pixels a cycle) for one display type and standard. The
    // clock to generate is clock / rateDenominator * 1000 / clockDivider.
    struct VideoClockInfo_t
    {
        uint32_t clock = 0;  // Hz, at the integer frame rate, before the divider
        uint32_t rateDenominator = 0;
        uint32_t clockDivider = 0;
        uint32_t clocksPerFrame = 0;
        uint32_t clockIndex = 0;

        bool operator==(const VideoClockInfo_t&) const = default;
    };

    // Window of a picture of one resolution class inside a raster of another.
    struct VideoAspectRatioInfo_t
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t left = 0;
        uint32_t right = 0;
        uint32_t top = 0;
        uint32_t bottom = 0;

        bool operator==(const VideoAspectRatioInfo_t&) const = default;
    };

    // Hundredths of a frame per second, both ends inclusive.
    struct FrameRateRange_t
    {
        uint32_t minimum = 0;
        uint32_t maximum = 0;
    };

    // One band of a JPEG XS bitrate mode: pixels per second, both ends inclusive.
    struct BppRange_t
    {
        uint32_t minPixelRate = 0;
        uint32_t maxPixelRate = 0;
        VideoBpp_e bpp = VIDEO_BPP_NONE;
    };

    using TimingTable_t = std::map<DisplayType_e, std::map<VideoTimingStandard_e, VideoTimingInfo_t>>;
    using ClockTable_t = std::map<DisplayType_e, std::map<VideoTimingStandard_e, VideoClockInfo_t>>;

    IpmxCommon() {}
    ~IpmxCommon() {}

    // Channel identity, labels and FPGA channel numbers. The instance index is the AV group's
    // index: 0 JPEG XS (".1"), 1 H.264/HEVC (".2").
    static unsigned GetChannelId(uint8_t type, uint8_t path);
    static IpmxType_e GetIpmxTypeByChannelId(unsigned id);
    static PathChannel_e GetPathChnByChannelId(unsigned id);
    static unsigned GetFpgaRtpChannel(uint8_t instanceIndex, IpmxType_e type);
    static unsigned GetFpgaRtcpChannel(uint8_t instanceIndex, IpmxType_e type);
    static std::string GetIpmxTypeLabel(IpmxType_e type);
    static std::string GetPathChannelLabel(PathChannel_e path);
    static QW::CIpAddress GetDefaultIpAddress(uint8_t instanceIndex, IpmxType_e type, PathChannel_e path);

    // Video format and frame rate.
    static VideoInfo_t GetTranslateVideoInfo(DisplayType_e type);
    static VideoInfo_t GetTranslateVideoInfo(VideoResolution_e resolution, VideoFrameRate_e rate);
    static DisplayType_e GetTranslateVideoFormat(const VideoInfo_t& info);
    static DisplayType_e GetTranslateVideoFormat(VideoResolution_e resolution, VideoFrameRate_e rate);
    static VideoFmtResolution_e GetTranslateVideoResolution(DisplayType_e type);
    static VideoAspectRatioInfo_t GetTranslateVideoAspectRatioInfo(VideoFmtResolution_e source,
                                                                   VideoFmtResolution_e target);
    static VideoTimingStandard_e GetVideoTimingStd(DisplayType_e type, int hTotal, int vTotal);
    static VideoTimingInfo_t GetVideoTimingInfo(DisplayType_e type, VideoTimingStandard_e standard);
    static VideoClockInfo_t GetVideoClockInfo(DisplayType_e type, VideoTimingStandard_e standard);
    static unsigned GetTranslateFrameRate(VideoFrameRate_e rate);
    static void GetTranslateFrameRateRatio(VideoFrameRate_e rate, unsigned& numerator, unsigned& denominator);
    static VideoFrameRate_e GetTranslateFrameRate(unsigned numerator, unsigned denominator);
    // Decodes the frame-rate status word of the FPGA's JPEG XS decoder core.
    static void GetTranslateScanTypeAndFrameRate(unsigned status, VideoScanType_e& scan,
                                                 VideoFrameRate_e& rate);
    static VideoScanType_e ConvertPictureScanTypeToIpmxScanType(Vzm::PictureInfo_t::ScanType_e scan);
    static uint64_t GetGreatestCommonDivisor(uint64_t a, uint64_t b);

    // Colour.
    static unsigned GetTranslateColorDepth(VideoColorDepth_e depth);
    static VideoColorDepth_e GetTranslateColorDepth(unsigned short bits);
    static VideoColorDepth_e GetTranslateSupportedColorDepth(VideoColorDepth_e depth);
    static unsigned GetTranslateChromaFormatValue(VideoChromaFormat_e chroma);
    static VideoChromaFormat_e ConvertPictureChromaToIpmxChroma(Vzm::PictureInfo_t::ChromaFormat_e chroma);
    static Vzm::PictureInfo_t::PixelFormat_t ConvertToPicturePixelFormat(VideoChromaFormat_e chroma,
                                                                         VideoColorDepth_e depth,
                                                                         bool hwFrame);

    // JPEG XS bitrate.
    static double GetTranslateBitspixel(VideoBpp_e bpp);
    static unsigned GetTranslateBitrate(unsigned pixelRate, VideoColorDepth_e depth,
                                        VideoChromaFormat_e chroma);
    static unsigned GetTranslateBitrateMbps(int wantedMbps, DisplayType_e type);
    static void GetOutputBppAndBitrateMbps(VideoBitrateMode_e mode, int manualMbps, VideoBpp_e manualBpp,
                                           DisplayType_e type, double& bpp, unsigned& mbps);
    // The first band of the list, in its stored order, that holds the pixel rate; null when none.
    static const BppRange_t* FindBppRange(const std::vector<BppRange_t>& bands, uint32_t pixelRate);

    // Audio.
    static unsigned GetTranslateAudioChannels(const AudioChannelNumber_e& channels);
    static unsigned GetTranslateAudioEnableChannel(const unsigned& channelCount);
    static uint8_t GetTranslateAudioChannelLayout(uint8_t layout);
    static unsigned GetTranslateAudioSampleRate(const AudioSampleRate_e& rate);
    static AudioSampleRate_e GetTranslateAudioSampleRate(unsigned hz);
    static AudioBitDepth_e GetTranslateAudioBitDepth(unsigned bits);
    static unsigned GetTranslateAudioBitDepth(AudioBitDepth_e depth);
    static AudioPacketInterval_e GetTranslateAudioPacketTime(unsigned microseconds);
    static unsigned GetTranslateAudioPacketTime(AudioPacketInterval_e interval);
    static AudioPacketInterval_e GetAudioPacketInterval(AudioSampleRate_e rate);
    static unsigned GetTranslateAudioSourceValue(InputAudioSource_e source, AudioCodecType_e codec);

    // The 60-byte JPEG XS video support and colour boxes the JPEG XS encoder hands its codec
    // library, as 15 words in big-endian byte order. Always true.
    static bool ConstructCodeStreamHeaderData(unsigned bitrateMbps, DisplayType_e type, unsigned timeCode,
                                              unsigned short profile, unsigned short level,
                                              VideoChromaFormat_e chroma, unsigned short bitsPerComponent,
                                              Colorimetry_e colorimetry, QW::CSlice<unsigned>& out);
    // target = a new buffer with every word of source byte-reversed; false, target untouched, when
    // source has no buffer.
    static bool ConvertBigLittleByteData(const QW::CSlice<unsigned>& source, QW::CSlice<unsigned>& target);

    static const std::map<DisplayType_e, VideoInfo_t> m_FormatInfo;
    static const TimingTable_t m_VideoTimingInfo;
    static const ClockTable_t m_VideoClockInfo;
    static const std::map<VideoBitrateMode_e, std::vector<BppRange_t>> m_VideoBitrateModeTable;
    static const std::map<VideoFmtResolution_e, std::map<VideoFmtResolution_e, VideoAspectRatioInfo_t>>
        m_VideoAspectRatioInfo;
    static const std::map<VideoFmtResolution_e, double> m_VideoFormatMaxBppTable;
    static const std::map<unsigned, unsigned> m_AudioChannelsEnableTable;

private:
    static VideoFrameRate_e FindFrameRate(uint64_t hundredths);

    static const std::map<VideoFrameRate_e, FrameRateRange_t> m_FrameRateRangeTable;
};
