/*
 * Checks IpmxFpgaHal against a recording adapter that keeps each register access in order and can
 * preset words or script successive reads. Plain setters are run from tables, while packet
 * buffers, HDCP loads and status reads are compared as whole sequences, because selects, data and
 * strobes have to follow one another. The HDCP tests build their expected writes from one
 * description per direction, so transmit and receive share the same helpers. The last two tests
 * use FpgaMemAdapter over the recorder with several threads, first for unbroken packets through
 * one object, then for bit updates made by separate objects.
 */
#include "FpgaMemAdapter.h"
#include "IpmxFpgaHal.h"
#include "RecordingMemAdapter.h"
#include "VideoHalTestSupport.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>
#include <log4cpp/Category.hh>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Access_t = RecordingMemAdapter::Access_t;
using Write_t = RecordingMemAdapter::Write_t;
using Writes_t = std::vector<Write_t>;
using Bytes_t = QW::CSlice<unsigned char>;

// Construction order matters: m_Hal receives the store and so has to come after it. Nothing is
// cleared here, and tests that compare a first full record rely on construction leaving no access
// in it.
class IpmxFpgaHalTest : public ::testing::Test
{
protected:
    RecordingMemAdapter m_Store;
    LogCapture m_Log{"korvalen.ipmxfpgahal"};
    IpmxFpgaHal m_Hal{m_Store};
};

Bytes_t Bytes(std::vector<unsigned char> bytes)
{
    return Bytes_t::Copy(bytes.data(), bytes.size());
}

QW::CSlice<uint32_t> Words(std::vector<uint32_t> words)
{
    return QW::CSlice<uint32_t>::Copy(words.data(), words.size());
}

void Append(Writes_t& writes, const Writes_t& more)
{
    writes.insert(writes.end(), more.begin(), more.end());
}

// A strobe with a leading 0, which gives a rising edge even if the register was left at 1. The HDR
// buffer and the receive entries of the other HAL use a plain 1, 0 pulse instead.
Writes_t Strobe010(uint32_t offset)
{
    return {{offset, 0}, {offset, 1}, {offset, 0}};
}

TEST_F(IpmxFpgaHalTest, SingleRegisterOperationsAndPlainSequences)
{
    struct Case_t
    {
        const char* name;
        std::function<void(IpmxFpgaHal&)> call;
        Writes_t expected;
    };
    // Declared ahead of the table because the timing cases capture it by reference.
    const IpmxCommon::VideoTimingInfo_t timing = DistinctTiming();
    // Several setters need care. The audio transmit parameters are written between a 1 and a 0 in
    // 0x91300, so that pair has to enclose all five. For the second audio output and ST 2110 audio
    // the registers are inverted: enabling writes 0. Mute writes opposite values to two registers,
    // and the volume goes to two outputs. Among the video inputs, 0 has its own register, and 7
    // stands for the other one.
    const Case_t cases[] = {
        {"pixels per line", [](IpmxFpgaHal& h) { h.SetPixelsPerline(1920); }, {{0x91024, 1920}}},
        {"audio transmit parameters inside the control word",
         [](IpmxFpgaHal& h) { h.SetAudioIpmxOutput(48000, 1, 0, 3, 2); },
         {{0x91300, 1},
          {0x91324, 48000},
          {0x91328, 1},
          {0x9132c, 0},
          {0x91330, 3},
          {0x91334, 2},
          {0x91300, 0}}},
        {"audio receive parameters",
         [](IpmxFpgaHal& h) { h.SetAudioIpmxInput(48000, 1, 1, 4, 9); },
         {{0x91b14, 48000}, {0x91b18, 1}, {0x91b1c, 1}, {0x91b20, 4}, {0x9210c, 9}}},
        {"AES67 parameters in their order",
         [](IpmxFpgaHal& h) { h.SetAudioIpmxInputAes67(1, 1, 0xff, 0, 48000, 1, 0, 8); },
         {{0x91b04, 1},
          {0x91bac, 1},
          {0x91b08, 0xff},
          {0x91b10, 0},
          {0x91b14, 48000},
          {0x91b18, 1},
          {0x91b1c, 0},
          {0x91b20, 8}}},
        {"AES67 clock source",
         [](IpmxFpgaHal& h) { h.SetAudioIpmxInputAes67ClockSource(2); },
         {{0x91bac, 2}}},
        {"AES67 enable", [](IpmxFpgaHal& h) { h.SetAudioIpmxInputAes67Enable(0); }, {{0x91b04, 0}}},
        {"output volume to both outputs",
         [](IpmxFpgaHal& h) { h.SetAudioIpmxOutputVolume(200); },
         {{0x9060c, 200}, {0x908a8, 200}}},
        {"audio codec type", [](IpmxFpgaHal& h) { h.SetAudioIpmxOutputCodecType(2); }, {{0x9168c, 2}}},
        {"audio input selection", [](IpmxFpgaHal& h) { h.SetAudioIpmxInputSeletion(1); }, {{0x91e88, 1}}},
        {"audio clock channel", [](IpmxFpgaHal& h) { h.SetAudioClockRcvChannel(4); }, {{0x92108, 4}}},
        {"video output selection", [](IpmxFpgaHal& h) { h.SetVideoOutputSelection(3); }, {{0x91824, 3}}},
        {"first video input", [](IpmxFpgaHal& h) { h.SetVideoInputSelection(0, 5); }, {{0x91028, 5}}},
        {"second video input", [](IpmxFpgaHal& h) { h.SetVideoInputSelection(7, 6); }, {{0x9102c, 6}}},
        {"JPEG XS timing", [&](IpmxFpgaHal& h) { h.SetJpegVideoParamRegister(timing); },
         DistinctTimingWrites(0x91a50)},
        {"VCU timing", [&](IpmxFpgaHal& h) { h.SetVcuVideoParamRegister(timing); },
         DistinctTimingWrites(0x91e50)},
        {"VCU output delay", [](IpmxFpgaHal& h) { h.SetVcuVideoOutDelay(2340); }, {{0x91644, 2340}}},
        {"VCU transmit payload type",
         [](IpmxFpgaHal& h) { h.SetVcuTxRtpPayloadType(RTP_PAYLOAD_TYPE_HEVC); },
         {{0x91634, 97}}},
        {"VCU receive payload types",
         [](IpmxFpgaHal& h) { h.SetVcuRxRtpPayloadType(0x63626160); },
         {{0x91e30, 0x63626160}}},
        {"mute", [](IpmxFpgaHal& h) { h.SetAudioOutputMute(true); }, {{0x91b90, 1}, {0x91b0c, 0}}},
        {"unmute", [](IpmxFpgaHal& h) { h.SetAudioOutputMute(false); }, {{0x91b90, 0}, {0x91b0c, 1}}},
        {"second output on", [](IpmxFpgaHal& h) { h.SetSecondAudioOutputEnable(true); }, {{0x916a4, 0}}},
        {"second output off", [](IpmxFpgaHal& h) { h.SetSecondAudioOutputEnable(false); }, {{0x916a4, 1}}},
        {"ST 2110 audio on", [](IpmxFpgaHal& h) { h.SetSt2110AudioOutputEnable(true); }, {{0x9131c, 0}}},
        {"ST 2110 audio off", [](IpmxFpgaHal& h) { h.SetSt2110AudioOutputEnable(false); }, {{0x9131c, 1}}},
        {"RTCP override on", [](IpmxFpgaHal& h) { h.SetRtcpTxOverRide(true); }, {{0x91278, 255}}},
        {"RTCP override off", [](IpmxFpgaHal& h) { h.SetRtcpTxOverRide(false); }, {{0x91278, 0}}},
        {"RTCP length",
         [](IpmxFpgaHal& h) { h.WriteRtcpCpuLength(3, 204); },
         {{0x91270, 3}, {0x91284, 204}, {0x91280, 0}, {0x91280, 1}, {0x91280, 0}}},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Store.ClearRecord();
        c.call(m_Hal);
        EXPECT_EQ(m_Store.Writes(), c.expected);
    }
    // Across the whole table only the two payload type setters log; the exact comparison would
    // catch output from any other. 97 is printed as 0x61.
    const auto lines = m_Log.Lines();
    EXPECT_EQ(lines, (std::vector<std::string>{"DEBUG set vcu encode rtp payload type 0x61",
                                               "DEBUG set vcu decode rtp payload type 0x63626160"}));
}

TEST_F(IpmxFpgaHalTest, VideoTimestampIncrementsFollowTheFrameRate)
{
    struct Case_t
    {
        uint32_t rate;
        uint32_t b0, b4, b8, bc;
    };
    // The values are frame durations on the 90 kHz RTP video clock, spread over four registers so
    // that fractions average out. Rate 1 gives 3753 + 3 * 3754 = 15015, or 3753.75 per frame,
    // which is 90000 * 1001 / 24000. Rate 7 alternates 1501 and 1502 for an average of 1501.5.
    // Rates 0 and 11 get the same 1500 as rate 8.
    const Case_t cases[] = {
        {0, 1500, 1500, 1500, 1500}, {1, 3753, 3754, 3754, 3754}, {2, 3750, 3750, 3750, 3750},
        {3, 3600, 3600, 3600, 3600}, {4, 3003, 3003, 3003, 3003}, {5, 3000, 3000, 3000, 3000},
        {6, 1800, 1800, 1800, 1800}, {7, 1501, 1502, 1501, 1502}, {8, 1500, 1500, 1500, 1500},
        {9, 900, 900, 900, 900},     {10, 750, 750, 750, 750},    {11, 1500, 1500, 1500, 1500},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.rate);
        m_Store.ClearRecord();
        m_Hal.SetVideoTimestampIpmxOutput(VideoFrameRate_e(c.rate));
        EXPECT_EQ(
            m_Store.Writes(),
            (Writes_t{
                {0x910ac, 0xffffffc4}, {0x910b0, c.b0}, {0x910b4, c.b4}, {0x910b8, c.b8}, {0x910bc, c.bc}}));
    }
}

TEST_F(IpmxFpgaHalTest, MeasuredValuesAndModes)
{
    // The register counts in units of 64, so 5 gives 320, which is both returned and stored as the
    // output rate. The status starts at 7, 7 so that a field left untouched would show; the input
    // rate has to become 0.
    m_Store.SetWord(0x91670, 5);
    IpmxFpgaHal::EncoderStatus_t status{7, 7};
    EXPECT_EQ(m_Hal.GetVcuEncoderStatus(status), 320U);
    EXPECT_EQ(status.inputRate, 0U);
    EXPECT_EQ(status.outputRate, 320U);

    // The register holds a quarter of the clock: 37125000 * 4 = 148500000.
    m_Store.SetWord(0x91080, 37125000);
    EXPECT_EQ(m_Hal.GetVideoTxClock(), 148500000U);
    m_Store.SetWord(0x91360, 48000);
    EXPECT_EQ(m_Hal.GetAudioTxSampleRate(), 48000U);

    // A register value of 0 means mode 3, and the nonzero values tried give mode 2. Argument 0
    // reads 0x91b30, while 1 and 2 both read 0x91eb0.
    m_Store.ScriptReads(0x91b30, {0, 5});
    EXPECT_EQ(m_Hal.GetAudioMode(0), 3U);
    EXPECT_EQ(m_Hal.GetAudioMode(0), 2U);
    m_Store.ScriptReads(0x91eb0, {0, 1});
    EXPECT_EQ(m_Hal.GetAudioMode(2), 3U);
    EXPECT_EQ(m_Hal.GetAudioMode(1), 2U);
}

TEST_F(IpmxFpgaHalTest, RtcpReceiveStatusSelectsTheChannelFirst)
{
    m_Store.SetWord(0x920f4, 594000000);
    // One status per call, shared by both methods. A status of 2 does not count as valid, so the
    // first clock query returns 0 and must not read the clock register. The second finds 1 and
    // returns 594000000 / 4.
    m_Store.ScriptReads(0x920f8, {2, 1, 1, 0});
    EXPECT_EQ(m_Hal.GetRtcpVideoClock(), 0U);
    EXPECT_EQ(m_Hal.GetRtcpVideoClock(), 148500000U);
    EXPECT_TRUE(m_Hal.IsRtcpRcvValid(3));
    EXPECT_FALSE(m_Hal.IsRtcpRcvValid(4));
    // The channel select precedes every status read, also when the channel is unchanged. The clock
    // query uses channel 0.
    EXPECT_EQ(m_Store.Accesses(), (std::vector<Access_t>{{true, 0x920d4, 0},
                                                         {false, 0x920f8, 2},
                                                         {true, 0x920d4, 0},
                                                         {false, 0x920f8, 1},
                                                         {false, 0x920f4, 594000000},
                                                         {true, 0x920d4, 3},
                                                         {false, 0x920f8, 1},
                                                         {true, 0x920d4, 4},
                                                         {false, 0x920f8, 0}}));
}

TEST_F(IpmxFpgaHalTest, PacketBuffersGoWordByWord)
{
    m_Hal.WriteRtcpCpuData(2, Words({0x80c90001, 0x12345678}));
    // Each RTCP word carries its own channel select, index, data and full strobe; nothing is taken
    // over from the word before.
    Writes_t expected = {{0x91270, 2}, {0x91264, 0}, {0x91268, 0x80c90001}};
    Append(expected, Strobe010(0x91260));
    Append(expected, {{0x91270, 2}, {0x91264, 1}, {0x91268, 0x12345678}});
    Append(expected, Strobe010(0x91260));
    EXPECT_EQ(m_Store.Writes(), expected);

    m_Store.ClearRecord();
    m_Hal.WriteHdrCpuData(Words({0x108, 0xaabbcc00}));
    // The HDR buffer writes 0x91500 once ahead of all words, and then index, data and a 1, 0 pulse
    // for each.
    EXPECT_EQ(m_Store.Writes(), (Writes_t{{0x91500, 0},
                                          {0x91514, 0},
                                          {0x91518, 0x108},
                                          {0x91510, 1},
                                          {0x91510, 0},
                                          {0x91514, 1},
                                          {0x91518, 0xaabbcc00},
                                          {0x91510, 1},
                                          {0x91510, 0}}));

    m_Store.ClearRecord();
    // Reading selects the channel once and sets the index before every read; the slice's size
    // decides how many words are fetched.
    m_Store.ScriptReads(0x92128, {11, 12, 13});
    QW::CSlice<uint32_t> rtcp(3);
    m_Hal.ReadRtcpCpuData(5, rtcp);
    EXPECT_EQ(std::vector<uint32_t>(rtcp.begin(), rtcp.end()), (std::vector<uint32_t>{11, 12, 13}));
    EXPECT_EQ(m_Store.Writes(), (Writes_t{{0x92120, 5}, {0x92124, 0}, {0x92124, 1}, {0x92124, 2}}));

    m_Store.ClearRecord();
    m_Store.ScriptReads(0x91d14, {21, 22, 23, 24});
    QW::CSlice<uint32_t> hdr(4);
    m_Hal.ReadHdrCpuData(hdr);
    EXPECT_EQ(std::vector<uint32_t>(hdr.begin(), hdr.end()), (std::vector<uint32_t>{21, 22, 23, 24}));
    // HDR reads start at index 3, not 0, so four words come from indexes 3 to 6.
    EXPECT_EQ(m_Store.WritesTo(0x91d10), (std::vector<uint32_t>{3, 4, 5, 6}));

    // A slice without a buffer moves nothing.
    m_Store.ClearRecord();
    QW::CSlice<uint32_t> none;
    m_Hal.ReadHdrCpuData(none);
    m_Hal.WriteRtcpCpuData(1, none);
    EXPECT_TRUE(m_Store.Accesses().empty());
}

TEST_F(IpmxFpgaHalTest, EnableBitsKeepTheOtherBits)
{
    // Bit 4 is preset and has to survive the first update. The output number is reduced to a bit
    // within the 32-bit word, so 33 gives 0x10 | 0x02 = 0x12. Setting output 0 then makes 0x13,
    // and clearing output 4 leaves 0x03.
    m_Store.SetWord(0x9a144, 0x10);
    m_Hal.SetVideoOutputEnable(33, true);
    EXPECT_EQ(m_Store.Word(0x9a144), 0x12U) << "output 33 is bit 1";
    m_Hal.SetVideoOutputEnable(0, true);
    m_Hal.SetVideoOutputEnable(4, false);
    EXPECT_EQ(m_Store.Word(0x9a144), 0x03U);

    // The mute is bit 0 alone; the preset upper bits have to stay.
    m_Store.SetWord(0x908ac, 0xf0);
    m_Hal.SetSecondAudioOutputMute(true);
    EXPECT_EQ(m_Store.Word(0x908ac), 0xf1U);
    m_Hal.SetSecondAudioOutputMute(false);
    EXPECT_EQ(m_Store.Word(0x908ac), 0xf0U);
}

TEST_F(IpmxFpgaHalTest, HdcpReceiveStatusOfEachStream)
{
    // The two rounds use complementary patterns in the low four bits of 0x91f60 and opposite
    // values in 0x91f64, so each of these bits is seen both set and clear. In the second round
    // streams 0 and 2 differ in the fifth field only, which shows that the stream number decides
    // where that field comes from.
    m_Store.SetWord(0x91f60, 0b1010);
    m_Store.SetWord(0x91f64, 1);
    EXPECT_EQ(m_Hal.GetHdcpRxStatus(0), (IpmxFpgaHal::HdcpRxStatus_t{0, 1, 0, 0, 1, 1}));
    EXPECT_EQ(m_Hal.GetHdcpRxStatus(1), (IpmxFpgaHal::HdcpRxStatus_t{0, 1, 0, 0, 1, 1}));
    m_Store.SetWord(0x91f60, 0b0101);
    m_Store.SetWord(0x91f64, 0);
    EXPECT_EQ(m_Hal.GetHdcpRxStatus(0), (IpmxFpgaHal::HdcpRxStatus_t{1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(m_Hal.GetHdcpRxStatus(2), (IpmxFpgaHal::HdcpRxStatus_t{1, 0, 0, 0, 1, 1}));
}

// The registers of one side, as the expected sequences below use them.
struct Side_t
{
    // video2 and audio2 are second destinations that receive the same words as video and audio.
    // keyData is the first data register of the key mailbox, with further words at steps of 4.
    uint32_t video, video2, audio, audio2, lc128, mask, maskStrobe, keyStrobe, keyAddress, keyData;
};
// Both directions share one layout, with each receive register 0x800 above its transmit
// counterpart.
const Side_t kTx{0x91708, 0x91778, 0x91770, 0x91780, 0x91710, 0x91700, 0x91704, 0x91720, 0x91724, 0x91730};
const Side_t kRx{0x91f08, 0x91f78, 0x91f70, 0x91f80, 0x91f10, 0x91f00, 0x91f04, 0x91f20, 0x91f24, 0x91f30};

// The pieces differ in length and content so that a swapped source, a wrong byte order or a
// miscounted word changes the expected sequence. The second audio key slice has five bytes and
// therefore yields a single word.
IpmxFpgaHal::HdcpConfig_t SampleConfig()
{
    IpmxFpgaHal::HdcpConfig_t config;
    config.enableMask = 15;
    config.videoValue = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
    config.audioValue = Bytes({0x11, 0x12, 0x13, 0x14, 0x15});  // the fifth byte is not written
    config.lc128 = Bytes(
        {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2c, 0x2d, 0x2e, 0x2f});
    config.videoKeys = {Bytes({0xa0, 0xa1, 0xa2, 0xa3})};
    config.audioKeys = {Bytes({0xb0, 0xb1, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7}),
                        Bytes({0xc0, 0xc1, 0xc2, 0xc3, 0xc4})};
    config.counter1 = 101;
    config.counter2 = 102;
    config.counter3 = 103;
    config.counter4 = 104;
    return config;
}

// One mailbox entry: the address first, then its data words, and the strobe once all of them are
// in place. With no words the address and strobe still remain.
Writes_t Key(const Side_t& side, uint32_t address, const Writes_t& words)
{
    Writes_t writes{{side.keyAddress, address}};
    Append(writes, words);
    Append(writes, Strobe010(side.keyStrobe));
    return writes;
}

// The expected load in call order: values, keys, and finally the mask with its strobe. Bytes are
// joined with the first in the top position, so 1, 2, 3, 4 becomes 0x01020304. Each video or audio
// word goes to both destinations before the next word follows.
Writes_t SampleLoad(const Side_t& side)
{
    Writes_t writes{{side.video, 0x01020304},      {side.video2, 0x01020304},    {side.video + 4, 0x05060708},
                    {side.video2 + 4, 0x05060708}, {side.audio, 0x11121314},     {side.audio2, 0x11121314},
                    {side.lc128, 0x20212223},      {side.lc128 + 4, 0x24252627}, {side.lc128 + 8, 0x28292a2b},
                    {side.lc128 + 12, 0x2c2d2e2f}};
    // The video keys are loaded under numbers 0 and 2 and the audio keys under 1 and 3. The entry
    // address is number << 4 | slice index, so the second audio slice under number 3 goes to 0x31.
    for (uint32_t number : {0U, 2U})
    {
        Append(writes, Key(side, number << 4, {{side.keyData, 0xa0a1a2a3}}));
    }
    for (uint32_t number : {1U, 3U})
    {
        Append(writes, Key(side, number << 4, {{side.keyData, 0xb0b1b2b3}, {side.keyData + 4, 0xb4b5b6b7}}));
        Append(writes, Key(side, number << 4 | 1, {{side.keyData, 0xc0c1c2c3}}));
    }
    // The mask follows the keys, so its strobe comes only after every key entry has been written.
    writes.push_back({side.mask, 15});
    Append(writes, Strobe010(side.maskStrobe));
    return writes;
}

TEST_F(IpmxFpgaHalTest, HdcpTransmitLoadWritesValuesKeysMaskAndCounters)
{
    m_Hal.SetHdcpTx(SampleConfig());
    Writes_t expected = SampleLoad(kTx);
    // The counters come after the mask strobe, transmit side only. Each pair is written twice: 101
    // and 102 to the first four registers, 103 and 104 to the last four.
    Append(expected, {{0x91740, 101},
                      {0x91744, 102},
                      {0x91748, 101},
                      {0x9174c, 102},
                      {0x91750, 103},
                      {0x91754, 104},
                      {0x91758, 103},
                      {0x9175c, 104}});
    EXPECT_EQ(m_Store.Writes(), expected);
    EXPECT_TRUE(m_Log.Lines().empty()) << "key material is never logged";
}

TEST_F(IpmxFpgaHalTest, HdcpReceiveLoadHasNoCounters)
{
    m_Hal.SetHdcpRx(SampleConfig());
    EXPECT_EQ(m_Store.Writes(), SampleLoad(kRx));
    EXPECT_TRUE(m_Log.Lines().empty());
}

TEST_F(IpmxFpgaHalTest, HdcpLoadWithoutKeysStillWritesMaskStrobeAndCounters)
{
    // A default configuration has empty slices, a zero mask and zero counters. Empty slices write
    // nothing, but the mask, its strobe and all eight counter writes must still appear.
    IpmxFpgaHal::HdcpConfig_t config;
    config.counter2 = 9;
    m_Hal.SetHdcpTx(config);
    Writes_t expected{{0x91700, 0}};
    Append(expected, Strobe010(0x91704));
    Append(expected, {{0x91740, 0},
                      {0x91744, 9},
                      {0x91748, 0},
                      {0x9174c, 9},
                      {0x91750, 0},
                      {0x91754, 0},
                      {0x91758, 0},
                      {0x9175c, 0}});
    EXPECT_EQ(m_Store.Writes(), expected);

    m_Store.ClearRecord();
    // An empty key list touches neither the mailbox address nor its strobe.
    m_Hal.SetTxHdcpKey({}, 1);
    m_Hal.SetRxHdcpKey({}, 1);
    EXPECT_TRUE(m_Store.Accesses().empty());
}

TEST_F(IpmxFpgaHalTest, LaterHdcpStepsWinWhereTheAreasOverlap)
{
    IpmxFpgaHal::HdcpConfig_t config;
    config.videoValue = Bytes({1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});  // its third word lands on lc128's first
    config.audioValue = Bytes({4, 4, 4, 4});
    config.lc128 = Bytes({5, 5, 5, 5});
    // The values are written as video, audio, lc128. Video word 3 goes to 0x91f08 + 8 = 0x91f10,
    // where lc128 starts, and its copy to 0x91f78 + 8 = 0x91f80, where the audio copy starts.
    // Another order would leave 0x03030303 in one of the two.
    m_Hal.SetHdcpRx(config);
    EXPECT_EQ(m_Store.Word(0x91f10), 0x05050505U);
    EXPECT_EQ(m_Store.Word(0x91f80), 0x04040404U) << "the audio copy overwrites the video copy's third word";
    EXPECT_EQ(m_Store.WritesTo(0x91f80), (std::vector<uint32_t>{0x03030303, 0x04040404}));
}

TEST_F(IpmxFpgaHalTest, KeyMailboxNumbersEachSlice)
{
    // Seven bytes hold one full word, and the last three are dropped. The second slice holds no
    // full word, yet it still gets address 0x31 and a strobe, so the numbering follows the slices
    // and not the data.
    m_Hal.SetRxHdcpKey({Bytes({1, 2, 3, 4, 5, 6, 7}), Bytes({8, 9, 10})}, 3);
    Writes_t expected = Key(kRx, 0x30, {{0x91f30, 0x01020304}});
    Append(expected, Key(kRx, 0x31, {}));
    EXPECT_EQ(m_Store.Writes(), expected);
}

// Two threads load RTCP packets through one object over the process's kind of window: each
// packet must reach the buffer whole, its words in order.
TEST(IpmxFpgaHalThreads, ConcurrentPacketWritesNeverInterleave)
{
    RecordingMemAdapter store;
    FpgaMemAdapter window(store);
    IpmxFpgaHal hal(window);

    constexpr int kRounds = 1500;
    constexpr uint32_t kWords = 6;
    auto packet = [&](uint32_t channel)
    {
        Writes_t writes;
        for (uint32_t i = 0; i < kWords; ++i)
        {
            // The channel is part of every data word as well, so a word that landed in the other
            // thread's packet can be recognized.
            Append(writes, {{0x91270, channel}, {0x91264, i}, {0x91268, channel << 16 | i}});
            Append(writes, Strobe010(0x91260));
        }
        return writes;
    };
    auto sender = [&](uint32_t channel)
    {
        std::vector<uint32_t> words(kWords);
        for (uint32_t i = 0; i < kWords; ++i)
        {
            words[i] = channel << 16 | i;
        }
        for (int round = 0; round < kRounds; ++round)
        {
            hal.WriteRtcpCpuData(channel, Words(words));
        }
    };
    std::thread a(sender, 1);
    std::thread b(sender, 3);
    a.join();
    b.join();

    const Writes_t writes = store.Writes();
    const Writes_t first = packet(1);
    const Writes_t second = packet(3);
    // Each packet is 6 words of 6 writes, so the record must hold 2 * 1500 * 36 = 108000. Once
    // this holds, the steps of the loop below end exactly at the end of the record and std::equal
    // stays inside it.
    ASSERT_EQ(writes.size(), 2 * kRounds * first.size());
    for (size_t at = 0; at < writes.size(); at += first.size())
    {
        // Packets of the two threads may alternate in any order, but every block of 36 writes has
        // to be one whole packet.
        const bool whole = std::equal(first.begin(), first.end(), writes.begin() + at) ||
                           std::equal(second.begin(), second.end(), writes.begin() + at);
        ASSERT_TRUE(whole) << "a packet was broken at write " << at;
    }
}

// The codec and audio services build objects of their own on the one window; their enables of
// one register must not undo each other.
TEST(IpmxFpgaHalThreads, EnableBitsOfSeparateObjectsOnOneWindowKeepEveryUpdate)
{
    RecordingMemAdapter store;
    FpgaMemAdapter window(store);
    // The logging hierarchy is made on first use, which is not thread safe; the server makes it in
    // main before any thread, and so does this test.
    log4cpp::Category::getRoot();
    std::vector<std::thread> threads;
    for (uint32_t output = 0; output < 4; ++output)
    {
        // The window is shared by reference, while output is captured by value because the loop
        // variable changes and then ends before the threads do.
        threads.emplace_back(
            [&window, output]
            {
                // Each thread has its own object, so a lock inside the object could not protect
                // the common register; the update has to be atomic at the window they share.
                IpmxFpgaHal hal(window);
                for (int i = 0; i < 2000; ++i)
                {
                    hal.SetVideoOutputEnable(output, i % 2 == 0);
                }
                // The loop ends on the odd i = 1999 and so with the output disabled; this call
                // sets the bit for good. An update lost to another thread could leave one of the
                // four bits clear, and the word would not be 0xf.
                hal.SetVideoOutputEnable(output, true);
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_EQ(store.Word(0x9a144), 0xfU);
}
}  // namespace
