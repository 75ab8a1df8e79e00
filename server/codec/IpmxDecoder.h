#pragma once

#include "DecoderFormat.h"
#include "IpmxFpgaHal.h"
#include "TicoxsDecoder.h"
#include "VideoDecoder.h"

#include <cstdint>

namespace log4cpp
{
class Category;
}

// The decoder service of the JPEG XS AV group. JPEG XS is decoded in the FPGA: while enabled, a
// commit programs the decoder's video parameters and restarts the core for the native stream;
// while disabled, the core is held in reset.
class IpmxDecoder : public VideoDecoder
{
public:
    explicit IpmxDecoder(IpmxFpgaHal& hal);

    // Resets the decoder core.
    void Stop() override;
    void SetState(bool state) override;
    bool GetState() override;
    void SetNativeChromaFormat(VideoChromaFormat_e chroma) override;
    void SetNativeColorDepth(VideoColorDepth_e depth) override;
    void SetColorMode(VideoColorMode_e mode) override;
    void SetChromaFormat(VideoChromaFormat_e chroma) override;
    void SetColorDepth(VideoColorDepth_e depth) override;
    void SetNativeFormat(DisplayType_e format) override;
    void SetNativeTimingStd(VideoTimingStandard_e standard) override;
    void SetFormatMode(ModeAutoManual_e mode) override;
    void SetManualFormat(DisplayType_e format) override;
    void GetStatus(Status_t& status) override;
    void CommitConfig() override;
    void ResetDecoder() override;

private:
    // The decoder's raster and pixel format registers for the native stream.
    void ConfigJpegVideo();

    IpmxFpgaHal& m_Hal;
    TicoxsDecoder m_Decoder;
    bool m_State = false;
    DecoderFormat_t m_Format;
    bool m_Changed = false;
    // The error counter of the last poll that did not find the core decoding.
    uint32_t m_LastErrorCounter = 0;
    log4cpp::Category& m_Log;
};
