#include "IpmxFpgaHal.h"

#include "RegisterSequence.h"

#include <log4cpp/Category.hh>

namespace
{
constexpr uint32_t kVcuEncoderRate = 0x91670;
constexpr uint32_t kPixelsPerLine = 0x91024;
constexpr uint32_t kVideoInputSelection = 0x91028;
constexpr uint32_t kVideoInputSelection2 = 0x9102c;
constexpr uint32_t kVideoTxClock = 0x91080;
constexpr uint32_t kAudioTxControl = 0x91300;
constexpr uint32_t kSt2110AudioOutputDisable = 0x9131c;
constexpr uint32_t kAudioTxParams = 0x91324;  // five words
constexpr uint32_t kAudioTxSampleRate = 0x91360;
constexpr uint32_t kVcuTxPayloadType = 0x91634;
constexpr uint32_t kVcuVideoOutDelay = 0x91644;
constexpr uint32_t kAudioTxCodecType = 0x9168c;
constexpr uint32_t kSecondAudioOutputDisable = 0x916a4;
constexpr uint32_t kVideoOutputSelection = 0x91824;
constexpr uint32_t kAes67Enable = 0x91b04;
constexpr uint32_t kAes67ChannelMask = 0x91b08;
constexpr uint32_t kAes67Word4 = 0x91b10;
constexpr uint32_t kAudioRxParams = 0x91b14;  // four words
constexpr uint32_t kAudioOutputUnmuted = 0x91b0c;
constexpr uint32_t kAudioModeFirst = 0x91b30;
constexpr uint32_t kAudioOutputMuted = 0x91b90;
constexpr uint32_t kAes67ClockSource = 0x91bac;
constexpr uint32_t kVcuRxPayloadTypes = 0x91e30;
constexpr uint32_t kAudioRxSelection = 0x91e88;
constexpr uint32_t kAudioModeSecond = 0x91eb0;
constexpr uint32_t kHdcpRxStatus = 0x91f60;
constexpr uint32_t kHdcpRxVideoStatus = 0x91f64;
constexpr uint32_t kAudioClockRcvChannel = 0x92108;
constexpr uint32_t kAudioRxClockWord = 0x9210c;
constexpr uint32_t kHdcpTxCounters = 0x91740;  // eight words
constexpr uint32_t kAudioOutputVolume = 0x9060c;
constexpr uint32_t kSecondAudioOutputVolume = 0x908a8;

// The FPGA's time-stamp offset: 60 ticks early, as a 32-bit word.
constexpr uint32_t kVideoTimestampOffset = 0xffffffc4;

// Increments of the first three frames of the four-frame cadence; the fourth repeats the second.
// Their sums are exact for the fractional rates (15015 and 6006 over four frames).
struct Increments_t
{
    uint32_t first;
    uint32_t second;
    uint32_t third;
};

Increments_t GetIncrements(VideoFrameRate_e rate)
{
    switch (rate)
    {
        case VIDEO_FRAME_RATE_2398:
            return {3753, 3754, 3754};
        case VIDEO_FRAME_RATE_24:
            return {3750, 3750, 3750};
        case VIDEO_FRAME_RATE_25:
            return {3600, 3600, 3600};
        case VIDEO_FRAME_RATE_2997:
            return {3003, 3003, 3003};
        case VIDEO_FRAME_RATE_30:
            return {3000, 3000, 3000};
        case VIDEO_FRAME_RATE_50:
            return {1800, 1800, 1800};
        case VIDEO_FRAME_RATE_5994:
            return {1501, 1502, 1501};
        case VIDEO_FRAME_RATE_100:
            return {900, 900, 900};
        case VIDEO_FRAME_RATE_120:
            return {750, 750, 750};
        case VIDEO_FRAME_RATE_60:
        default:
            return {1500, 1500, 1500};
    }
}

// Guards the read-modify-writes of registers that several objects of the class share (the
// audio and codec services build objects of their own on the one window).
QW::CMutex& SharedRegisterLock()
{
    static QW::CMutex lock;
    return lock;
}
}  // namespace

// The registers of one side of the HDCP-over-IP cipher.
struct IpmxFpgaHal::HdcpSide_t
{
    // Both copies of the video value, then of the audio value.
    uint32_t videoValue;
    uint32_t videoValue2;
    uint32_t audioValue;
    uint32_t audioValue2;
    uint32_t lc128;
    uint32_t enableMask;
    uint32_t enableStrobe;
    uint32_t keyStrobe;
    uint32_t keyAddress;
    uint32_t keyData;
};

const IpmxFpgaHal::HdcpSide_t& IpmxFpgaHal::TxSide()
{
    static const HdcpSide_t side{0x91708, 0x91778, 0x91770, 0x91780, 0x91710,
                                 0x91700, 0x91704, 0x91720, 0x91724, 0x91730};
    return side;
}

const IpmxFpgaHal::HdcpSide_t& IpmxFpgaHal::RxSide()
{
    static const HdcpSide_t side{0x91f08, 0x91f78, 0x91f70, 0x91f80, 0x91f10,
                                 0x91f00, 0x91f04, 0x91f20, 0x91f24, 0x91f30};
    return side;
}

IpmxFpgaHal::IpmxFpgaHal(IMemAdapter& mem)
    : m_Log(log4cpp::Category::getInstance("korvalen.ipmxfpgahal")), m_Mem(mem)
{
}

void IpmxFpgaHal::Strobe010(uint32_t offset)
{
    // These mailboxes see a 0 before their load strobe.
    m_Mem.Write(offset, 0);
    RegisterSequence::Strobe(m_Mem, offset);
}

uint32_t IpmxFpgaHal::GetVcuEncoderStatus(EncoderStatus_t& status) const
{
    status.inputRate = 0;
    status.outputRate = m_Mem.Read(kVcuEncoderRate) << 6;
    return status.outputRate;
}

void IpmxFpgaHal::SetPixelsPerline(uint32_t pixels)
{
    m_Mem.Write(kPixelsPerLine, pixels);
}

void IpmxFpgaHal::SetAudioIpmxOutput(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
    // The parameters are taken while the control word is 1: keep the five inside it.
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(kAudioTxControl, 1);
    const uint32_t values[] = {a1, a2, a3, a4, a5};
    for (uint32_t i = 0; i < 5; ++i)
    {
        m_Mem.Write(kAudioTxParams + 4 * i, values[i]);
    }
    m_Mem.Write(kAudioTxControl, 0);
}

void IpmxFpgaHal::SetAudioIpmxInput(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5)
{
    QW::CMutex::Guard guard(m_Mutex);
    const uint32_t values[] = {a1, a2, a3, a4};
    for (uint32_t i = 0; i < 4; ++i)
    {
        m_Mem.Write(kAudioRxParams + 4 * i, values[i]);
    }
    m_Mem.Write(kAudioRxClockWord, a5);
}

void IpmxFpgaHal::SetAudioIpmxInputAes67(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
                                         uint32_t a6, uint32_t a7, uint32_t a8)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(kAes67Enable, a1);
    m_Mem.Write(kAes67ClockSource, a2);
    m_Mem.Write(kAes67ChannelMask, a3);
    m_Mem.Write(kAes67Word4, a4);
    const uint32_t values[] = {a5, a6, a7, a8};
    for (uint32_t i = 0; i < 4; ++i)
    {
        m_Mem.Write(kAudioRxParams + 4 * i, values[i]);
    }
}

void IpmxFpgaHal::SetAudioIpmxInputAes67ClockSource(uint32_t value)
{
    m_Mem.Write(kAes67ClockSource, value);
}

void IpmxFpgaHal::SetAudioIpmxInputAes67Enable(uint32_t value)
{
    m_Mem.Write(kAes67Enable, value);
}

void IpmxFpgaHal::SetAudioIpmxOutputVolume(uint8_t volume)
{
    m_Mem.Write(kAudioOutputVolume, volume);
    m_Mem.Write(kSecondAudioOutputVolume, volume);
}

void IpmxFpgaHal::SetAudioIpmxOutputCodecType(uint32_t value)
{
    m_Mem.Write(kAudioTxCodecType, value);
}

void IpmxFpgaHal::SetAudioIpmxInputSeletion(uint32_t value)
{
    m_Mem.Write(kAudioRxSelection, value);
}

void IpmxFpgaHal::SetAudioClockRcvChannel(uint32_t channel)
{
    m_Mem.Write(kAudioClockRcvChannel, channel);
}

void IpmxFpgaHal::SetVideoOutputSelection(uint32_t value)
{
    m_Mem.Write(kVideoOutputSelection, value);
}

void IpmxFpgaHal::SetVideoInputSelection(uint32_t which, uint32_t value)
{
    m_Mem.Write(which != 0 ? kVideoInputSelection2 : kVideoInputSelection, value);
}

void IpmxFpgaHal::WriteRtcpCpuData(uint32_t channel, QW::CSlice<uint32_t> words)
{
    QW::CMutex::Guard guard(m_Mutex);
    for (uint32_t i = 0; i < words.Length(); ++i)
    {
        m_Mem.Write(RTCP_TX_CHANNEL, channel);
        m_Mem.Write(RTCP_TX_INDEX, i);
        m_Mem.Write(RTCP_TX_DATA, words[i]);
        Strobe010(RTCP_TX_STROBE);
    }
}

void IpmxFpgaHal::ReadRtcpCpuData(uint32_t channel, QW::CSlice<uint32_t>& words)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(RTCP_RX_CHANNEL, channel);
    for (uint32_t i = 0; i < words.Length(); ++i)
    {
        m_Mem.Write(RTCP_RX_INDEX, i);
        words[i] = m_Mem.Read(RTCP_RX_DATA);
    }
}

void IpmxFpgaHal::WriteRtcpCpuLength(uint32_t channel, uint32_t length)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(RTCP_TX_CHANNEL, channel);
    m_Mem.Write(RTCP_TX_LENGTH, length);
    Strobe010(RTCP_TX_LENGTH_STROBE);
}

void IpmxFpgaHal::WriteParamWords(uint32_t base, const IpmxCommon::VideoTimingInfo_t& timing)
{
    QW::CMutex::Guard guard(m_Mutex);
    RegisterSequence::WriteTimingWords(m_Mem, base, timing);
}

void IpmxFpgaHal::SetJpegVideoParamRegister(const IpmxCommon::VideoTimingInfo_t& timing)
{
    WriteParamWords(JPEGXS_VIDEO_PARAM_BASE, timing);
}

void IpmxFpgaHal::SetVcuVideoParamRegister(const IpmxCommon::VideoTimingInfo_t& timing)
{
    WriteParamWords(VCU_VIDEO_PARAM_BASE, timing);
}

void IpmxFpgaHal::SetVcuVideoOutDelay(uint32_t ticks)
{
    m_Mem.Write(kVcuVideoOutDelay, ticks);
}

void IpmxFpgaHal::SetVcuTxRtpPayloadType(RtpPayloadType_e type)
{
    m_Log.debug("set vcu encode rtp payload type 0x%02x", uint32_t(type));
    m_Mem.Write(kVcuTxPayloadType, type);
}

void IpmxFpgaHal::SetVcuRxRtpPayloadType(uint32_t types)
{
    m_Log.debug("set vcu decode rtp payload type 0x%02x", types);
    m_Mem.Write(kVcuRxPayloadTypes, types);
}

IpmxFpgaHal::HdcpRxStatus_t IpmxFpgaHal::GetHdcpRxStatus(uint8_t audio)
{
    QW::CMutex::Guard guard(m_Mutex);
    const uint32_t status = m_Mem.Read(kHdcpRxStatus);
    if (audio != 0)
    {
        return {uint8_t(status >> 2 & 1), uint8_t(status >> 3 & 1), 0, 0, 1, 1};
    }
    const uint32_t video = m_Mem.Read(kHdcpRxVideoStatus);
    return {uint8_t(status & 1), uint8_t(status >> 1 & 1), 0, 0, uint8_t(video & 1), 1};
}

void IpmxFpgaHal::WriteHdrCpuData(const QW::CSlice<uint32_t>& words)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(HDR_TX_CONTROL, 0);
    for (uint32_t i = 0; i < words.Length(); ++i)
    {
        m_Mem.Write(HDR_TX_INDEX, i);
        m_Mem.Write(HDR_TX_DATA, words[i]);
        RegisterSequence::Strobe(m_Mem, HDR_TX_STROBE);
    }
}

void IpmxFpgaHal::ReadHdrCpuData(QW::CSlice<uint32_t>& words)
{
    QW::CMutex::Guard guard(m_Mutex);
    for (uint32_t i = 0; i < words.Length(); ++i)
    {
        m_Mem.Write(HDR_RX_INDEX, i + HDR_RX_FIRST_INDEX);
        words[i] = m_Mem.Read(HDR_RX_DATA);
    }
}

void IpmxFpgaHal::SetAudioOutputMute(bool mute)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(kAudioOutputMuted, mute ? 1 : 0);
    m_Mem.Write(kAudioOutputUnmuted, mute ? 0 : 1);
}

void IpmxFpgaHal::WriteSharedBit(uint32_t offset, uint32_t bit, bool set)
{
    QW::CMutex::Guard guard(SharedRegisterLock());
    RegisterSequence::WriteBit(m_Mem, offset, bit, set);
}

void IpmxFpgaHal::SetSecondAudioOutputMute(bool mute)
{
    WriteSharedBit(SECOND_AUDIO_OUTPUT_MUTE, 0, mute);
}

void IpmxFpgaHal::SetSecondAudioOutputEnable(bool enable)
{
    m_Mem.Write(kSecondAudioOutputDisable, enable ? 0 : 1);
}

void IpmxFpgaHal::SetVideoOutputEnable(uint32_t output, bool enable)
{
    WriteSharedBit(VIDEO_OUTPUT_ENABLE, output % 32, enable);
}

void IpmxFpgaHal::SetSt2110AudioOutputEnable(bool enable)
{
    m_Mem.Write(kSt2110AudioOutputDisable, enable ? 0 : 1);
}

uint32_t IpmxFpgaHal::GetAudioMode(uint8_t second)
{
    return m_Mem.Read(second != 0 ? kAudioModeSecond : kAudioModeFirst) == 0 ? 3 : 2;
}

uint32_t IpmxFpgaHal::GetRtcpVideoClock()
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(RTCP_RX_STATUS_CHANNEL, 0);
    if (m_Mem.Read(RTCP_RX_VALID) != 1)
    {
        return 0;
    }
    return m_Mem.Read(RTCP_RX_VIDEO_CLOCK) >> 2;
}

bool IpmxFpgaHal::IsRtcpRcvValid(uint32_t channel)
{
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(RTCP_RX_STATUS_CHANNEL, channel);
    return m_Mem.Read(RTCP_RX_VALID) == 1;
}

uint32_t IpmxFpgaHal::GetVideoTxClock()
{
    return m_Mem.Read(kVideoTxClock) << 2;
}

uint32_t IpmxFpgaHal::GetAudioTxSampleRate()
{
    return m_Mem.Read(kAudioTxSampleRate);
}

void IpmxFpgaHal::SetRtcpTxOverRide(bool overRide)
{
    m_Mem.Write(RTCP_TX_OVERRIDE, overRide ? 255 : 0);
}

void IpmxFpgaHal::SetVideoTimestampIpmxOutput(VideoFrameRate_e rate)
{
    const Increments_t increments = GetIncrements(rate);
    QW::CMutex::Guard guard(m_Mutex);
    m_Mem.Write(VIDEO_TIMESTAMP_OFFSET, kVideoTimestampOffset);
    m_Mem.Write(VIDEO_TIMESTAMP_INCREMENT, increments.first);
    m_Mem.Write(VIDEO_TIMESTAMP_INCREMENT + 4, increments.second);
    m_Mem.Write(VIDEO_TIMESTAMP_INCREMENT + 8, increments.third);
    m_Mem.Write(VIDEO_TIMESTAMP_INCREMENT + 12, increments.second);
}

void IpmxFpgaHal::WriteByteWords(const QW::CSlice<unsigned char>& bytes,
                                 std::initializer_list<uint32_t> bases)
{
    for (uint32_t k = 0; 4 * k + 4 <= bytes.Length(); ++k)
    {
        const unsigned char* b = bytes.Data() + 4 * k;
        const uint32_t word = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
        for (uint32_t base : bases)
        {
            m_Mem.Write(base + 4 * k, word);
        }
    }
}

void IpmxFpgaHal::WriteKeys(const HdcpSide_t& side, const std::vector<QW::CSlice<uint8_t>>& keys,
                            uint8_t number)
{
    QW::CMutex::Guard guard(m_Mutex);
    for (uint32_t i = 0; i < keys.size(); ++i)
    {
        m_Mem.Write(side.keyAddress, uint32_t(number) << 4 | i);
        WriteByteWords(keys[i], {side.keyData});
        Strobe010(side.keyStrobe);
    }
}

void IpmxFpgaHal::SetTxHdcpKey(const std::vector<QW::CSlice<uint8_t>>& keys, uint8_t number)
{
    WriteKeys(TxSide(), keys, number);
}

void IpmxFpgaHal::SetRxHdcpKey(const std::vector<QW::CSlice<uint8_t>>& keys, uint8_t number)
{
    WriteKeys(RxSide(), keys, number);
}

void IpmxFpgaHal::WriteHdcpConfig(const HdcpSide_t& side, const HdcpConfig_t& config)
{
    // Later writes win where the areas overlap, so the order of the steps is kept.
    WriteByteWords(config.videoValue, {side.videoValue, side.videoValue2});
    WriteByteWords(config.audioValue, {side.audioValue, side.audioValue2});
    WriteByteWords(config.lc128, {side.lc128});
    WriteKeys(side, config.videoKeys, 0);
    WriteKeys(side, config.videoKeys, 2);
    WriteKeys(side, config.audioKeys, 1);
    WriteKeys(side, config.audioKeys, 3);
    m_Mem.Write(side.enableMask, config.enableMask);
    Strobe010(side.enableStrobe);
}

void IpmxFpgaHal::SetHdcpTx(const HdcpConfig_t& config)
{
    // The video and audio key exchanges run on their own threads: one whole load at a time.
    QW::CMutex::Guard guard(m_Mutex);
    WriteHdcpConfig(TxSide(), config);
    const uint32_t counters[] = {config.counter1, config.counter2, config.counter1, config.counter2,
                                 config.counter3, config.counter4, config.counter3, config.counter4};
    for (uint32_t i = 0; i < 8; ++i)
    {
        m_Mem.Write(kHdcpTxCounters + 4 * i, counters[i]);
    }
}

void IpmxFpgaHal::SetHdcpRx(const HdcpConfig_t& config)
{
    QW::CMutex::Guard guard(m_Mutex);
    WriteHdcpConfig(RxSide(), config);
}
