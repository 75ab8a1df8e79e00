/*
 * Records the settings of a JPEG XS decoder and applies them together on commit. The setters only
 * store a value and pass m_Changed along, so the hardware stays as it was until CommitConfig,
 * which then either programs the video parameters and restarts the core or, when disabled, just
 * resets it. GetStatus works in the other direction: it polls the core, translates its codes and
 * judges from the error counter whether decoding is under way.
 */
#include "IpmxDecoder.h"

#include "CodecSetting.h"
#include "IpmxCommon.h"
#include "TicoxsCommon.h"

#include <log4cpp/Category.hh>

namespace
{
// The core's own settings for every stream the unit decodes.
constexpr uint8_t kCoreOption1 = 0;
constexpr uint16_t kCoreOption2 = 0;
constexpr uint8_t kCoreOption3 = 11;
}  // namespace

IpmxDecoder::IpmxDecoder(IpmxFpgaHal& hal)
    : m_Hal(hal), m_Log(log4cpp::Category::getInstance("kvz.IpmxDecoder"))
{
}

void IpmxDecoder::Stop()
{
    // Leaves m_Changed alone, so a commit with no new setting doesn't bring the core back;
    // ResetDecoder does.
    m_Decoder.Reset();
}

void IpmxDecoder::SetState(bool state)
{
    m_Log.debug("set state %d", int(state));
    RecordSetting(m_State, state, m_Changed);
}

bool IpmxDecoder::GetState()
{
    return m_State;
}

void IpmxDecoder::SetNativeChromaFormat(VideoChromaFormat_e chroma)
{
    RecordSetting(m_Format.nativeChromaFormat, chroma, m_Changed);
}

void IpmxDecoder::SetNativeColorDepth(VideoColorDepth_e depth)
{
    RecordSetting(m_Format.nativeColorDepth, depth, m_Changed);
}

void IpmxDecoder::SetColorMode(VideoColorMode_e mode)
{
    RecordSetting(m_Format.colorMode, mode, m_Changed);
}

void IpmxDecoder::SetChromaFormat(VideoChromaFormat_e chroma)
{
    RecordSetting(m_Format.chromaFormat, chroma, m_Changed);
}

void IpmxDecoder::SetColorDepth(VideoColorDepth_e depth)
{
    RecordSetting(m_Format.colorDepth, depth, m_Changed);
}

void IpmxDecoder::SetNativeFormat(DisplayType_e format)
{
    RecordSetting(m_Format.nativeFormat, format, m_Changed);
}

void IpmxDecoder::SetNativeTimingStd(VideoTimingStandard_e standard)
{
    RecordSetting(m_Format.nativeTimingStd, standard, m_Changed);
}

void IpmxDecoder::SetFormatMode(ModeAutoManual_e mode)
{
    RecordSetting(m_Format.formatMode, mode, m_Changed);
}

void IpmxDecoder::SetManualFormat(DisplayType_e format)
{
    RecordSetting(m_Format.manualFormat, format, m_Changed);
}

void IpmxDecoder::GetStatus(Status_t& status)
{
    TicoxsDecoder::Status_t core;
    const bool locked = m_Decoder.GetStatus(core);

    // Decoding while the core is locked, reports no error, has counted no new one since the last
    // poll and receives data; any other poll restarts the count from the counter it read.
    const bool decoding =
        core.errorWord == 0 && core.errorCounter == m_LastErrorCounter && locked && core.inputRate != 0;
    if (!decoding)
    {
        // Suppose the stored count is 5 and the core now reports 7: this poll says not decoding
        // and stores 7. If the next poll reads 7 again and the other conditions hold, it says
        // decoding. While decoding, the two counts are equal, so there is nothing to store.
        m_LastErrorCounter = core.errorCounter;
    }
    status.state = decoding ? Status_t::STATE_DECODING : Status_t::STATE_NOT_DECODING;
    status.inputRate = decoding ? core.inputRate : 0;

    // The picture fields are filled from the core's report even when the state is not decoding;
    // only the input rate is forced to 0.
    status.width = core.width;
    status.height = core.height;
    IpmxCommon::GetTranslateScanTypeAndFrameRate(core.frameRate, status.scanType, status.frameRate);
    status.colorDepth = IpmxCommon::GetTranslateColorDepth(core.colorDepth);
    status.chromaFormat = TicoxsCommon::GetTranslateChromaFormat(core.chromaCode);
    status.codec = core.profileFlag != 0 ? VIDEO_CODEC_JPEGXS_ALT : VIDEO_CODEC_JPEGXS;
    // Needs the colour depth and chroma format translated just above, so it has to follow them.
    status.outputRate =
        IpmxCommon::GetTranslateBitrate(core.pixelRate, status.colorDepth, status.chromaFormat);

    m_Format.FillOutputStatus(status);
}

void IpmxDecoder::CommitConfig()
{
    if (!m_Changed)
    {
        return;
    }
    if (m_State)
    {
        // The parameter registers are written before the core restarts, so it comes up with them
        // already in place.
        ConfigJpegVideo();
        ResetDecoder();
    }
    else
    {
        Stop();
    }
    m_Changed = false;
}

void IpmxDecoder::ConfigJpegVideo()
{
    m_Hal.SetJpegVideoParamRegister(m_Format.VideoParams());
}

void IpmxDecoder::ResetDecoder()
{
    m_Log.debug("%s()", "ResetDecoder");
    // Checks neither m_State nor m_Changed, as that choice is made in CommitConfig; a direct call
    // restarts the core from the recorded format.
    Stop();
    // The core is set up for the incoming stream, hence the native format. A manual format has no
    // influence on this configuration.
    const IpmxCommon::VideoInfo_t info = IpmxCommon::GetTranslateVideoInfo(m_Format.nativeFormat);
    TicoxsDecoder::Config_t config;
    config.width = info.width;
    config.height = info.height;
    config.frameRate = IpmxCommon::GetTranslateFrameRate(info.frameRate);
    config.option1 = kCoreOption1;
    config.option2 = kCoreOption2;
    config.option3 = kCoreOption3;
    m_Decoder.Configure(config);
}
