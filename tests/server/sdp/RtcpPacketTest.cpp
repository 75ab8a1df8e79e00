// The media-info packet word by word: what the builder makes of a transmit record, the texts and
// tables both directions use, and what the reader takes from a received word array.

#include "RtcpController.h"
#include "RtcpTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using RtcpTest::FpgaRtcpModel;
// Drives a real RtcpController over a modelled FPGA and a temporary unit data model, and checks
// 32-bit packet words in both directions. The usual path is to write the unit's variables, build
// the controller, take a packet with Packet() and compare its words. The round-trip tests then
// feed those words to ParsePacket and look at the record GetRcvParam returns for the index. The
// texts and tables that both directions share are also called directly. Variables are written as
// text, so a test's "60" or "3" is a code from the data model and not a unit of measure.
constexpr IpmxCommon::IpmxType_e kVideo = IpmxCommon::IPMX_TYPE_VIDEO;
constexpr IpmxCommon::IpmxType_e kAudio = IpmxCommon::IPMX_TYPE_AUDIO;

std::vector<uint32_t> Words(const QW::CSlice<uint32_t>& slice)
{
    return std::vector<uint32_t>(slice.begin(), slice.end());
}

QW::CSlice<uint32_t> Slice(const std::vector<uint32_t>& words)
{
    return QW::CSlice<uint32_t>::Copy(words.data(), words.size());
}

// The field starts as zeros, so bytes the packer does not fill compare as zero. The expected value
// therefore covers the padding after a text as well as the text itself.
std::vector<uint32_t> Packed(const std::string& text, size_t words)
{
    std::vector<uint32_t> field(words, 0);
    RtcpController::GetTranslateStringToHexBuffer(text, field.data(), words);
    return field;
}

// The iterators are not checked: first + count must stay within words.size(), which is why the
// golden tests assert the packet's size before they cut fields out of it.
std::vector<uint32_t> Range(const std::vector<uint32_t>& words, size_t first, size_t count)
{
    return std::vector<uint32_t>(words.begin() + long(first), words.begin() + long(first + count));
}

// An encoder's controller on a board whose variables the test sets first.
class RtcpPacketTest : public ::testing::Test
{
protected:
    // Open returns an empty text on success. A failed ASSERT here makes gtest skip the test body,
    // so no test runs on a half-made board. The true asks for an encoder, which is what creates
    // the HdmiInput group that the colorimetry writes need.
    void SetUp() override { ASSERT_EQ(m_Board.Open(true), ""); }
    void TearDown() override
    {
        // The controller was built on the board's server, so it goes first and Close stops the
        // server afterwards.
        m_Controller.reset();
        m_Board.Close();
    }

    // Call it after the variables are written, when a test wants them present at construction. On
    // a repeated call, as in the loops below, the new controller is constructed before the
    // assignment destroys the old one.
    RtcpController& Build()
    {
        m_Controller = std::make_unique<RtcpController>(m_Board.Server(), m_Schedule, m_Hal);
        return *m_Controller;
    }
    // The packet of an index and type as the controller builds it now.
    std::vector<uint32_t> Packet(uint8_t index, IpmxCommon::IpmxType_e type)
    {
        const RtcpController::RtcpParam_t param = m_Controller->GetRtcpParam(index, type);
        return Words(RtcpController::GetTranslateParamToBuffer(index, type, param));
    }
    void SetVideo(const std::string& inst, const std::string& format, const std::string& chroma,
                  const std::string& depth)
    {
        m_Board.Write("videoencodeOutputFormat", inst, format);
        m_Board.Write("videoencodeOutputChromaFormat", inst, chroma);
        m_Board.Write("videoencodeOutputColorDepth", inst, depth);
    }

    // Member order matters: the manual clock is made first and destroyed last, m_Mem exists before
    // m_Hal refers to it, and m_Controller, declared last, would be destroyed before what it was
    // given.
    QW::Clock::CManualScope m_Clock;
    RtcpTest::UnitBoard m_Board;
    FpgaRtcpModel m_Mem;
    IpmxFpgaHal m_Hal{m_Mem};
    QW::CSchedule m_Schedule;
    std::unique_ptr<RtcpController> m_Controller;
};

// Three length fields follow from the 51 words. Word 0 ends in 0x32 = 50, the words after the
// first; word 7 ends in 0x2B = 43, the words after word 7; word 28 ends in 0x16 = 22, the words
// after word 28. Adding or removing a word moves all three.
TEST_F(RtcpPacketTest, VideoPacketOfTheLocalClockHasItsGoldenWords)
{
    SetVideo(".1", "60", "3", "2");
    m_Board.Write("hdmiinputVideoColorimetry", ".1", "3");
    m_Board.Write("hdrStatus", ".0", "2");
    Build();
    const std::vector<uint32_t> words = Packet(0, kVideo);
    ASSERT_EQ(words.size(), 51u);
    RtcpTest::ExpectSenderReport(words);
    EXPECT_EQ(words[0], 0x80C80032u);
    EXPECT_EQ(words[7], 0x5831002Bu);
    // The top byte is the change counter, 1 for a first packet, and the low byte carries the HDCP
    // code.
    EXPECT_EQ(words[8], 0x01000001u);
    EXPECT_EQ(Range(words, 9, 16), Packed("localmac=00-11-22-33-44-55", 16));
    EXPECT_EQ(Range(words, 25, 3), (std::vector<uint32_t>{0x73656E64, 0x65720000, 0}));
    EXPECT_EQ(words[28], 0x00030016u);
    EXPECT_EQ(Range(words, 29, 4), (std::vector<uint32_t>{0x59436243, 0x722D343A, 0x323A3200, 0}));
    EXPECT_EQ(words[33], 0x0A800101u);
    EXPECT_EQ(Range(words, 34, 3), (std::vector<uint32_t>{0x4E415252, 0x4F570000, 0}));
    EXPECT_EQ(Range(words, 37, 5), Packed("BT709", 5));
    // BT709 has five characters and ends in word 38, so the next word of its five-word field must
    // be zero.
    EXPECT_EQ(words[39], 0u);
    EXPECT_EQ(Range(words, 42, 4), Packed("SDR", 4));
    // Width and height share the word: 0x0F00 = 3840 and 0x0870 = 2160.
    EXPECT_EQ(words[46], 0x0F000870u);
    // The rate is numerator << 10 | denominator: 60 << 10 | 1 = 0xF001.
    EXPECT_EQ(words[47], 0x0000F001u);
    EXPECT_EQ(words[48], 0u);
    // The frame's totals are packed like its size: 0x1130 = 4400 by 0x08CA = 2250.
    EXPECT_EQ(words[50], 0x113008CAu);
}

TEST_F(RtcpPacketTest, AudioPacketsOfBothIndexesHaveTheirGoldenWords)
{
    m_Board.Write("inputselectionAudioChannelLayout", ".0", "19");
    m_Board.Write("inputselectionAudioSampleRate", ".0", "3");
    m_Board.Write("st2110outputaudioPacketInterval", ".1", "2");
    m_Board.Write("inputselectionAudioSourceType", ".0", "3");
    m_Board.Write("audioencodeOutputCodecType", ".1", "2");
    m_Board.Write("audioencodeOutputProfile", ".1", "3");
    m_Board.Write("st2110outputaudioMeasuredSampleRate", ".1", "47999");
    Build();

    const std::vector<uint32_t> second = Packet(1, kAudio);
    ASSERT_EQ(second.size(), 38u);
    RtcpTest::ExpectSenderReport(second);
    EXPECT_EQ(second[0], 0x80C80025u);
    EXPECT_EQ(second[7], 0x5831001Eu);
    EXPECT_EQ(second[28], 0x00040009u);
    EXPECT_EQ(second[29], 48000u);
    // Bit depth, channel count and packet interval in microseconds: 0x18 = 24 bits, 8 channels,
    // 0x03E8 = 1000.
    EXPECT_EQ(second[30], 0x180803E8u);
    EXPECT_EQ(second[31], 47999u);
    EXPECT_EQ(second[32], 4u);
    EXPECT_EQ(Range(second, 33, 4), Packed("SMPTE2110.(U08)", 4));
    // The channel order text has 15 characters, so one zero byte is left in its four words.
    EXPECT_EQ(second[36] & 0xFF, 0u);
    // The low four bits hold the codec type, 2, and the next four the profile less one: profile 3
    // travels as 2. Index 0 has no such word, which makes its packet one word shorter.
    EXPECT_EQ(second[37], 0x00000022u);

    // The codec type does not raise index 0's block code; only the source type does.
    const std::vector<uint32_t> first = Packet(0, kAudio);
    ASSERT_EQ(first.size(), 37u);
    RtcpTest::ExpectSenderReport(first);
    EXPECT_EQ(first[0], 0x80C80024u);
    EXPECT_EQ(first[7], 0x5831001Du);
    EXPECT_EQ(first[28], 0x00020008u);
    EXPECT_EQ(Range(first, 33, 4), Range(second, 33, 4));

    m_Board.Write("inputselectionAudioSourceType", ".0", "4");
    EXPECT_EQ(Packet(0, kAudio)[28], 0x00040008u);
}

TEST_F(RtcpPacketTest, TextsArePackedFourToAWordAndCutToTheirField)
{
    EXPECT_EQ(Packed("YCbCr-4:2:2", 4), (std::vector<uint32_t>{0x59436243, 0x722D343A, 0x323A3200, 0}));
    EXPECT_EQ(Packed("sender", 3), (std::vector<uint32_t>{0x73656E64, 0x65720000, 0}));
    EXPECT_EQ(Packed("NARROW", 3), (std::vector<uint32_t>{0x4E415252, 0x4F570000, 0}));
    // An empty text leaves the field as it was.
    std::vector<uint32_t> kept = {7, 8};
    RtcpController::GetTranslateStringToHexBuffer("", kept.data(), 2);
    EXPECT_EQ(kept, (std::vector<uint32_t>{7, 8}));

    // 64 characters fill 16 words exactly, which leaves no room for a closing zero.
    const std::string full(64, 'a');
    std::vector<uint32_t> field = Packed(full, 16);
    EXPECT_EQ(field, std::vector<uint32_t>(16, 0x61616161));
    // Bytes above 0x7f are taken unsigned; a longer text is cut after the field.
    std::vector<uint32_t> guarded(17, 0);
    RtcpController::GetTranslateStringToHexBuffer(full + "\xff", guarded.data(), 16);
    EXPECT_EQ(guarded[16], 0u);
    EXPECT_EQ(Packed("\xff\x80", 1), (std::vector<uint32_t>{0xFF800000}));

    const std::vector<uint32_t> words = {0x59436243, 0x722D343A, 0x323A3200, 0};
    const std::string text = RtcpController::GetTranslateHexBufferToString(words.data(), words.size());
    // The way back returns four characters a word, zero bytes included, so the 11 characters come
    // back as 16 and only the front is compared.
    EXPECT_EQ(text.size(), 16u);
    EXPECT_EQ(text.substr(0, 11), "YCbCr-4:2:2");
    EXPECT_EQ(RtcpController::GetTranslateHexBufferToString(words.data(), 0), "");
}

TEST_F(RtcpPacketTest, TablesTranslateBothWays)
{
    struct Chroma_t
    {
        uint32_t sent;
        const char* text;
    };
    for (const Chroma_t& c : {Chroma_t{1, "RGB"}, Chroma_t{2, "YCbCr-4:2:0"}, Chroma_t{3, "YCbCr-4:2:2"},
                              Chroma_t{4, "YCbCr-4:4:4"}, Chroma_t{0, "YCbCr-4:2:2"}, Chroma_t{9, "YCbCr-4:2:2"}})
        EXPECT_EQ(RtcpController::GetTranslateChromaFormatToString(VideoChromaFormat_e(c.sent)), c.text) << c.sent;
    EXPECT_EQ(RtcpController::GetTranslateStringToChromaFormat("RGB"), VIDEO_CHROMA_RGB);
    EXPECT_EQ(RtcpController::GetTranslateStringToChromaFormat("RGB-4:4:4"), VIDEO_CHROMA_RGB);
    // The explicit length keeps the two trailing zero bytes in the string. Texts unpacked from a
    // received field end like this, and the lookup has to match them all the same.
    EXPECT_EQ(RtcpController::GetTranslateStringToChromaFormat(std::string("YCbCr-4:2:0\0\0", 13)),
              VIDEO_CHROMA_YCBCR420);
    EXPECT_EQ(RtcpController::GetTranslateStringToChromaFormat("YUV"), VIDEO_CHROMA_NONE);

    EXPECT_EQ(RtcpController::GetTranslateColorimetryToString(SmpteVideoColorimetry_e(0)), "BT709");
    EXPECT_EQ(RtcpController::GetTranslateStringToColorimetry("XYZ"), SMPTE_COLORIMETRY_XYZ);
    EXPECT_EQ(RtcpController::GetTranslateStringToColorimetry("BT.709"), SMPTE_COLORIMETRY_UNSPECIFIED);

    struct Channels_t
    {
        uint32_t count;
        const char* text;
    };
    // The count is written as two lower-case hexadecimal digits, so 15 gives 0f and 16 gives 10.
    for (const Channels_t& c : {Channels_t{2, "SMPTE2110.(U02)"}, Channels_t{8, "SMPTE2110.(U08)"},
                                Channels_t{15, "SMPTE2110.(U0f)"}, Channels_t{16, "SMPTE2110.(U10)"}})
        EXPECT_EQ(RtcpController::GetAudioChannelOrderDataString(c.count), c.text) << c.count;
}

// What each colorimetry, colour depth and format is sent as, and what the reader makes of it.
TEST_F(RtcpPacketTest, VideoFieldsTravelAndComeBack)
{
    struct Case_t
    {
        const char* colorimetry;
        const char* text;
        uint32_t received;
    };
    // The trip is not an identity: input codes 1, 3 and 14 all travel as BT709 and come back as 3,
    // while 7 and 12 travel as UNSPECIFIED and come back as 1.
    for (const Case_t& c : {Case_t{"1", "BT709", 3}, Case_t{"2", "BT601", 2}, Case_t{"3", "BT709", 3},
                            Case_t{"7", "UNSPECIFIED", 1}, Case_t{"10", "BT2020", 10}, Case_t{"12", "UNSPECIFIED", 1},
                            Case_t{"13", "BT2100", 13}, Case_t{"14", "BT709", 3}})
    {
        SCOPED_TRACE(c.colorimetry);
        m_Board.Write("hdmiinputVideoColorimetry", ".1", c.colorimetry);
        Build();
        const std::vector<uint32_t> words = Packet(0, kVideo);
        EXPECT_EQ(Range(words, 37, 5), Packed(c.text, 5));
        m_Controller->ParsePacket(0, kVideo, Slice(words));
        EXPECT_EQ(m_Controller->GetRcvParam(0).colorimetry, c.received);
    }

    struct Format_t
    {
        const char* format;
        const char* depth;
        uint32_t standard;
        uint32_t rateWord;
        uint32_t bits;
        bool interlaced;
    };
    // 1080p59.94, 1080p50, 1080i30 with its own timing (12-bit sent as 10), 2160p60 in 8 bits.
    for (const Format_t& f : {Format_t{"41", "2", 1, 60000u << 10 | 1001, 10, false},
                              Format_t{"40", "2", 1, 50u << 10 | 1, 10, false},
                              Format_t{"34", "3", 0, 30u << 10 | 1, 10, true},
                              Format_t{"60", "1", 1, 60u << 10 | 1, 8, false}})
    {
        SCOPED_TRACE(f.format);
        SetVideo(".1", f.format, "4", f.depth);
        m_Board.Write("videoencodeOutputTimingStandard", ".1", std::to_string(f.standard));
        Build();
        const std::vector<uint32_t> words = Packet(0, kVideo);
        EXPECT_EQ(words[47], f.rateWord);
        // Depth sits from bit 24 up and bit 22 marks interlace; 0x00800101 is common to the four
        // cases. For 10 bits progressive this gives 0x0A800101.
        EXPECT_EQ(words[33], f.bits << 24 | (f.interlaced ? 1u << 22 : 0) | 0x00800101u);
        m_Controller->ParsePacket(0, kVideo, Slice(words));
        const RtcpController::RcvParam_t rcv = m_Controller->GetRcvParam(0);
        // The reader ends at the same format code the sender started from, so the variable's own
        // text serves as the expected number.
        EXPECT_EQ(rcv.displayType, std::stoul(f.format));
        EXPECT_EQ(rcv.timingStandard, f.standard);
        EXPECT_EQ(rcv.chromaFormat, VIDEO_CHROMA_YCBCR444);
        EXPECT_EQ(rcv.colorDepth, f.bits == 8 ? VIDEO_COLOR_DEPTH_8 : VIDEO_COLOR_DEPTH_10);
    }
}

TEST_F(RtcpPacketTest, ReaderTakesOnlyWholePacketsOfTypeTwoHundred)
{
    SetVideo(".1", "60", "3", "2");
    Build();
    std::vector<uint32_t> words = Packet(0, kVideo);
    words[8] = 0x0100000B;
    m_Controller->ParsePacket(0, kVideo, Slice(words));
    EXPECT_EQ(m_Controller->GetRcvParam(0).displayType, DISPLAY_TYPE_3840x2160P_6000);
    EXPECT_EQ(m_Controller->GetRcvParam(0).hdcp, ENCRYPTION_HDCP2X_A);

    // Nothing of these reaches the record: short, type 201, the wrong index's length, no words.
    std::vector<uint32_t> other = words;
    other[46] = 1920u << 16 | 1080;
    other[8] = 0x01000013;
    std::vector<uint32_t> receiverReport = other;
    receiverReport[0] = 0x80C90032;
    for (const std::vector<uint32_t>& bad :
         {std::vector<uint32_t>(other.begin(), other.end() - 1), receiverReport, std::vector<uint32_t>{}})
        m_Controller->ParsePacket(0, kVideo, Slice(bad));
    // An audio packet of index 0 has 37 words, so these 51 do not fit it.
    m_Controller->ParsePacket(0, kAudio, Slice(other));
    m_Controller->ParsePacket(2, kVideo, Slice(other));
    m_Controller->ParsePacket(0, kVideo, QW::CSlice<uint32_t>());
    EXPECT_EQ(m_Controller->GetRcvParam(0).displayType, DISPLAY_TYPE_3840x2160P_6000);
    EXPECT_EQ(m_Controller->GetRcvParam(0).hdcp, ENCRYPTION_HDCP2X_A);

    // HDCP: word 8 of 0 keeps the value; the codes decode as the sender makes them.
    struct Hdcp_t
    {
        uint32_t word;
        uint32_t hdcp;
    };
    // Order matters: the first row expects 5 because that is what 0x0100000B left in the record
    // above.
    for (const Hdcp_t& h : {Hdcp_t{0, 5}, Hdcp_t{0x01000013, 6}, Hdcp_t{0x01000004, 4}, Hdcp_t{0x01000001, 1},
                            Hdcp_t{0x0100000A, 2}})
    {
        words[8] = h.word;
        m_Controller->ParsePacket(0, kVideo, Slice(words));
        EXPECT_EQ(m_Controller->GetRcvParam(0).hdcp, h.hdcp) << std::hex << h.word;
    }
}

TEST_F(RtcpPacketTest, ReaderDecodesAudioAndBoundsTheChannelOrderWords)
{
    Build();
    // Words left at zero include the SSRC, the extension header and the block code; the reader is
    // expected to take the packet without them.
    std::vector<uint32_t> second(38, 0);
    second[0] = 0x80C80025;
    second[29] = 96000;
    second[30] = 20u << 24 | 6u << 16 | 1000;
    second[32] = 9;  // taken as 4: the codec word is still word 37
    // Codec 2 in the low four bits, and 3 above it, which reads back as profile 4.
    second[37] = 0x32;
    m_Controller->ParsePacket(1, kAudio, Slice(second));
    RtcpController::RcvParam_t rcv = m_Controller->GetRcvParam(1);
    EXPECT_EQ(rcv.sampleRate, AUDIO_SAMPLE_RATE_96000);
    EXPECT_EQ(rcv.bitDepth, AUDIO_BIT_DEPTH_20);
    EXPECT_EQ(rcv.packetInterval, AUDIO_PACKET_INTERVAL_1MS);
    EXPECT_EQ(rcv.channelCount, 6u);
    EXPECT_EQ(rcv.channelLayout, 11u);
    EXPECT_EQ(rcv.codecType, AUDIO_CODEC_TYPE_COMPRESSED);
    EXPECT_EQ(rcv.profile, 4u);
    const RtcpController::RtcpParam_t param = RtcpController::GetTranslateBufferToParam(1, kAudio, Slice(second));
    EXPECT_EQ(param.audio.channelOrderCount, 4u);
    EXPECT_EQ(param.audio.channelOrder.Length(), 4u);

    // Codec 5 reads as PCM, profile bits 6 as 1; index 0 has no codec word: codec 0, profile 1.
    second[37] = 0x65;
    second[29] = 48000;
    m_Controller->ParsePacket(1, kAudio, Slice(second));
    rcv = m_Controller->GetRcvParam(1);
    EXPECT_EQ(rcv.codecType, AUDIO_CODEC_TYPE_PCM);
    EXPECT_EQ(rcv.profile, 1u);
    EXPECT_EQ(rcv.sampleRate, AUDIO_SAMPLE_RATE_48000);
    // Dropping the codec word gives index 0's 37 words. Word 0 still announces the longer packet,
    // so acceptance here rests on the array's size and not on that length field.
    std::vector<uint32_t> first(second.begin(), second.end() - 1);
    first[30] = 16u << 24 | 2u << 16 | 125;
    m_Controller->ParsePacket(0, kAudio, Slice(first));
    rcv = m_Controller->GetRcvParam(0);
    EXPECT_EQ(rcv.codecType, 0u);
    EXPECT_EQ(rcv.profile, 1u);
    EXPECT_EQ(rcv.bitDepth, AUDIO_BIT_DEPTH_16);
    EXPECT_EQ(rcv.packetInterval, AUDIO_PACKET_INTERVAL_125US);
    EXPECT_EQ(rcv.channelLayout, 0u);

    // A short array read on its own gives zeros past its end.
    const RtcpController::RtcpParam_t shortParam =
        RtcpController::GetTranslateBufferToParam(1, kAudio, Slice({0x80C80025, 1, 2}));
    EXPECT_EQ(shortParam.ssrc, 1u);
    EXPECT_EQ(shortParam.audio.channelOrderCount, 0u);
    EXPECT_EQ(shortParam.codecWord, 0u);
}

TEST_F(RtcpPacketTest, ChangeCounterAdvancesOnABlockChangeAndWraps)
{
    Build();
    EXPECT_EQ(Packet(0, kVideo)[8] >> 24, 1u);
    // The same block again carries the byte of a fresh packet.
    EXPECT_EQ(Packet(0, kVideo)[8] >> 24, 1u);
    // The first packet had 1 and each new clock value adds one, so clock 254 reaches 255, the
    // largest value of the byte. The change after the loop wraps it to 0.
    for (uint32_t clock = 1; clock <= 254; ++clock)
    {
        m_Board.Write("videoencodeOutputMeasuredClock", ".1", std::to_string(clock));
        EXPECT_EQ(Packet(0, kVideo)[8] >> 24, clock + 1);
    }
    m_Board.Write("videoencodeOutputMeasuredClock", ".1", "1000");
    EXPECT_EQ(Packet(0, kVideo)[8] >> 24, 0u);
    // The other index and type keep their own counters.
    EXPECT_EQ(Packet(1, kVideo)[8] >> 24, 1u);
    EXPECT_EQ(Packet(0, kAudio)[8] >> 24, 1u);
}
}  // namespace
