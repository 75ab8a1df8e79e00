#pragma once

// The shared vocabulary of video, audio and unit-wide values. Every value is stored in the data
// model as its decimal number and used as a key of the translation tables, so the numbers are
// fixed; the enumerations are unscoped with a fixed underlying type, which lets any stored number
// be carried (a value outside a list is not an error: each translation gives its default for it).
// The few enumerator names below are for readability only; code may use the numbers.

#include "Str.h"

#include <cstdint>
#include <string>
#include <type_traits>

// ---------------------------------------------------------------------------------------------
// Unit-wide values

// Decoder (receiver) or encoder (sender); 0, 3 and every larger value are not valid.
enum UnitMode_e : uint32_t
{
    UNIT_MODE_NONE = 0,
    UNIT_MODE_DECODER = 1,
    UNIT_MODE_ENCODER = 2,
    UNIT_MODE_INVALID = 3,
};

// Network port: 1 "eth0", 2 "eth1", 3 "eth2"; 0 and 4 are invalid. The FPGA port is value - 1.
enum NetworkConnector_e : uint32_t
{
    NETWORK_CONNECTOR_NONE = 0,
    NETWORK_CONNECTOR_ETH0 = 1,
    NETWORK_CONNECTOR_ETH1 = 2,
    NETWORK_CONNECTOR_ETH2 = 3,
    NETWORK_CONNECTOR_INVALID = 4,
};

// Video memory QoS: 1 below 3840 pixels wide, 2 encoder at 3840 and wider, 3 decoder at 3840 and
// wider. Passed through unchanged to the QoS script.
enum QosMode_e : uint32_t
{
    QOS_MODE_NORMAL = 1,
    QOS_MODE_ENCODE_UHD = 2,
    QOS_MODE_DECODE_UHD = 3,
};

// 1 enabled; every other value counts as disabled (2 is the value written for off).
enum Enable_e : uint32_t
{
    ENABLE_ON = 1,
    ENABLE_OFF = 2,
};

// A status number: 1 ok, any other value a failure.
enum Status_e : uint32_t
{
    STATUS_OK = 1,
};

// A lock or connection state: 1 locked (signal present, connected), 2 not locked; 0 no value
// yet (a channel that is off).
enum Lock_e : uint32_t
{
    LOCK_NONE = 0,
    LOCK_LOCKED = 1,
    LOCK_UNLOCKED = 2,
};

// ---------------------------------------------------------------------------------------------
// Serial line (the RS-232 port): the values the data model holds; the UART's register codes
// are the hardware layer's translation of them.

// Baud rate: 1 1200, 2 2400, 3 4800, 4 9600, 5 19200, 6 38400, 7 57600, 8 115200, 9 230400,
// 10 460800, 11 921600.
enum SerialSpeed_e : uint32_t
{
    SERIAL_SPEED_115200 = 8,
    SERIAL_SPEED_921600 = 11,
};

// Data bits: 1 eight, 2 seven, 3 six, 4 five.
enum SerialDataBits_e : uint32_t
{
    SERIAL_DATA_BITS_8 = 1,
};

// Stop bits: 1 one, 2 two.
enum SerialStopBits_e : uint32_t
{
    SERIAL_STOP_BITS_1 = 1,
    SERIAL_STOP_BITS_2 = 2,
};

// Parity: 1 none, 2 odd, 3 even, 4 mark, 5 space.
enum SerialParity_e : uint32_t
{
    SERIAL_PARITY_NONE = 1,
};

// Flow control: 1 none, 2 hardware (RTS/CTS), 3 software (XON/XOFF).
enum SerialFlowControl_e : uint32_t
{
    SERIAL_FLOW_CONTROL_NONE = 1,
    SERIAL_FLOW_CONTROL_HARDWARE = 2,
    SERIAL_FLOW_CONTROL_SOFTWARE = 3,
};

// ---------------------------------------------------------------------------------------------
// Video

// Video format number 0 to 68, 0 none. Width, height, rate and scan of each value are the rows of
// the IPMX format table; 60 is 3840 x 2160 progressive at 60 Hz.
enum DisplayType_e : uint32_t
{
    DISPLAY_TYPE_NONE = 0,
    DISPLAY_TYPE_1920x1080P_6000 = 42,
    DISPLAY_TYPE_3840x2160P_6000 = 60,
    DISPLAY_TYPE_MAX = 68,
};

// Raster timing family of a display type.
enum VideoTimingStandard_e : uint32_t
{
    VIDEO_TIMING_STD_INTERLACED = 0,  // the interlaced formats' own timing
    VIDEO_TIMING_STD_CTA861 = 1,      // the only standard with a VIC; manual formats use it
    VIDEO_TIMING_STD_CVT = 2,
    VIDEO_TIMING_STD_CVT_RB = 3,
    VIDEO_TIMING_STD_CVT_RB2 = 4,
    VIDEO_TIMING_STD_DMT = 5,
};

// 1 23.98, 2 24, 3 25, 4 29.97, 5 30, 6 50, 7 59.94, 8 60, 9 100, 10 120; 0 and 11 none.
enum VideoFrameRate_e : uint32_t
{
    VIDEO_FRAME_RATE_NONE = 0,
    VIDEO_FRAME_RATE_2398 = 1,
    VIDEO_FRAME_RATE_24 = 2,
    VIDEO_FRAME_RATE_25 = 3,
    VIDEO_FRAME_RATE_2997 = 4,
    VIDEO_FRAME_RATE_30 = 5,
    VIDEO_FRAME_RATE_50 = 6,
    VIDEO_FRAME_RATE_5994 = 7,
    VIDEO_FRAME_RATE_60 = 8,
    VIDEO_FRAME_RATE_100 = 9,
    VIDEO_FRAME_RATE_120 = 10,
    VIDEO_FRAME_RATE_NONE_11 = 11,
};

enum VideoScanType_e : uint32_t
{
    VIDEO_SCAN_TYPE_NONE = 0,
    VIDEO_SCAN_TYPE_INTERLACED = 1,
    VIDEO_SCAN_TYPE_PROGRESSIVE = 2,
};

// Manual resolution of encoders and decoders: 1 1280 x 720, 2 1920 x 1080, any other 3840 x 2160.
enum VideoResolution_e : uint32_t
{
    VIDEO_RESOLUTION_720 = 1,
    VIDEO_RESOLUTION_1080 = 2,
    VIDEO_RESOLUTION_2160 = 3,
};

// 0 none, 1 RGB (4:4:4), 2 YCbCr 4:2:0, 3 YCbCr 4:2:2, 4 YCbCr 4:4:4.
enum VideoChromaFormat_e : uint32_t
{
    VIDEO_CHROMA_NONE = 0,
    VIDEO_CHROMA_RGB = 1,
    VIDEO_CHROMA_YCBCR420 = 2,
    VIDEO_CHROMA_YCBCR422 = 3,
    VIDEO_CHROMA_YCBCR444 = 4,
};

// 0 none, 1 8 bits, 2 10 bits, 3 12 bits per component.
enum VideoColorDepth_e : uint32_t
{
    VIDEO_COLOR_DEPTH_NONE = 0,
    VIDEO_COLOR_DEPTH_8 = 1,
    VIDEO_COLOR_DEPTH_10 = 2,
    VIDEO_COLOR_DEPTH_12 = 3,
};

// Colorimetry as the HDMI AVI InfoFrame signals it: 0 no InfoFrame (not known), 1 no data,
// 2 SMPTE 170M, 3 BT.709, 4 xvYCC601, 5 to 10 the extended codes EC 1 to 6 (value = EC + 4),
// 11 to 13 the additional extension codes ACE 0 to 2 (value = ACE + 11).
enum Colorimetry_e : uint32_t
{
    COLORIMETRY_NONE = 0,
    COLORIMETRY_NO_DATA = 1,
    COLORIMETRY_SMPTE170M = 2,
    COLORIMETRY_BT709 = 3,
    COLORIMETRY_XVYCC601 = 4,
    COLORIMETRY_XVYCC709 = 5,
    COLORIMETRY_SYCC601 = 6,
    COLORIMETRY_OPYCC601 = 7,
    COLORIMETRY_OPRGB = 8,
    COLORIMETRY_BT2020_CYCC = 9,
    COLORIMETRY_BT2020 = 10,
    COLORIMETRY_ACE0 = 11,
    COLORIMETRY_ACE1 = 12,
    COLORIMETRY_ACE2 = 13,
};

// Colorimetry as the IPMX media-info block names it: 1 BT601, 2 BT709, 3 BT2020, 4 BT2100,
// 5 ST2065-1, 6 ST2065-3, 7 UNSPECIFIED, 8 XYZ, 9 ALPHA.
enum SmpteVideoColorimetry_e : uint32_t
{
    SMPTE_COLORIMETRY_BT601 = 1,
    SMPTE_COLORIMETRY_BT709 = 2,
    SMPTE_COLORIMETRY_BT2020 = 3,
    SMPTE_COLORIMETRY_BT2100 = 4,
    SMPTE_COLORIMETRY_ST2065_1 = 5,
    SMPTE_COLORIMETRY_ST2065_3 = 6,
    SMPTE_COLORIMETRY_UNSPECIFIED = 7,
    SMPTE_COLORIMETRY_XYZ = 8,
    SMPTE_COLORIMETRY_ALPHA = 9,
};

// Kind of the active video input: 0 none, 1 HDMI, 2 USB-C, 3 IP, 4 the generator inputs.
enum InputType_e : uint32_t
{
    INPUT_TYPE_NONE = 0,
    INPUT_TYPE_HDMI = 1,
    INPUT_TYPE_USBC = 2,
    INPUT_TYPE_IP = 3,
    INPUT_TYPE_GENERATOR = 4,
};

// IP receive group that feeds the output when the input type is IP.
enum InputIpGroup_e : uint32_t
{
    INPUT_IP_GROUP_NONE = 0,
    INPUT_IP_GROUP_JPEGXS = 1,
    INPUT_IP_GROUP_AVCHEVC = 2,
};

// Key of an AV group; its data-model instance and its InputIpGroup_e are the value plus 1.
enum AVGroup_e : uint32_t
{
    AV_GROUP_JPEGXS = 0,
    AV_GROUP_AVCHEVC = 1,
};

// 1 H.264, 2 HEVC, 3 and 4 the two JPEG XS variants.
enum VideoCodec_e : uint32_t
{
    VIDEO_CODEC_H264 = 1,
    VIDEO_CODEC_HEVC = 2,
    VIDEO_CODEC_JPEGXS = 3,
    VIDEO_CODEC_JPEGXS_ALT = 4,
};

// 1 follow the input's chroma format and depth, 2 use the configured ones.
enum VideoColorMode_e : uint32_t
{
    VIDEO_COLOR_MODE_FOLLOW = 1,
    VIDEO_COLOR_MODE_MANUAL = 2,
};

// 1 automatic (native format and timing), 2 manual (configured format, timing standard 1).
enum ModeAutoManual_e : uint32_t
{
    MODE_AUTO = 1,
    MODE_MANUAL = 2,
};

// H.264/HEVC profile choice: 1 automatic, 2 the one other value the encoder accepts.
enum VideoProfileMode_e : uint32_t
{
    VIDEO_PROFILE_MODE_AUTO = 1,
    VIDEO_PROFILE_MODE_MANUAL = 2,
};

// 1 to 3 bits per pixel from the pixel-rate bands, 4 fixed Mbit/s, 5 automatic (H.264/HEVC),
// 6 bits per pixel given as a VideoBpp_e.
enum VideoBitrateMode_e : uint32_t
{
    VIDEO_BITRATE_MODE_BAND1 = 1,
    VIDEO_BITRATE_MODE_BAND2 = 2,
    VIDEO_BITRATE_MODE_BAND3 = 3,
    VIDEO_BITRATE_MODE_FIXED = 4,
    VIDEO_BITRATE_MODE_AUTO = 5,
    VIDEO_BITRATE_MODE_BPP = 6,
};

// JPEG XS bits per pixel, 1 to 16 = 0.5, 0.8, 1.0, 1.2, 1.5, 1.7, 2.0, 2.5, 3.0, 3.5, 4.0, 6.0,
// 8.0, 10.0, 12.0, 16.0; any other value stands for 1.0.
enum VideoBpp_e : uint32_t
{
    VIDEO_BPP_NONE = 0,
    VIDEO_BPP_MAX = 16,
};

// The HDCP capability an input advertises to sources, 1 to 4 (an HDMI input starts with 1).
enum HdcpRxCapability_e : uint32_t
{
    HDCP_RX_CAPABILITY_1 = 1,
    HDCP_RX_CAPABILITY_2 = 2,
    HDCP_RX_CAPABILITY_3 = 3,
    HDCP_RX_CAPABILITY_4 = 4,
};

// Kind of output of a media flow; 0 is the test output.
enum OutputType_e : uint32_t
{
    OUTPUT_TYPE_TEST = 0,
};

// HDCP state of an input or stream: 1 not encrypted, 2 HDCP 1.x, 5 and 6 the two HDCP 2.x states.
enum Encryption_e : uint32_t
{
    ENCRYPTION_NONE = 1,
    ENCRYPTION_HDCP1X = 2,
    ENCRYPTION_HDCP2X_A = 5,
    ENCRYPTION_HDCP2X_B = 6,
};

// HDCP type selected for an output; the output HDCP policy knows 3, 9, 10 and 11. Their meanings
// belong to the HDCP code.
enum HdcpType_e : uint32_t
{
};

// ---------------------------------------------------------------------------------------------
// Audio

// 1 32000, 2 44100, 3 48000, 4 88200, 5 96000, 6 176400, 7 192000 Hz; 0 none.
enum AudioSampleRate_e : uint32_t
{
    AUDIO_SAMPLE_RATE_NONE = 0,
    AUDIO_SAMPLE_RATE_32000 = 1,
    AUDIO_SAMPLE_RATE_44100 = 2,
    AUDIO_SAMPLE_RATE_48000 = 3,
    AUDIO_SAMPLE_RATE_88200 = 4,
    AUDIO_SAMPLE_RATE_96000 = 5,
    AUDIO_SAMPLE_RATE_176400 = 6,
    AUDIO_SAMPLE_RATE_192000 = 7,
};

// 1 16, 2 20, 3 24 bits per sample.
enum AudioBitDepth_e : uint32_t
{
    AUDIO_BIT_DEPTH_NONE = 0,
    AUDIO_BIT_DEPTH_16 = 1,
    AUDIO_BIT_DEPTH_20 = 2,
    AUDIO_BIT_DEPTH_24 = 3,
};

// 1 125 microseconds, 2 1 millisecond.
enum AudioPacketInterval_e : uint32_t
{
    AUDIO_PACKET_INTERVAL_125US = 1,
    AUDIO_PACKET_INTERVAL_1MS = 2,
};

// The channel count itself; 1 to 8 are valid, any other value counts as 2.
enum AudioChannelNumber_e : uint32_t
{
    AUDIO_CHANNEL_NUMBER_STEREO = 2,
    AUDIO_CHANNEL_NUMBER_MAX = 8,
};

// CTA-861 speaker allocation code (CA) 0 to 31; 0 is stereo.
enum AudioChannelLayout_e : uint32_t
{
    AUDIO_CHANNEL_LAYOUT_STEREO = 0,
    AUDIO_CHANNEL_LAYOUT_MAX = 31,
};

// 2 compressed audio; any other value selects PCM (1).
enum AudioCodecType_e : uint32_t
{
    AUDIO_CODEC_TYPE_PCM = 1,
    AUDIO_CODEC_TYPE_COMPRESSED = 2,
};

// Profile of the compressed audio codec; 0 none. The media-info block carries it minus one.
enum AudioProfile_e : uint32_t
{
    AUDIO_PROFILE_NONE = 0,
};

// HDMI and digital audio transport: 0 and 5 automatic, 1 I2S PCM, 2 I2S multichannel PCM,
// 3 I2S raw HBR, 4 S/PDIF raw.
enum AudioMode_e : uint32_t
{
    AUDIO_MODE_AUTO = 0,
    AUDIO_MODE_PCM = 1,
    AUDIO_MODE_PCM_MULTI = 2,
    AUDIO_MODE_HBR = 3,
    AUDIO_MODE_RAW = 4,
    AUDIO_MODE_AUTO_5 = 5,
};

// Source of an audio path: 1 HDMI embedded, 2 Dante, 3 analogue, 4 IP, 5 a further source
// (FPGA source code 6, the test tone).
enum InputAudioSource_e : uint32_t
{
    INPUT_AUDIO_SOURCE_NONE = 0,
    INPUT_AUDIO_SOURCE_HDMI = 1,
    INPUT_AUDIO_SOURCE_DANTE = 2,
    INPUT_AUDIO_SOURCE_ANALOG = 3,
    INPUT_AUDIO_SOURCE_IP = 4,
    INPUT_AUDIO_SOURCE_TONE = 5,
};

// Kind of audio an input carries: 2 compressed (raw bitstream), 3 PCM, 4 HBR, 5 multichannel
// PCM; 1 means no audio.
enum AudioSourceType_e : uint32_t
{
    AUDIO_SOURCE_TYPE_NONE = 1,
    AUDIO_SOURCE_TYPE_COMPRESSED = 2,
    AUDIO_SOURCE_TYPE_PCM = 3,
    AUDIO_SOURCE_TYPE_HBR = 4,
    AUDIO_SOURCE_TYPE_PCM_MULTI = 5,
};

// ---------------------------------------------------------------------------------------------
// Text forms and the derivations that belong to the enumerations themselves

// The data model's text of a value: its number as a signed decimal integer.
template <class E>
requires std::is_enum_v<E> std::string EnumToText(E value)
{
    return QW::Str::ToStr(static_cast<int32_t>(value));
}

// A value from a change event's text: a leading decimal number, else "true" / "false" in any case
// as 1 / 0, else 0 ("3x" gives 3, "False" 0, "" 0, "abc" 0).
template <class E>
requires std::is_enum_v<E> E EnumFromText(const std::string& text)
{
    int32_t value = 0;
    QW::Str::FromStr(text, value);
    return static_cast<E>(value);
}

// The IP group in use: input type IP with group 1 gives 1, IP with any other group 2, any other
// input type none.
constexpr InputIpGroup_e GetInputIpGroupInUse(InputType_e type, InputIpGroup_e group)
{
    if (type != INPUT_TYPE_IP)
    {
        return INPUT_IP_GROUP_NONE;
    }
    return group == INPUT_IP_GROUP_JPEGXS ? INPUT_IP_GROUP_JPEGXS : INPUT_IP_GROUP_AVCHEVC;
}

// The number of an AV group's data-model instance (".1" for group 0, ".2" for group 1).
constexpr uint32_t GetAVGroupInstance(AVGroup_e group)
{
    return uint32_t(group) + 1;
}

// The IP receive group that matches an AV group.
constexpr InputIpGroup_e GetAVGroupInputIpGroup(AVGroup_e group)
{
    return InputIpGroup_e(uint32_t(group) + 1);
}
