#pragma once

#include "FormatTypes.h"
#include "IMemAdapter.h"
#include "IpmxCommon.h"

#include "CMutex.h"
#include "CSlice.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace log4cpp
{
class Category;
}

// RTP payload type of the VCU (H.264/HEVC) streams: 96 H.264, 97 HEVC, 98 and 99 the same in
// encode mode 1.
enum RtpPayloadType_e : uint32_t
{
    RTP_PAYLOAD_TYPE_H264 = 96,
    RTP_PAYLOAD_TYPE_HEVC = 97,
    RTP_PAYLOAD_TYPE_H264_MODE1 = 98,
    RTP_PAYLOAD_TYPE_HEVC_MODE1 = 99,
};

// The media side of the FPGA's IP streaming: video timing of the JPEG XS and VCU paths, RTP
// payload types and video time-stamp increments, IP audio transmit and receive (with AES67), the
// RTCP and HDR packet buffers, the HDCP-over-IP cipher of both sides, and mutes, enables and
// measured values.
//
// The mailboxes (packet buffers, HDCP keys) and the select-then-read sequences run whole under the
// object's lock. Several objects of this class share one window, so the read-modify-writes of
// registers that more than one of them touches take a lock common to the class instead. Neither
// lock is held while the other is taken; the window's own lock is always the innermost.
//
// Key material passing through the HDCP operations is written to the FPGA only: never logged,
// never kept.
class IpmxFpgaHal
{
public:
    struct EncoderStatus_t
    {
        uint32_t inputRate = 0;
        uint32_t outputRate = 0;
    };

    // The cipher setup of one side. Byte strings and key slices go to the FPGA as big-endian
    // words; a trailing part shorter than four bytes is not written.
    struct HdcpConfig_t
    {
        // Bits 0 and 2 enable the video stream, bits 1 and 3 the audio stream.
        uint32_t enableMask = 0;
        QW::CSlice<unsigned char> videoValue;              // handed over with the video stream's key
        QW::CSlice<unsigned char> audioValue;              // the same for the audio stream
        QW::CSlice<unsigned char> lc128;                   // the HDCP 2.x global constant
        std::vector<QW::CSlice<unsigned char>> videoKeys;  // key-schedule buffers
        std::vector<QW::CSlice<unsigned char>> audioKeys;
        // Transmit side only.
        uint32_t counter1 = 0;
        uint32_t counter2 = 0;
        uint32_t counter3 = 0;
        uint32_t counter4 = 0;
    };

    // Bytes 0 and 1 the stream's cipher status bits, 2 and 3 left 0 for the receiver to fill (input
    // lock of video and audio), 4 a further status bit (video) or 1 (audio), 5 always 1.
    using HdcpRxStatus_t = std::array<uint8_t, 6>;

    static constexpr uint32_t JPEGXS_VIDEO_PARAM_BASE = 0x91a50;
    static constexpr uint32_t VCU_VIDEO_PARAM_BASE = 0x91e50;
    static constexpr uint32_t VIDEO_TIMESTAMP_OFFSET = 0x910ac;
    static constexpr uint32_t VIDEO_TIMESTAMP_INCREMENT = 0x910b0;  // four words
    static constexpr uint32_t VIDEO_OUTPUT_ENABLE = 0x9a144;
    static constexpr uint32_t SECOND_AUDIO_OUTPUT_MUTE = 0x908ac;
    // RTCP transmit and receive buffers.
    static constexpr uint32_t RTCP_TX_STROBE = 0x91260;
    static constexpr uint32_t RTCP_TX_INDEX = 0x91264;
    static constexpr uint32_t RTCP_TX_DATA = 0x91268;
    static constexpr uint32_t RTCP_TX_CHANNEL = 0x91270;
    static constexpr uint32_t RTCP_TX_OVERRIDE = 0x91278;
    static constexpr uint32_t RTCP_TX_LENGTH_STROBE = 0x91280;
    static constexpr uint32_t RTCP_TX_LENGTH = 0x91284;
    static constexpr uint32_t RTCP_RX_STATUS_CHANNEL = 0x920d4;
    static constexpr uint32_t RTCP_RX_VIDEO_CLOCK = 0x920f4;
    static constexpr uint32_t RTCP_RX_VALID = 0x920f8;
    static constexpr uint32_t RTCP_RX_CHANNEL = 0x92120;
    static constexpr uint32_t RTCP_RX_INDEX = 0x92124;
    static constexpr uint32_t RTCP_RX_DATA = 0x92128;
    // HDR metadata packets.
    static constexpr uint32_t HDR_TX_CONTROL = 0x91500;
    static constexpr uint32_t HDR_TX_STROBE = 0x91510;
    static constexpr uint32_t HDR_TX_INDEX = 0x91514;
    static constexpr uint32_t HDR_TX_DATA = 0x91518;
    static constexpr uint32_t HDR_RX_INDEX = 0x91d10;
    static constexpr uint32_t HDR_RX_DATA = 0x91d14;
    // HDR words of a received packet start at this index of the buffer.
    static constexpr uint32_t HDR_RX_FIRST_INDEX = 3;

    explicit IpmxFpgaHal(IMemAdapter& mem);
    IpmxFpgaHal(const IpmxFpgaHal&) = delete;
    IpmxFpgaHal& operator=(const IpmxFpgaHal&) = delete;

    // Input rate 0, output rate measured; returns the output rate.
    uint32_t GetVcuEncoderStatus(EncoderStatus_t& status) const;
    void SetPixelsPerline(uint32_t pixels);

    void SetAudioIpmxOutput(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5);
    void SetAudioIpmxInput(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5);
    void SetAudioIpmxInputAes67(uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5, uint32_t a6,
                                uint32_t a7, uint32_t a8);
    void SetAudioIpmxInputAes67ClockSource(uint32_t value);
    void SetAudioIpmxInputAes67Enable(uint32_t value);
    void SetAudioIpmxOutputVolume(uint8_t volume);
    void SetAudioIpmxOutputCodecType(uint32_t value);
    void SetAudioIpmxInputSeletion(uint32_t value);
    void SetAudioClockRcvChannel(uint32_t channel);
    void SetVideoOutputSelection(uint32_t value);
    // `which` non-zero selects the second input register.
    void SetVideoInputSelection(uint32_t which, uint32_t value);

    // One packet word by word into the channel's transmit buffer.
    void WriteRtcpCpuData(uint32_t channel, QW::CSlice<uint32_t> words);
    // As many words as the slice holds from the channel's receive buffer.
    void ReadRtcpCpuData(uint32_t channel, QW::CSlice<uint32_t>& words);
    void WriteRtcpCpuLength(uint32_t channel, uint32_t length);

    // The record in the ten-word packing of the video timing blocks.
    void SetJpegVideoParamRegister(const IpmxCommon::VideoTimingInfo_t& timing);
    void SetVcuVideoParamRegister(const IpmxCommon::VideoTimingInfo_t& timing);
    void SetVcuVideoOutDelay(uint32_t ticks);
    void SetVcuTxRtpPayloadType(RtpPayloadType_e type);
    // One payload type a byte.
    void SetVcuRxRtpPayloadType(uint32_t types);

    // `audio` non-zero: the audio stream's status, else the video stream's.
    HdcpRxStatus_t GetHdcpRxStatus(uint8_t audio);

    void WriteHdrCpuData(const QW::CSlice<uint32_t>& words);
    void ReadHdrCpuData(QW::CSlice<uint32_t>& words);

    void SetAudioOutputMute(bool mute);
    void SetSecondAudioOutputMute(bool mute);
    void SetSecondAudioOutputEnable(bool enable);
    // Bit `output` modulo 32 of the video output enables.
    void SetVideoOutputEnable(uint32_t output, bool enable);
    void SetSt2110AudioOutputEnable(bool enable);
    // 3 when the group's audio mode register reads 0, else 2.
    uint32_t GetAudioMode(uint8_t second);

    // The RTCP video clock of receive channel 0; 0 while that channel has no valid RTCP.
    uint32_t GetRtcpVideoClock();
    bool IsRtcpRcvValid(uint32_t channel);
    uint32_t GetVideoTxClock();
    uint32_t GetAudioTxSampleRate();
    void SetRtcpTxOverRide(bool overRide);
    // The 90 kHz increments of four frames; a rate outside 1 to 10 gets those of 60 Hz.
    void SetVideoTimestampIpmxOutput(VideoFrameRate_e rate);

    void SetTxHdcpKey(const std::vector<QW::CSlice<uint8_t>>& keys, uint8_t number);
    void SetHdcpTx(const HdcpConfig_t& config);
    void SetRxHdcpKey(const std::vector<QW::CSlice<uint8_t>>& keys, uint8_t number);
    void SetHdcpRx(const HdcpConfig_t& config);

private:
    struct HdcpSide_t;
    static const HdcpSide_t& TxSide();
    static const HdcpSide_t& RxSide();

    void WriteParamWords(uint32_t base, const IpmxCommon::VideoTimingInfo_t& timing);
    // Writes bit `bit` of a register under the class-wide lock.
    void WriteSharedBit(uint32_t offset, uint32_t bit, bool set);
    void Strobe010(uint32_t offset);
    // Whole big-endian word k of `bytes` to base + 4k of each base in turn.
    void WriteByteWords(const QW::CSlice<unsigned char>& bytes, std::initializer_list<uint32_t> bases);
    void WriteKeys(const HdcpSide_t& side, const std::vector<QW::CSlice<uint8_t>>& keys, uint8_t number);
    void WriteHdcpConfig(const HdcpSide_t& side, const HdcpConfig_t& config);

    log4cpp::Category& m_Log;
    IMemAdapter& m_Mem;
    // Keeps each mailbox and select-then-read sequence of this object whole.
    QW::CMutex m_Mutex;
};
