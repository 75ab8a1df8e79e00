// Lt8668sxControlHal on the LT8668SX chip model: the input status and the other register
// operations, and the firmware, OSD and EDID updates its constructor and the EDID controller run,
// with the chip's flash, its reset line and the manual clock watched.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "../../support/CommandRun.h"
#include "../../support/IntelHex.h"
#include "../LogCapture.h"
#include "GpioController.h"
#include "Lt8668sxControlHal.h"
#include "Lt8668sxTestSupport.h"
#include "lt8668sx_driver.h"

namespace
{
using namespace Lt8668sxTest;
using Transfer_t = CI2cBusModel::Transfer_t;
using Hal = Lt8668sxControlHal;

// The V1.2 in the name is what the update compares with the version registers 0x82 and 0x83 of the
// chip.
constexpr const char* kFirmwareName = "LT8668SX_HDMI+TypeC_To_2Port_DSI_V1.2_20240318.hex";

// Records each register write together with its page and lets a test step in after a read. The HAL
// is not built here, because its constructor already runs the updates: a test places its files and
// registers first and then calls Build or Built.
class Lt8668sxControlHalTest : public CChipFixture
{
protected:
    // One write as the chip saw it. The page is the one selected when the write arrived, since a
    // register number means nothing without it.
    struct Write_t
    {
        uint8_t page;
        uint8_t reg;
        uint8_t value;
        bool operator==(const Write_t&) const = default;
    };

    Lt8668sxControlHalTest()
    {
        m_Bus.SetObserver([this](const Transfer_t& transfer) {
            if (transfer.kind == CI2cBusModel::Kind_e::Write && !transfer.data.empty())
            {
                // Recorded before m_Page is updated, so a page change carries the page it leaves:
                // going from 0xE6 back home reads {0xE6, 0xFF, 0xE0}.
                m_Writes.push_back({m_Page, transfer.reg, transfer.data[0]});
                if (transfer.reg == 0xFF)
                    m_Page = transfer.data[0];
            }
            // Called with the value already read, so a register that the hook changes is seen by
            // the next read and not by this one.
            if (transfer.kind == CI2cBusModel::Kind_e::Read && m_AtRead)
                m_AtRead(transfer);
        });
    }

    // Builds the HAL as the root does: its constructor pulses the reset and runs the updates.
    Hal& Build()
    {
        m_Hal = Run([this] { return std::make_unique<Hal>(m_I2c, m_Gpio); });
        return *m_Hal;
    }
    // For tests that do not care about the constructor: it builds the HAL once and drops the
    // constructor's writes, so that expected lists begin with the test's own calls.
    Hal& Built()
    {
        if (m_Hal == nullptr)
            Build();
        m_Writes.clear();
        return *m_Hal;
    }

    void SetRegisters(uint8_t page, uint8_t first, const Bytes& values)
    {
        for (size_t i = 0; i < values.size(); ++i)
            Chip().Set(page, static_cast<uint8_t>(first + i), values[i]);
    }
    // The raster registers: pixel clock (kHz), totals and active size.
    void SetVideo(uint32_t clockKhz, uint16_t totalWidth, uint16_t totalHeight, uint16_t width, uint16_t height)
    {
        // Values lie high byte first from 0x85 to 0x8F, the clock in three bytes and the others in
        // two. 148500 kHz is 0x024414 and so becomes 02, 44, 14.
        SetRegisters(0xE0, 0x85,
                     {uint8_t(clockKhz >> 16), uint8_t(clockKhz >> 8), uint8_t(clockKhz), uint8_t(totalWidth >> 8),
                      uint8_t(totalWidth), uint8_t(totalHeight >> 8), uint8_t(totalHeight), uint8_t(width >> 8),
                      uint8_t(width), uint8_t(height >> 8), uint8_t(height)});
    }
    // The home page selected and not entered, as every operation leaves the chip.
    void ExpectHome() const
    {
        EXPECT_EQ(m_Bus.FindAs<CLt8668sxChip>(0x43)->Page(), 0xE0);
        EXPECT_FALSE(m_Bus.FindAs<CLt8668sxChip>(0x43)->IsEntered());
    }

    GpioController m_Gpio;
    std::unique_ptr<Hal> m_Hal;
    std::vector<Write_t> m_Writes;
    // Must match the page the chip starts on, as the observer learns of a page only when 0xFF is
    // written.
    uint8_t m_Page = 0xE0;
    // Empty until a test sets it, and the observer then skips the call.
    std::function<void(const Transfer_t&)> m_AtRead;
};

TEST_F(Lt8668sxControlHalTest, TheConstructorPulsesTheResetAndChecksTheChipId)
{
    // Opened before Build, or the line about the chip id from the constructor would be missed.
    LogCapture log("kvz.lt8668sxcontrolhal");
    Build();
    EXPECT_EQ(ResetPulses(), 1u);
    // One pulse is a low and then a high level. The waits around it add up to the 200 ms checked
    // below.
    EXPECT_EQ(m_ResetLevels, (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(ElapsedMs(), 200u);
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"DEBUG LT8668SX chip ID = 0x1901 is correct"});
    ExpectHome();
    EXPECT_TRUE(Chip().FlashOps().empty()) << "nothing to update";

    // Changes the low byte of the id, so 0x1901 reads as 0x1902.
    Chip().Set(0xE1, 0x01, 0x02);
    EXPECT_FALSE(m_Hal->VerifyChipId());
    EXPECT_EQ(log.Lines().back(),
              "ERROR LT8668SX chip ID = 0x1902 is incorrect, check with Reset timing or I2C communication");
}

TEST_F(Lt8668sxControlHalTest, GetStatusSnapsTheRasterAndDerivesTheFrameRate)
{
    struct Case_t
    {
        uint32_t clockKhz;
        uint16_t totalWidth, totalHeight, width, height;
        uint32_t activeWidth, activeHeight, frameRate;
    };
    // The rate is worked out in hundredths of a hertz from clock / (total width * total height).
    // 148500 kHz over 2200 * 1125 gives 6000 and so code 8, while 148352 kHz gives 5994 and code
    // 7. A size is snapped when both sides are at most 2 off: 1919x1081 becomes 1920x1080, but
    // 1917x1083 is 3 off and stays.
    const Case_t cases[] = {
        {148500, 2200, 1125, 1919, 1081, 1920, 1080, 8},
        {148352, 2200, 1125, 1920, 1080, 1920, 1080, 7},
        {148500, 2200, 1125, 1917, 1083, 1917, 1083, 8},  // outside 2 of a standard size
        {74250, 1980, 750, 1281, 719, 1280, 720, 6},
        {121275, 2200, 2250, 3840, 2160, 3840, 2160, 0},   // 2450: between the 24 and 25 windows
        {148500, 0, 1125, 1920, 1080, 1920, 1080, 0},      // no total: no rate
    };
    Hal& hal = Built();
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.clockKhz);
        SetVideo(c.clockKhz, c.totalWidth, c.totalHeight, c.width, c.height);
        const Hal::Status_t status = Run([&] { return hal.GetStatus(); });
        EXPECT_EQ(status.activeWidth, c.activeWidth);
        EXPECT_EQ(status.activeHeight, c.activeHeight);
        EXPECT_EQ(status.totalWidth, c.totalWidth);
        EXPECT_EQ(status.totalHeight, c.totalHeight);
        EXPECT_EQ(status.frameRate, c.frameRate);
        EXPECT_EQ(status.scanType, 2u);
    }
    // The same translation called directly. It takes hundredths of a hertz, so 2398 is 23.98 Hz,
    // and a value between two windows gives NONE instead of the nearest rate.
    EXPECT_EQ(hal.GetTranslateFrameRate(6000), VIDEO_FRAME_RATE_60);
    EXPECT_EQ(hal.GetTranslateFrameRate(2398), VIDEO_FRAME_RATE_2398);
    EXPECT_EQ(hal.GetTranslateFrameRate(2450), VIDEO_FRAME_RATE_NONE);
    ExpectHome();

    // No active size: the record of an input without video.
    SetVideo(148500, 2200, 1125, 0, 1080);
    // Without an active width the other raster values are not reported either. The record is all
    // zeros apart from the channel allocation, which holds 32.
    Hal::Status_t none{};
    none.audioChannelAllocation = 32;
    EXPECT_EQ(Run([&] { return hal.GetStatus(); }), none);
}

TEST_F(Lt8668sxControlHalTest, GetStatusTranslatesFormatHdcpAndAudioRegisters)
{
    Hal& hal = Built();
    SetVideo(148500, 2200, 1125, 1920, 1080);
    struct Case_t
    {
        uint8_t depth, chroma, input, hdcp, hdcp2, audioType, channels, sample, allocation;
        uint32_t colorDepth, chromaFormat, hdcpState, audioSourceType, channelCount, layout, sampleRate,
            sampleSize;
    };
    // Inputs come first, then the expected codes. The sample byte holds the rate above its two
    // lowest bits and the size in them: 0x12 is rate 4 and size 2. A channel byte of 0x07 means 8
    // channels, while 0x00 and 0x08 both give 0. Values outside the tables fall back, as depth 7
    // does to code 1 and chroma 9 to code 2.
    const Case_t cases[] = {
        // USB-C: 0xA3 gives the HDCP state.
        {2, 0, 0x22, 0x21, 0, 1, 0x01, 0x0F, 0x00, 2, 1, 6, 2, 2, 2, 3, 3},
        {3, 1, 0x22, 0x20, 0, 3, 0x07, 0x09, 0x13, 3, 3, 5, 4, 8, 8, 2, 1},
        {0, 2, 0x22, 0x10, 0, 4, 0x08, 0x00, 0x0B, 1, 4, 2, 5, 0, 6, 0, 0},
        {7, 9, 0x22, 0x33, 0, 0, 0x00, 0x00, 0x02, 1, 2, 1, 3, 0, 4, 0, 0},
        // HDMI: 0x92 gives the HDCP version, 0xA0 the HDCP 2 state.
        {1, 0, 0x11, 1, 0, 2, 0x05, 0x12, 0x00, 1, 1, 2, 3, 6, 2, 4, 2},
        {1, 0, 0x11, 2, 1, 2, 0x00, 0x00, 0x00, 1, 1, 6, 3, 0, 2, 0, 0},
        {1, 0, 0x11, 2, 0, 2, 0x00, 0x00, 0x00, 1, 1, 5, 3, 0, 2, 0, 0},
        {1, 0, 0x11, 5, 0, 2, 0x00, 0x00, 0x00, 1, 1, 1, 3, 0, 2, 0, 0},
    };
    for (const Case_t& c : cases)
    {
        // The trace prints decimal numbers, so input 0x22 with HDCP 0x21 shows as 34/33.
        SCOPED_TRACE(std::to_string(c.input) + "/" + std::to_string(c.hdcp));
        SetRegisters(0xE0, 0xA1, {c.depth, c.chroma});
        Chip().Set(0xE0, 0xB0, c.input);
        // Only the register that belongs to the input is set. The HDMI cases run with 0x33 left in
        // 0xA3 by the last USB-C case, which would give state 1, so they also show that 0xA3 is
        // not used for HDMI.
        Chip().Set(0xE0, c.input == 0x22 ? 0xA3 : 0x92, c.hdcp);
        Chip().Set(0xE0, 0xA0, c.hdcp2);
        Chip().Set(0xE0, 0x94, c.audioType);
        Chip().Set(0xE0, 0x9A, c.channels);
        Chip().Set(0xE0, 0x9B, c.sample);
        Chip().Set(0xE0, 0x9D, c.allocation);
        const Hal::Status_t status = Run([&] { return hal.GetStatus(); });
        EXPECT_EQ(status.colorDepth, c.colorDepth);
        EXPECT_EQ(status.chromaFormat, c.chromaFormat);
        EXPECT_EQ(status.hdcpState, c.hdcpState);
        EXPECT_EQ(status.audioSourceType, c.audioSourceType);
        EXPECT_EQ(status.audioChannelCount, c.channelCount);
        // The allocation is passed on as the register holds it. The layout count is derived from
        // it: 0x00 gives 2 channels and 0x13 gives 8.
        EXPECT_EQ(status.audioChannelAllocation, c.allocation);
        EXPECT_EQ(status.audioLayoutChannels, c.layout);
        EXPECT_EQ(status.audioSampleRate, c.sampleRate);
        EXPECT_EQ(status.audioSampleSize, c.sampleSize);
        EXPECT_EQ(status.reserved, 0u);
    }
}

TEST_F(Lt8668sxControlHalTest, AnHdcpRegisterThatChangesBetweenItsTwoReadsGivesTheLastStableValue)
{
    Hal& hal = Built();
    SetVideo(148500, 2200, 1125, 1920, 1080);
    Chip().Set(0xE0, 0xB0, 0x22);
    // The second read of 0xA3 sees another value than the first.
    int reads = 0;
    m_AtRead = [&](const Transfer_t& transfer) {
        // The count is odd after the first read of each pair. That read returns 0x21, the hook
        // then stores 0x20, and the second read disagrees. The test relies on exactly two reads
        // for each status.
        if (transfer.reg == 0xA3 && ++reads % 2 == 1)
            Chip().Set(0xE0, 0xA3, transfer.data[0] ^ 0x01);
    };
    Chip().Set(0xE0, 0xA3, 0x21);
    // With no stable reading so far the remembered value is 0, which translates to state 1.
    EXPECT_EQ(Run([&] { return hal.GetStatus(); }).hdcpState, 1u) << "nothing stable yet: 0";
    m_AtRead = nullptr;
    Chip().Set(0xE0, 0xA3, 0x21);
    // Both reads now agree on 0x21, which gives state 6 and is remembered for the next step.
    EXPECT_EQ(Run([&] { return hal.GetStatus(); }).hdcpState, 6u);
    m_AtRead = [&](const Transfer_t& transfer) {
        if (transfer.reg == 0xA3 && ++reads % 2 == 1)
            Chip().Set(0xE0, 0xA3, 0x10);
    };
    Chip().Set(0xE0, 0xA3, 0x20);
    // The pair reads 0x20 and then 0x10, which would be states 5 and 2. Neither is taken, and the
    // remembered 0x21 gives 6 again.
    EXPECT_EQ(Run([&] { return hal.GetStatus(); }).hdcpState, 6u) << "the value of the last stable read";
}

TEST_F(Lt8668sxControlHalTest, SelectionsAndSwitchesWriteTheirRegisters)
{
    LogCapture log("kvz.lt8668sxcontrolhal");
    Hal& hal = Built();
    EXPECT_TRUE(hal.SetInputSelection(Hal::LT8668SX_INPUT_HDMI));
    EXPECT_EQ(hal.GetInputSelection(), Hal::LT8668SX_INPUT_HDMI);
    // An unknown source falls back to USB-C, so 0x22 is written and not the raw 7.
    EXPECT_TRUE(hal.SetInputSelection(static_cast<Hal::Lt8668sxInputSource_e>(7)));
    EXPECT_EQ(hal.GetInputSelection(), Hal::LT8668SX_INPUT_USBC);
    hal.SetHdcpRxCapability(HDCP_RX_CAPABILITY_3, INPUT_TYPE_USBC);
    hal.SetHdcpRxCapability(HDCP_RX_CAPABILITY_4, INPUT_TYPE_HDMI);
    // Neither the IP input nor the unknown capability in the next call may change a capability
    // register. The IP input is answered with the error line checked below.
    hal.SetHdcpRxCapability(HDCP_RX_CAPABILITY_3, INPUT_TYPE_IP);
    hal.SetHdcpRxCapability(static_cast<HdcpRxCapability_e>(5), INPUT_TYPE_HDMI);
    hal.SetColorSpace(Hal::LT8668SX_COLOR_SPACE_9);
    hal.SetColorSpace(static_cast<Hal::Lt8668sxColorSpace_e>(5));
    hal.SetColorSpace(Hal::LT8668SX_COLOR_SPACE_4);
    hal.EnableOsdDisplay(true);
    hal.EnableOsdDisplay(false);
    // The colour space calls select the home page even when no value follows, as for the unknown
    // colour space 5. The input selection and the OSD switch write their register directly.
    const std::vector<Write_t> expected = {
        {0xE0, 0xB0, 0x11}, {0xE0, 0xB0, 0x22}, {0xE0, 0xFF, 0xE0}, {0xE0, 0xB5, 0x02}, {0xE0, 0xFF, 0xE0},
        {0xE0, 0xB2, 0x33}, {0xE0, 0xFF, 0xE0}, {0xE0, 0xB1, 0x11}, {0xE0, 0xFF, 0xE0}, {0xE0, 0xFF, 0xE0},
        {0xE0, 0xB1, 0x00}, {0xE0, 0xB7, 0x01}, {0xE0, 0xB7, 0x00},
    };
    EXPECT_EQ(m_Writes, expected);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG Input Source is USB Type-C"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR LT8668SX input type is not HDMI or USB!"), lines.end());

    m_Writes.clear();
    hal.SetAudioMode(AUDIO_MODE_RAW);
    hal.SetAudioMode(AUDIO_MODE_PCM);
    // Register 0x18 lies on page 0xE6, so each call opens access with 0xEE=1, changes the page,
    // writes 1 for RAW or 0 for PCM, returns home and closes access. The {0xE6, 0xFF, 0xE0}
    // entries are the way back.
    const std::vector<Write_t> audio = {
        {0xE0, 0xFF, 0xE0}, {0xE0, 0xEE, 1}, {0xE0, 0xFF, 0xE6}, {0xE6, 0x18, 1}, {0xE6, 0xFF, 0xE0}, {0xE0, 0xEE, 0},
        {0xE0, 0xFF, 0xE0}, {0xE0, 0xEE, 1}, {0xE0, 0xFF, 0xE6}, {0xE6, 0x18, 0}, {0xE6, 0xFF, 0xE0}, {0xE0, 0xEE, 0},
    };
    EXPECT_EQ(m_Writes, audio);
    EXPECT_EQ(log.Lines().back(), "DEBUG LT8668SX set audio mode: IIS");
    ExpectHome();
}

TEST_F(Lt8668sxControlHalTest, TheOsdAddressIsWrittenOnlyWhenAllFourOctetsParse)
{
    LogCapture log("kvz.lt8668sxcontrolhal");
    Hal& hal = Built();
    hal.SetOsdOverlayIpAddr("10.0.0.61");
    // One octet for each register from 0xB8 to 0xBB, in the order in which they are written in the
    // address.
    EXPECT_EQ(m_Writes, (std::vector<Write_t>{{0xE0, 0xB8, 10}, {0xE0, 0xB9, 0}, {0xE0, 0xBA, 0}, {0xE0, 0xBB, 61}}));
    // Covers an octet over 255, too few and too many octets, an empty one, a sign, a trailing
    // blank and a four-digit octet. Several of these begin with valid octets, so the empty write
    // list shows that the whole text is parsed before the first register is written.
    for (const char* bad : {"", "10.0.0", "10.0.0.256", "10.0.0.61 ", "1.2.3.4.5", "a.b.c.d", "-1.0.0.0", "1..2.3",
                            "0010.0.0.1"})
    {
        m_Writes.clear();
        hal.SetOsdOverlayIpAddr(bad);
        EXPECT_TRUE(m_Writes.empty()) << bad;
    }
    EXPECT_EQ(log.Lines().back(),
              "ERROR SetOsdOverlayIpAddr(): \"0010.0.0.1\" is not a dotted IPv4 address; the OSD address is left "
              "as it is");
    // The text is echoed in the error line. Its newline must not survive there, or one bad address
    // could produce a second, made-up log line.
    hal.SetOsdOverlayIpAddr("192.168.1.2\nINFO forged");
    EXPECT_EQ(log.Lines().back().find('\n'), std::string::npos);
}

TEST_F(Lt8668sxControlHalTest, HotPlugHdcpKeyAndVersionsAreRead)
{
    LogCapture log("kvz.lt8668sxcontrolhal");
    Hal& hal = Built();
    EXPECT_FALSE(hal.GetHdmiHotPlugState());
    EXPECT_FALSE(hal.GetUsbcHotPlugState());
    Chip().Set(0xE0, 0xA5, 1);
    Chip().Set(0xE0, 0x95, 1);
    EXPECT_TRUE(hal.GetHdmiHotPlugState());
    EXPECT_TRUE(hal.GetUsbcHotPlugState());

    EXPECT_EQ(hal.GetHdcpKeyState(), 3u);
    EXPECT_EQ(log.Lines().back(), "DEBUG LT8668SX has a valid HDCP key already!");
    // The key state sits on page 0xF0, so the read has to change pages, and ExpectHome below
    // checks that it came back.
    Chip().Set(0xF0, 0xAC, 1);
    EXPECT_EQ(hal.GetHdcpKeyState(), 1u);
    EXPECT_EQ(log.Lines().back(), "WARN LT8668SX does not have a valid HDCP key!");
    ExpectHome();

    std::vector<uint8_t> version;
    Chip().Set(0xE0, 0xA6, 4);
    Chip().Set(0xE0, 0xA7, 9);
    hal.GetOsdVersionNum(version);
    // The register 0xA6 comes first and 0xA7 second, so 4.9 is returned as {4, 9}.
    EXPECT_EQ(version, (std::vector<uint8_t>{4, 9}));
    uint8_t value = 0;
    // These two take no page and act on the one selected, here the home page. Reading back the
    // written value is enough to check the pair.
    hal.WriteRegister(0x40, 0x77);
    hal.ReadRegister(0x40, &value);
    EXPECT_EQ(value, 0x77);
}

TEST_F(Lt8668sxControlHalTest, HdrChangesAreReportedOnceForStatesThreeAndOneAndAlwaysForTwo)
{
    Hal& hal = Built();
    std::vector<bool> reported;
    // States 3 and 1 are reported only when they differ from the state before, while 2 is reported
    // each time and 0 not at all. The last 3 counts as new because other states came in between.
    for (uint8_t state : {3, 3, 1, 1, 2, 2, 0, 3})
    {
        Chip().Set(0xE0, 0x93, state);
        reported.push_back(hal.GetHdrChangedStatus());
    }
    EXPECT_EQ(reported, (std::vector<bool>{true, false, true, false, true, true, false, true}));
}

TEST_F(Lt8668sxControlHalTest, InfoFramesAreReadFromTheirPage)
{
    LogCapture log("kvz.lt8668sxcontrolhal");
    Hal& hal = Built();
    Bytes hdr(30);
    for (size_t i = 0; i < hdr.size(); ++i)
        hdr[i] = static_cast<uint8_t>(0x87 + i);
    // Thirty bytes from 0xC2 to 0xDF on page 0xF0, the window through which the chip shows the
    // chosen InfoFrame.
    SetRegisters(0xF0, 0xC2, hdr);
    const LtCommon::HdrMetaData_t frame = Run([&] { return hal.GetHdrMetaData(); });
    EXPECT_EQ(Bytes(frame.bytes, frame.bytes + 30), hdr);
    EXPECT_EQ(ElapsedMs(), 100u);
    // 0x0E chooses the packet by its type code, 0x87 for HDR and 0x84 for audio.
    EXPECT_EQ(Chip().Get(0xF0, 0x0E), 0x87);
    EXPECT_EQ(log.Lines().back().rfind("DEBUG 87 88 89 8A", 0), 0u) << log.Lines().back();
    ExpectHome();

    const LtCommon::AudioInfoFrame_u audio = Run([&] { return hal.GetAudioInfoFrame(); });
    // The model does not change the window when another type is chosen, so the audio frame is
    // simply the first 14 bytes of the HDR data. The type code in 0x0E is what tells the two
    // requests apart.
    EXPECT_EQ(Bytes(audio.bytes, audio.bytes + 14), Bytes(hdr.begin(), hdr.begin() + 14));
    // The clock is counted anew for each Run, so this is 50 ms and not 150.
    EXPECT_EQ(ElapsedMs(), 50u);
    EXPECT_EQ(Chip().Get(0xF0, 0x0E), 0x84);
    ExpectHome();
}

TEST_F(Lt8668sxControlHalTest, ColorimetryComesFromTheAviInfoFrameAndTheUsbcStreamAttributes)
{
    Hal& hal = Built();
    struct Case_t
    {
        uint8_t type, byte5, byte6, byte17;
        uint32_t expected;
    };
    // The top two bits of byte 5 give codes 1 to 3, or with 0xC0 point to byte 6. There bits 4 to
    // 6 are added to 4, so 0x60 gives 10. The value 7 points on to the high half of byte 17, where
    // 1 gives 12 and 3 is unknown and gives 0. A type other than 0x82 gives 0 whatever the rest
    // holds.
    const Case_t cases[] = {
        {0x82, 0x00, 0x00, 0x00, 1}, {0x82, 0x40, 0x00, 0x00, 2}, {0x82, 0x80, 0x00, 0x00, 3},
        {0x82, 0xC0, 0x00, 0x00, 4}, {0x82, 0xC0, 0x10, 0x00, 5}, {0x82, 0xC0, 0x60, 0x00, 10},
        {0x82, 0xC0, 0x70, 0x10, 12}, {0x82, 0xC0, 0x70, 0x30, 0}, {0x00, 0xC0, 0x70, 0x10, 0},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.expected);
        // While the InfoFrame is read out, 0x85 holds its type and the following registers its
        // bytes, so byte 5 is at 0x8A and byte 6 at 0x8B. These are the same numbers that SetVideo
        // uses for the raster.
        Chip().Set(0xE0, 0x85, c.type);
        Chip().Set(0xE0, 0x8A, c.byte5);
        Chip().Set(0xE0, 0x8B, c.byte6);
        Chip().Set(0xE0, 0xAE, c.byte17);
        EXPECT_EQ(Run([&] { return hal.GetHdmiInputColorimetry(); }), c.expected);
        // The read-out is switched off again, unless no AVI InfoFrame was there.
        EXPECT_EQ(Chip().Get(0xE0, 0xB4), c.type == 0x82 ? 0 : 1);
    }

    // USB-C takes its colorimetry from one byte of stream attributes in 0x84. 0x1E gives the same
    // code 1 as 0x00.
    for (auto [misc0, expected] : std::vector<std::pair<uint8_t, uint32_t>>{
             {0x1A, 3}, {0x00, 1}, {0x02, 4}, {0x0E, 12}, {0x1E, 1}, {0x18, 8}})
    {
        Chip().Set(0xE0, 0x84, misc0);
        EXPECT_EQ(hal.GetUsbcInputColorimetry(), expected) << int(misc0);
    }
}

TEST_F(Lt8668sxControlHalTest, ResetMipiTxTogglesTheTransmitterEnableAndTheResetLineFollowsItsCalls)
{
    Hal& hal = Built();
    // Run hands back the result of its callable, so a call without a result ends with a dummy 0.
    Run([&] {
        hal.ResetMipiTx();
        return 0;
    });
    // The call inverts the enable bit and does not pulse it: the first call leaves 1 and the
    // second 0, so a full reset of the transmitter takes two calls.
    EXPECT_EQ(Chip().Get(0xE0, 0xB3), 1);
    EXPECT_EQ(ElapsedMs(), 10u);
    Run([&] {
        hal.ResetMipiTx();
        return 0;
    });
    EXPECT_EQ(Chip().Get(0xE0, 0xB3), 0);

    hal.Disable();
    EXPECT_EQ(m_Board.Gpio().File(RESET_GPIO, "value"), "0");
    hal.Enable();
    EXPECT_EQ(m_Board.Gpio().File(RESET_GPIO, "value"), "1");
    Run([&] {
        hal.Reset();
        return 0;
    });
    // Pulses are counted for the latest Run only, so neither the constructor's pulse nor the
    // Disable and Enable above are included.
    EXPECT_EQ(ResetPulses(), 1u);
    EXPECT_EQ(ElapsedMs(), 200u);
}

// The firmware update of the constructor.
class Lt8668sxFirmwareUpdateTest : public Lt8668sxControlHalTest
{
protected:
    // Has to be called before Build, because the update looks for its file while the HAL is being
    // constructed.
    void DropFirmware(const std::string& name, const std::string& hex) { Put("/srv/lontium/" + name, hex); }
};

TEST_F(Lt8668sxFirmwareUpdateTest, AFirmwareOfAnotherVersionIsProgrammedVerifiedAndTheChipRestarted)
{
    const Bytes image = Counting(100);
    DropFirmware(kFirmwareName, TestSupport::IntelHex(image));
    Build();
    EXPECT_EQ(Chip().FlashBytes(0, 100), image);
    EXPECT_EQ(Chip().FlashBytes(100, 28), Bytes(28, 0xFF));
    // The checksum covers the first 64 KiB less one byte, with the part behind the image filled
    // with 0xFF as in erased flash. Its 8-bit result, with polynomial 0x31 and start value 0, is
    // stored in the last byte, 0xFFFF.
    Bytes whole = image;
    whole.resize(65535, 0xFF);
    const uint8_t crc = static_cast<uint8_t>(crc_calculate(8, 0x31, 0, 0, false, false, whole.data(), 65535));
    EXPECT_EQ(Chip().FlashBytes(0xFFFF, 1), Bytes{crc});
    EXPECT_EQ(Chip().PagesRead(), 4u);
    EXPECT_NE(m_Printed.find("LT8668SX firmware current version=1.0, try to update the new firmware!\n"),
              std::string::npos)
        << m_Printed;
    EXPECT_NE(m_Printed.find("fw check ok"), std::string::npos);
    // The constructor's pulse, then the one after the update.
    EXPECT_EQ(m_ResetLevels, (std::vector<std::string>{"0", "1", "0", "1"}));
    EXPECT_FALSE(Exists(Hal::TEMP_IMAGE));
}

TEST_F(Lt8668sxFirmwareUpdateTest, TheVersionTheChipRunsIsNotProgrammedAgain)
{
    // Makes the chip report 1.2, the version in kFirmwareName. Without these lines it reports 1.0
    // and the update would run.
    Chip().Set(0xE0, 0x82, 0x01);
    Chip().Set(0xE0, 0x83, 0x02);
    DropFirmware(kFirmwareName, TestSupport::IntelHex(Counting(100)));
    Build();
    EXPECT_TRUE(Chip().FlashOps().empty());
    EXPECT_EQ(ResetPulses(), 1u) << "only the constructor's";
    EXPECT_FALSE(Exists(Hal::TEMP_IMAGE));
    EXPECT_NE(m_Printed.find("it is the latest already!"), std::string::npos) << m_Printed;
}

TEST_F(Lt8668sxFirmwareUpdateTest, AHexFileWithoutEndRecordLeavesTheFlashUntouched)
{
    // The second argument leaves out the end record. The file is converted in full before the
    // flash is touched, so a truncated file costs neither the old firmware nor a second reset.
    DropFirmware(kFirmwareName, TestSupport::IntelHex(Counting(100), false));
    Build();
    EXPECT_TRUE(Chip().FlashOps().empty());
    EXPECT_EQ(Chip().PagesRead(), 0u);
    EXPECT_EQ(ResetPulses(), 1u);
    EXPECT_FALSE(Exists(Hal::TEMP_IMAGE));
    EXPECT_NE(m_Printed.find("Error: unable to find \":00000001\" fail!"), std::string::npos);
}

TEST_F(Lt8668sxFirmwareUpdateTest, ALinkPlantedAtTheTemporaryImageIsNotFollowed)
{
    Put("/etc/victim", "keep me");
    // The link must exist before Build, since the constructor creates the temporary image.
    std::filesystem::create_symlink(QW::Path::Resolve("/etc/victim"), QW::Path::Resolve(Hal::TEMP_IMAGE));
    const Bytes image = Counting(64, 3);
    DropFirmware(kFirmwareName, TestSupport::IntelHex(image));
    Build();
    // The target still has its text although the new firmware reached the flash, and the link
    // itself is gone afterwards.
    EXPECT_EQ(TestSupport::ReadWhole(QW::Path::Resolve("/etc/victim")), "keep me");
    EXPECT_EQ(Chip().FlashBytes(0, 64), image);
    EXPECT_FALSE(Exists(Hal::TEMP_IMAGE));
}

TEST_F(Lt8668sxFirmwareUpdateTest, OnlyTheFirstFirmwareTheListingGivesIsUsed)
{
    // The three images differ in content, so the flash shows which file was used. The third name
    // has no version, and the folder created below shares the name prefix without being a file.
    DropFirmware("LT8668SX_HDMI+TypeC_To_2Port_DSI_V3.4_a.hex", TestSupport::IntelHex(Counting(32, 1)));
    DropFirmware("LT8668SX_HDMI+TypeC_To_2Port_DSI_V3.5_b.hex", TestSupport::IntelHex(Counting(32, 2)));
    DropFirmware("LT8668SX_unnamed.hex", TestSupport::IntelHex(Counting(32, 3)));
    std::filesystem::create_directories(QW::Path::Resolve("/srv/lontium/LT8668SX_folder"));
    Build();
    EXPECT_EQ(Chip().FlashBytes(0, 32), Counting(32, 1));
    EXPECT_NE(m_Printed.find("fw check ok"), std::string::npos);
}

// The OSD update of the constructor, and the single OSD files.
class Lt8668sxOsdUpdateTest : public Lt8668sxControlHalTest
{
protected:
    // The version is read from the name of the first file. The three data files separate their
    // values with commas, line ends or blanks, and the conversion has to accept each form.
    void DropOsd(const std::string& version)
    {
        Put("/srv/lontium/osd/Osd_Version_" + version + "_release", "");
        Put("/srv/lontium/osd/Myfg0fg1bg_sram.txt", "0x11, 0x22, 0x33,\n");
        Put("/srv/lontium/osd/Mycmd_sram.txt", "0xA0,0xA1\n");
        Put("/srv/lontium/osd/FontData.txt", "0x0f 0xf0\n");
    }
};

TEST_F(Lt8668sxOsdUpdateTest, AnOsdVersionOtherThanTheChipsProgramsTheThreeFilesThenRestartsTheChip)
{
    LogCapture log("kvz.lt8668sxcontrolhal");
    DropOsd("2.3");
    Build();
    // Each text ends with the byte the text's end gives.
    EXPECT_EQ(Chip().FlashBytes(0x054000, 5), (Bytes{0x11, 0x22, 0x33, 0x00, 0xFF}));
    // Each table has its own place in the flash: colours at 0x054000, commands at 0x060000 and the
    // font at 0x068000.
    EXPECT_EQ(Chip().FlashBytes(0x060000, 4), (Bytes{0xA0, 0xA1, 0x00, 0xFF}));
    EXPECT_EQ(Chip().FlashBytes(0x068000, 4), (Bytes{0x0F, 0xF0, 0x00, 0xFF}));
    // The constructor's pulse and one more after all three files, not one for each file.
    EXPECT_EQ(ResetPulses(), 2u);
    EXPECT_FALSE(Exists(Hal::TEMP_IMAGE));
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG LT8668SX updates OSD config file: V2.3"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG LT8668SX updates OSD Font\n"), lines.end());
    EXPECT_NE(m_Printed.find("update osd color using bin file.\n"), std::string::npos) << m_Printed;
}

TEST_F(Lt8668sxOsdUpdateTest, TheOsdVersionTheChipRunsIsLeftAlone)
{
    // 1.0 is the OSD version the chip model reports by default.
    DropOsd("1.0");
    Build();
    EXPECT_TRUE(Chip().FlashOps().empty());
    EXPECT_EQ(ResetPulses(), 1u);
}

TEST_F(Lt8668sxOsdUpdateTest, AFileThatFailsDoesNotStopTheOthersAndTheChipIsRestartedAllTheSame)
{
    LogCapture log("kvz.lt8668sxcontrolhal");
    DropOsd("2.0");
    // Removes one of the three files after the version file is in place, so the update starts and
    // then fails halfway.
    std::filesystem::remove(QW::Path::Resolve("/srv/lontium/osd/Mycmd_sram.txt"));
    Build();
    EXPECT_EQ(Chip().FlashBytes(0x054000, 3), (Bytes{0x11, 0x22, 0x33}));
    EXPECT_EQ(Chip().FlashBytes(0x068000, 2), (Bytes{0x0F, 0xF0}));
    // The area of the missing file is not even erased to new content: it still reads 0xFF, while
    // the files on both sides of it were programmed.
    EXPECT_EQ(Chip().FlashBytes(0x060000, 1), Bytes{0xFF});
    EXPECT_EQ(ResetPulses(), 2u);
    const std::vector<std::string> lines = log.Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ERROR File /srv/lontium/osd/Mycmd_sram.txt does not exist"),
              lines.end());
}

TEST_F(Lt8668sxOsdUpdateTest, UpdateOsdConfigFileRefusesWhatItCannotConvertOrPlace)
{
    LogCapture log("kvz.lt8668sxcontrolhal");
    Hal& hal = Built();
    Put("/srv/lontium/osd/font.txt", "0x01");
    hal.UpdateOsdConfigFile(static_cast<Hal::UpdateType_e>(5), "/srv/lontium/osd/font.txt");
    EXPECT_EQ(log.Lines().back(), "ERROR Invalid update type: 5");
    hal.UpdateOsdConfigFile(Hal::UPDATE_TYPE_OSD_FONT, "");
    // The two blanks in the message are where the empty name stands.
    EXPECT_EQ(log.Lines().back(), "ERROR File name  is empty");
    // A folder passes the check that the path exists and fails only when it is converted, which
    // reaches the later error branch.
    std::filesystem::create_directories(QW::Path::Resolve("/srv/lontium/osd/folder.txt"));
    hal.UpdateOsdConfigFile(Hal::UPDATE_TYPE_OSD_FONT, "/srv/lontium/osd/folder.txt");
    EXPECT_EQ(log.Lines().back(), "ERROR Failed to convert Font file to binary");
    EXPECT_TRUE(Chip().FlashOps().empty());
    EXPECT_FALSE(Exists(Hal::TEMP_IMAGE));

    // A colour table larger than its 4 KiB sector is refused by the driver, nothing erased.
    std::string big;
    // Each "0x55," becomes one byte, so the table has at least 4200 bytes against the 4096 of the
    // sector.
    for (int i = 0; i < 4200; ++i)
        big += "0x55,";
    Put("/srv/lontium/osd/color.txt", big);
    Run([&] {
        hal.UpdateOsdConfigFile(Hal::UPDATE_TYPE_OSD_COLOR, "/srv/lontium/osd/color.txt");
        return 0;
    });
    EXPECT_EQ(log.Lines().back(), "ERROR Failed to update OSD Color\n");
    // The size is checked before the erase, so the colour table in the flash stays usable after
    // the refusal.
    EXPECT_TRUE(Chip().FlashOps().empty());
}

// The EDID the receiver presents: written by UpdateEdid, read back by ReadEdid, and checked by
// edid-decode, which knows what a conformant EDID holds.
TEST_F(Lt8668sxControlHalTest, AnEdidWrittenAndReadBackPassesEdidDecode)
{
    Hal& hal = Built();
    const std::string fixture = std::string(KORVALEN_SOURCE_DIR) + "/tests/fixtures/hal/edid-1080p60.bin";
    const std::string edid = TestSupport::ReadWhole(fixture);
    // Two EDID blocks of 128 bytes. Stops here if the fixture file is missing or cut, as the
    // checks below would then say nothing about the HAL.
    ASSERT_EQ(edid.size(), 256u);
    Put("/srv/edid/upload/monitor.bin", edid);
    EXPECT_TRUE(Run([&] { return hal.UpdateEdid("/srv/edid/upload/monitor.bin"); }));
    // The restart follows a write that was read back and found equal. The failing case in the next
    // test has none.
    EXPECT_EQ(ResetPulses(), 1u);

    const QW::CSlice<uint8_t> read = Run([&] { return hal.ReadEdid(); });
    ASSERT_EQ(read.Length(), 256u);
    const std::string back(read.Data(), read.Data() + read.Length());
    // Compared inside EXPECT_TRUE so that a failure does not print 256 binary bytes.
    EXPECT_TRUE(back == edid);
    Put("/tmp/read-back.bin", back);
    // Checks the bytes that came back from the chip, not the fixture. It needs the edid-decode
    // program on the machine that runs the tests.
    const TestSupport::CommandResult decoded =
        TestSupport::RunCommand({"edid-decode", "--check", QW::Path::Resolve("/tmp/read-back.bin")},
                                QW::Path::Resolve("/tmp"));
    EXPECT_EQ(decoded.status, 0) << decoded.out << decoded.err;
    EXPECT_NE(decoded.out.find("EDID conformity: PASS"), std::string::npos) << decoded.out;
    EXPECT_NE(decoded.out.find("KORVALEN"), std::string::npos) << decoded.out;
}

TEST_F(Lt8668sxControlHalTest, AnEdidThatReadsBackDifferentlyIsRefusedWithoutARestart)
{
    Hal& hal = Built();
    // The EDID lies at 0x070000. Its byte 200 fails to program, so one byte of the otherwise zero
    // image reads back differently.
    Chip().FailProgramAt(0x070000 + 200);
    Put("/srv/edid/upload/monitor.bin", Bytes(256, 0x00));
    EXPECT_FALSE(Run([&] { return hal.UpdateEdid("/srv/edid/upload/monitor.bin"); }));
    EXPECT_EQ(ResetPulses(), 0u);
    // A missing file is refused in the same way, again without a restart.
    EXPECT_FALSE(Run([&] { return hal.UpdateEdid("/srv/edid/upload/missing.bin"); }));
    EXPECT_EQ(ResetPulses(), 0u);
}
}  // namespace

namespace
{
// Sequences of two threads on the chip never interleave: an input selection (a write to 0xB0 of
// the home page) never lands while another thread's sequence has page 0xF0 selected.
TEST_F(Lt8668sxControlHalTest, RegisterSequencesOfTwoThreadsDoNotInterleave)
{
    Hal& hal = Built();
    // This thread keeps moving to page 0xF0 and back, while the main thread writes 0xB0 without
    // choosing a page. A selection that slipped in between would land on page 0xF0.
    std::thread keys([&] {
        for (int i = 0; i < 300; ++i)
            hal.GetHdcpKeyState();
    });
    for (int i = 0; i < 300; ++i)
        hal.SetInputSelection(i % 2 == 0 ? Hal::LT8668SX_INPUT_HDMI : Hal::LT8668SX_INPUT_USBC);
    // Joined before m_Writes is read, because the observer appends to it from both threads.
    keys.join();
    size_t selections = 0;
    for (const Write_t& write : m_Writes)
    {
        if (write.reg == 0xB0)
        {
            ++selections;
            EXPECT_EQ(write.page, 0xE0);
        }
    }
    // Each of the 300 calls wrote once, so no selection was lost while the other thread held the
    // chip.
    EXPECT_EQ(selections, 300u);
    // Asks the chip itself, and so does not depend on the page the observer kept track of.
    EXPECT_EQ(Chip().Get(0xF0, 0xB0), 0) << "no selection went to the InfoFrame page";
}
}  // namespace
