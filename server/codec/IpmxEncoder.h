#pragma once

#include "CodecFormat.h"
#include "IpmxFpgaHal.h"
#include "TicoxsCommon.h"
#include "TicoxsEncoder.h"
#include "VideoEncoder.h"

#include <atomic>
#include <cstdint>

namespace log4cpp
{
class Category;
}

// The encoder service of the JPEG XS AV group. JPEG XS is coded in the FPGA: a commit resets the
// encoder core and configures it from the recorded settings, with the video parameters and the
// codestream header they call for; the video output itself is switched by SetState alone.
class IpmxEncoder : public VideoEncoder
{
public:
    // Bitrate of the fixed-rate mode until one is set.
    static constexpr int BITRATE_MBPS_DEFAULT = 10;
    // Output rate from which the core counts as encoding.
    static constexpr uint32_t ENCODING_OUTPUT_RATE = 400000;
    // The reported transmit clock follows a reading only when it moves by more than this.
    static constexpr uint32_t TX_CLOCK_TOLERANCE = 4095;

    explicit IpmxEncoder(IpmxFpgaHal& hal);

    // Switches the FPGA's JPEG XS video output at once; nothing is recorded.
    void SetState(bool state) override;
    void SetCodec(VideoCodec_e codec) override;
    void SetInputChromaFormat(VideoChromaFormat_e chroma) override;
    void SetInputColorDepth(VideoColorDepth_e depth) override;
    void SetColorMode(VideoColorMode_e mode) override;
    void SetChromaFormat(VideoChromaFormat_e chroma) override;
    void SetColorDepth(VideoColorDepth_e depth) override;
    void SetBitrateMode(VideoBitrateMode_e mode) override;
    // JPEG XS has no profile choice.
    void SetProfileMode(VideoProfileMode_e mode) override;
    void SetBitsPerPixel(VideoBpp_e bpp) override;
    void SetBitrate(int mbps) override;
    void SetInputFormat(DisplayType_e format) override;
    // Recorded without marking a change: the timing standard does not change the coding.
    void SetInputTimingStd(VideoTimingStandard_e standard) override;
    void SetInputColorimetery(Colorimetry_e colorimetry) override;
    void SetFormatMode(ModeAutoManual_e mode) override;
    void SetManualFormat(DisplayType_e format) override;
    void GetStatus(Status_t& status) override;
    void CommitConfig() override;

    // Resets the core; the next commit configures it again.
    void Stop();
    // The transmit clock as the status reports it.
    uint32_t GetOutputMeasuredClock();

private:
    IpmxFpgaHal& m_Hal;
    TicoxsEncoder m_Encoder;
    VideoCodec_e m_Codec = VideoCodec_e(0);
    CodecFormat_t m_Format;
    VideoBitrateMode_e m_BitrateMode = VideoBitrateMode_e(0);
    VideoBpp_e m_BitsPerPixel = VIDEO_BPP_NONE;
    // No operation changes it: the weighting is always visual.
    IpmxCompressionWeight_e m_CompressionWeight = IPMX_COMPRESSION_WEIGHT_VISUAL;
    Colorimetry_e m_InputColorimetry = COLORIMETRY_NONE;
    int m_Bitrate = BITRATE_MBPS_DEFAULT;
    bool m_Changed = false;
    log4cpp::Category& m_Log;

    // The last reported transmit clock; one per process, as the unit has one JPEG XS encoder.
    static std::atomic<uint32_t> m_LastTxClock;
};
