#include "MipiControlHal.h"

#include "IpmxCommon.h"
#include "RegisterSequence.h"

#include "CThread.h"

MipiControlHal::MipiControlHal(IMemAdapter& mem, GpioController& gpio, Lt8668sxControlHal& receiver)
    : m_Log(log4cpp::Category::getInstance("korvalen.mipicontrolhal")), m_Mem(mem), m_Gpio(gpio), m_Receiver(receiver)
{
}

void MipiControlHal::OpenMipiRx()
{
    m_Mem.Write(REG_RX_ENABLE, BLOCK_ON);
}

void MipiControlHal::CloseMipiRx()
{
    m_Mem.Write(REG_RX_ENABLE, BLOCK_OFF);
}

void MipiControlHal::OpenMipiTx()
{
    m_Mem.Write(REG_TX_ENABLE, BLOCK_ON);
}

void MipiControlHal::CloseMipiTx()
{
    m_Mem.Write(REG_TX_ENABLE, BLOCK_OFF);
}

MipiControlHal::ColorSpace_e MipiControlHal::GetTranslateColorSpace(VideoChromaFormat_e chroma, VideoColorDepth_e depth)
{
    // Indexed chroma x 4 + depth.
    static constexpr uint8_t kTable[5][4] = {
        {4, 4, 4, 4},  // none
        {9, 9, 9, 9},  // RGB
        {3, 3, 1, 1},  // YCbCr 4:2:0
        {3, 3, 4, 5},  // YCbCr 4:2:2
        {9, 9, 9, 9},  // YCbCr 4:4:4
    };
    // Outside the table: the first row, as for no chroma format.
    if (chroma > VIDEO_CHROMA_YCBCR444 || depth > VIDEO_COLOR_DEPTH_12)
        return static_cast<ColorSpace_e>(kTable[0][0]);
    return static_cast<ColorSpace_e>(kTable[chroma][depth]);
}

uint32_t MipiControlHal::GetDataType(ColorSpace_e space)
{
    static constexpr uint8_t kDataTypes[COLOR_SPACE_MAX + 1] = {
        0x3D, 0x3D, 0x3D,  // 12-bit YCbCr 4:2:0
        0x2C,              // 16-bit YCbCr 4:2:2
        0x0C,              // 20-bit YCbCr 4:2:2, loosely packed
        0x1C,              // 24-bit YCbCr 4:2:2
        0x3E, 0x0D, 0x1D,  // 24-, 30-, 36-bit RGB
        0x3E, 0x0D, 0x1D,
    };
    return space <= COLOR_SPACE_MAX ? kDataTypes[space] : 0;
}

uint32_t MipiControlHal::Blanking(DisplayType_e format, VideoTimingStandard_e standard)
{
    const IpmxCommon::VideoTimingInfo_t timing = IpmxCommon::GetVideoTimingInfo(format, standard);
    return ((timing.vTotal - timing.vActive) << 16) + (timing.hTotal - timing.hActive);
}

uint32_t MipiControlHal::ActiveSize(DisplayType_e format)
{
    const IpmxCommon::VideoInfo_t info = IpmxCommon::GetTranslateVideoInfo(format);
    return info.width | (info.height << 16);
}

bool MipiControlHal::SetReceiverInput(InputType_e input, HdcpRxCapability_e hdcp)
{
    m_Receiver.SetHdcpRxCapability(hdcp, input);
    return m_Receiver.SetInputSelection(static_cast<Lt8668sxControlHal::Lt8668sxInputSource_e>(input));
}

bool MipiControlHal::SetMipiRx(DisplayType_e format, InputType_e input, Enable_e enable, HdcpRxCapability_e hdcp,
                               VideoChromaFormat_e chroma, VideoColorDepth_e depth, VideoTimingStandard_e standard)
{
    m_Log.debug("%s() format:%u inputType:%u chromaFormat:%u colorDepth:%u timingStd:%u", "SetMipiRx", format, input,
                chroma, depth, standard);
    if (input == INPUT_TYPE_NONE)
    {
        m_Log.warn("%s() Invalid parameter: inputType=%d", "SetMipiRx", int(input));
        return false;
    }
    if (enable == ENABLE_ON)
    {
        m_Mem.Write(REG_RX_PATH_ENABLE, 1);
        m_Mem.Write(REG_DATA_TYPE, GetDataType(GetTranslateColorSpace(chroma, depth)));
        // The whole control word: bypass on, no black frames.
        m_Mem.Write(REG_CONTROL, CONTROL_BYPASS);
        m_Mem.Write(REG_BLANKING, Blanking(format, standard));
    }
    else
    {
        m_Mem.Write(REG_RX_PATH_ENABLE, 0);
        m_Mem.Write(REG_CONTROL, 0);
    }
    m_Mem.Write(REG_ACTIVE_SIZE, ActiveSize(format));
    return SetReceiverInput(input, hdcp);
}

void MipiControlHal::SetMipiTx(DisplayType_e format, VideoChromaFormat_e chroma, VideoColorDepth_e depth,
                               VideoTimingStandard_e standard)
{
    m_Log.debug("%s() format:%u chromaFormat:%u colorDepth:%u timingStd:%u", "SetMipiTx", format, chroma, depth,
                standard);
    m_Mem.Write(REG_DATA_TYPE, GetDataType(GetTranslateColorSpace(chroma, depth)));
    SetByPass(BYPASS_OFF);
    m_Mem.Write(REG_BLANKING, Blanking(format, standard));
    m_Mem.Write(REG_ACTIVE_SIZE, ActiveSize(format));
}

bool MipiControlHal::SetLoopBack(DisplayType_e format, InputType_e input, HdcpRxCapability_e hdcp,
                                 VideoChromaFormat_e chroma, VideoColorDepth_e depth, VideoTimingStandard_e standard)
{
    m_Log.debug("%s() format:%u inputType:%u chromaFormat:%u colorDepth:%u timingStd:%u", "SetLoopBack", format,
                input, chroma, depth, standard);
    SetByPass(BYPASS_ON);
    m_Mem.Write(REG_DATA_TYPE, GetDataType(GetTranslateColorSpace(chroma, depth)));
    m_Mem.Write(REG_BLANKING, Blanking(format, standard));
    m_Mem.Write(REG_ACTIVE_SIZE, ActiveSize(format));
    return SetReceiverInput(input, hdcp);
}

void MipiControlHal::SetByPass(ByPass_e bypass)
{
    RegisterSequence::WriteBit(m_Mem, REG_CONTROL, 0, bypass == BYPASS_ON);
}

void MipiControlHal::SetBlackFrame(OutputBlackFrame_e black, bool encoderSide)
{
    uint32_t bits = 0;
    if (black == BLACK_FRAME_ON)
        bits = encoderSide ? CONTROL_BLACK_FRAME_ENCODER : CONTROL_BLACK_FRAME_DECODER;
    RegisterSequence::WriteMasked(m_Mem, REG_CONTROL, CONTROL_BLACK_FRAME_ENCODER | CONTROL_BLACK_FRAME_DECODER, bits);
}

int MipiControlHal::ResetMipiRxTx()
{
    m_Mem.Write(REG_RESET_B, 3);
    m_Mem.Write(REG_RESET_A, 3);
    QW::CThread::Sleep(RESET_HOLD_MS);
    m_Mem.Write(REG_RESET_B, 0);
    m_Mem.Write(REG_RESET_A, 0);
    m_Gpio.SetValue(MIPI_RESET_PIN, MIPI_RESET_PIN_TYPE, false);
    QW::CThread::Sleep(RESET_HOLD_MS);
    return m_Gpio.SetValue(MIPI_RESET_PIN, MIPI_RESET_PIN_TYPE, true);
}

uint32_t MipiControlHal::GetMipiPort0VideoFormat()
{
    return m_Mem.Read(REG_RX_PORT0_FORMAT);
}

uint32_t MipiControlHal::GetMipiPort1VideoFormat()
{
    return m_Mem.Read(REG_RX_PORT1_FORMAT);
}

bool MipiControlHal::RestoreLt8668sxConfig(InputType_e input, HdcpRxCapability_e hdcp, VideoChromaFormat_e chroma,
                                           VideoColorDepth_e depth)
{
    m_Log.debug("%s() inputType:%u, hdcpCap:%u, chromaFormat:%u, colorDepth:%u", "RestoreLt8668sxConfig", input,
                unsigned(hdcp), chroma, depth);
    return SetReceiverInput(input, hdcp);
}

bool MipiControlHal::InitInput(HdcpRxCapability_e hdcp, InputType_e input, AudioMode_e audioMode)
{
    const bool selected = SetReceiverInput(input, hdcp);
    if (audioMode != AUDIO_MODE_AUTO_5)
        m_Receiver.SetAudioMode(audioMode);
    return selected;
}

uint32_t MipiControlHal::GetMipiTxPortStatus()
{
    const bool both = m_Mem.Read(REG_TX_PORT0_STATUS) != 0 && m_Mem.Read(REG_TX_PORT1_STATUS) != 0;
    return both ? 1 : 2;
}

void MipiControlHal::SetVideoFormat(unsigned width, unsigned height, ColorSpace_e space)
{
    (void)width;
    (void)height;
    m_Mem.Write(REG_DATA_TYPE, GetDataType(space));
}
