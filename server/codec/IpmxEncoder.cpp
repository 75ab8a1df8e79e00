/*
 * Turns recorded encoder settings into one configuration for the JPEG XS core. Setters store
 * values until CommitConfig resets the core, derives bits per pixel and bitrate once, and from
 * them computes the frame budget, the level and the codestream header, so that these agree with
 * each other. SetState bypasses this path and switches the output directly. GetStatus reads the
 * core's measured rates and adds the format, the profile and level names and a steadied transmit
 * clock.
 */
#include "IpmxEncoder.h"

#include "CodecSetting.h"
#include "IpmxCommon.h"

#include <log4cpp/Category.hh>

#include <limits>

// Starts at 0, so the first reading above the tolerance is adopted as it stands.
std::atomic<uint32_t> IpmxEncoder::m_LastTxClock{0};

namespace
{
// A byte budget as the core's 32-bit field takes it: truncated, and kept inside the field.
uint32_t ToBudget(double bytes)
{
    // Written as a negated comparison so that NaN also ends up as 0.
    if (!(bytes > 0))
    {
        return 0;
    }
    constexpr double kMax = std::numeric_limits<uint32_t>::max();
    // The limit is tested before the cast, since converting a double that doesn't fit the integer
    // type is undefined behaviour.
    return bytes >= kMax ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(bytes);
}
}  // namespace

IpmxEncoder::IpmxEncoder(IpmxFpgaHal& hal)
    : m_Hal(hal), m_Log(log4cpp::Category::getInstance("kvz.IpmxEncoder"))
{
}

void IpmxEncoder::SetState(bool state)
{
    m_Hal.SetVideoOutputEnable(0, state);
}

void IpmxEncoder::SetCodec(VideoCodec_e codec)
{
    RecordSetting(m_Codec, codec, m_Changed);
}

void IpmxEncoder::SetInputChromaFormat(VideoChromaFormat_e chroma)
{
    RecordSetting(m_Format.nativeChromaFormat, chroma, m_Changed);
}

void IpmxEncoder::SetInputColorDepth(VideoColorDepth_e depth)
{
    RecordSetting(m_Format.nativeColorDepth, depth, m_Changed);
}

void IpmxEncoder::SetColorMode(VideoColorMode_e mode)
{
    RecordSetting(m_Format.colorMode, mode, m_Changed);
}

void IpmxEncoder::SetChromaFormat(VideoChromaFormat_e chroma)
{
    RecordSetting(m_Format.chromaFormat, chroma, m_Changed);
}

void IpmxEncoder::SetColorDepth(VideoColorDepth_e depth)
{
    RecordSetting(m_Format.colorDepth, depth, m_Changed);
}

void IpmxEncoder::SetBitrateMode(VideoBitrateMode_e mode)
{
    RecordSetting(m_BitrateMode, mode, m_Changed);
}

void IpmxEncoder::SetProfileMode(VideoProfileMode_e mode)
{
    (void)mode;
}

void IpmxEncoder::SetBitsPerPixel(VideoBpp_e bpp)
{
    RecordSetting(m_BitsPerPixel, bpp, m_Changed);
}

void IpmxEncoder::SetBitrate(int mbps)
{
    m_Log.debug("%s(%u) %d", __func__, __LINE__, mbps);
    RecordSetting(m_Bitrate, mbps, m_Changed);
}

void IpmxEncoder::SetInputFormat(DisplayType_e format)
{
    RecordSetting(m_Format.nativeFormat, format, m_Changed);
}

void IpmxEncoder::SetInputTimingStd(VideoTimingStandard_e standard)
{
    m_Format.nativeTimingStd = standard;
}

void IpmxEncoder::SetInputColorimetery(Colorimetry_e colorimetry)
{
    RecordSetting(m_InputColorimetry, colorimetry, m_Changed);
}

void IpmxEncoder::SetFormatMode(ModeAutoManual_e mode)
{
    RecordSetting(m_Format.formatMode, mode, m_Changed);
}

void IpmxEncoder::SetManualFormat(DisplayType_e format)
{
    RecordSetting(m_Format.manualFormat, format, m_Changed);
}

void IpmxEncoder::GetStatus(Status_t& status)
{
    TicoxsEncoder::Status_t rates;
    m_Encoder.GetStatus(rates);
    status.inputRate = rates.inputRate;
    status.outputRate = rates.outputRate;
    // Judged by the measured output alone: 400000 counts as encoding, 399999 does not.
    status.state =
        rates.outputRate >= ENCODING_OUTPUT_RATE ? Status_t::STATE_ENCODING : Status_t::STATE_NOT_ENCODING;

    m_Format.FillOutputStatus(status);

    // Must follow FillOutputStatus, which supplies the output format and chroma used here. The
    // value packs two codes, level in the high byte and sublevel in the low one: 0x1234 would
    // split into 0x12 and 0x34.
    const unsigned short level = TicoxsCommon::GetLevel(0, status.outputFormat);
    status.profile = TicoxsCommon::GetProfileString(status.outputChromaFormat);
    status.level = TicoxsCommon::GetLevelString(static_cast<unsigned char>(level >> 8));
    status.sublevel = TicoxsCommon::GetSubLevelString(static_cast<unsigned char>(level & 0xFF));
    status.measuredClock = GetOutputMeasuredClock();
}

uint32_t IpmxEncoder::GetOutputMeasuredClock()
{
    const uint32_t reading = m_Hal.GetVideoTxClock();
    const uint32_t last = m_LastTxClock.load();
    // The smaller value is taken from the larger because an unsigned difference would wrap. With
    // 148500000 reported, a reading of 148503000 is 3000 away and changes nothing, while 148505000
    // is 5000 away and replaces it. The comparison is with the reported value, not the previous
    // reading, so a slow drift still shows once it adds up to more than the tolerance.
    const uint32_t distance = reading > last ? reading - last : last - reading;
    if (distance > TX_CLOCK_TOLERANCE)
    {
        m_LastTxClock.store(reading);
        return reading;
    }
    return last;
}

void IpmxEncoder::CommitConfig()
{
    if (!m_Changed)
    {
        return;
    }
    m_Encoder.Reset();

    const VideoChromaFormat_e chroma = m_Format.OutputChroma();
    // Reduced to a depth the core supports before use; the core's configuration and the codestream
    // header both take this one value.
    const VideoColorDepth_e depth = IpmxCommon::GetTranslateSupportedColorDepth(m_Format.OutputDepth());

    TicoxsEncoder::Config_t config;
    config.colorMode = TicoxsCommon::GetTranslateColorMode(chroma);
    config.colorDepth = static_cast<uint16_t>(IpmxCommon::GetTranslateColorDepth(depth));
    config.weightType = TicoxsCommon::GetTranslateWeightType(m_CompressionWeight);
    config.csProfile = TicoxsCommon::GetTranslateCsProfile(m_Codec);

    const DisplayType_e format = m_Format.OutputFormat();
    const IpmxCommon::VideoInfo_t info = IpmxCommon::GetTranslateVideoInfo(format);

    double bpp = 0;
    unsigned mbps = 0;
    // Fills bpp and mbps, which the budget, the level and the header below rely on.
    IpmxCommon::GetOutputBppAndBitrateMbps(m_BitrateMode, m_Bitrate, m_BitsPerPixel, format, bpp, mbps);

    config.width = info.width;
    config.height = info.height;
    // Bytes for one compressed frame. At 1920x1080 and 3 bits per pixel this is 1920 * 3 * 1080 /
    // 8 = 777600. Since bpp is a double, the product can't overflow as an integer.
    config.budget = ToBudget(info.width * bpp * info.height / 8);
    config.profile = TicoxsCommon::GetProfile(chroma, config.csProfile);
    config.level = TicoxsCommon::GetLevel(bpp, format);

    m_Log.debug("%s() bpp:%lf budget:%u bitrate:%uMbps colorimetry:%u", "CommitConfig", bpp, config.budget,
                mbps, unsigned(m_InputColorimetry));
    // Writes into config.header, using the profile and level set above, so it belongs between
    // those and Configure.
    IpmxCommon::ConstructCodeStreamHeaderData(mbps, format, 0, config.profile, config.level, chroma,
                                              config.colorDepth, m_InputColorimetry, config.header);

    m_Hal.SetPixelsPerline(info.width);
    m_Hal.SetVideoTimestampIpmxOutput(info.frameRate);
    m_Encoder.Configure(config);
    m_Changed = false;
}

void IpmxEncoder::Stop()
{
    m_Encoder.Reset();
    // Without this mark the next commit would return early and leave the core unconfigured.
    m_Changed = true;
}
