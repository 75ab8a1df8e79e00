// MipiControlHal on a recording window, with the receiver bridge's HAL on its chip model on a
// simulated bus 1.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../LogCapture.h"
#include "BridgeChipTestSupport.h"
#include "GpioTestSupport.h"
#include "Lt8668sxChip.h"
#include "MipiControlHal.h"
#include "RecordingMemAdapter.h"
#include "TimelineSupport.h"
#include "VideoHalTestSupport.h"

namespace
{
using Hal = MipiControlHal;
using Write_t = RecordingMemAdapter::Write_t;

constexpr unsigned kMipiResetGpio = 334;  // MIO 0

// The HAL under test on a recorded register window, with a real receiver HAL on its chip model.
// m_Hal keeps using the receiver it is given, so m_Receiver is declared before it and outlives it.
class MipiControlHalTest : public ::testing::Test
{
protected:
    MipiControlHalTest()
    {
        {
            QW::Clock::CManualScope clock;
            RunPassingWaits([this] { m_Receiver = std::make_unique<Lt8668sxControlHal>(m_I2c, m_Gpio); });
        }
        m_Hal = std::make_unique<Hal>(m_Mem, m_Gpio, *m_Receiver);
        m_Bus.Clear();
        // The capture starts after both HALs are built and the bus trace is cleared, so the tests
        // see only what their own calls log and access.
        m_Log = std::make_unique<LogCapture>("korvalen.mipicontrolhal");
    }

    // The receiver's registers of its home page.
    uint8_t Receiver(uint8_t reg) const { return m_Chip.Get(0xE0, reg); }

    GpioTest::CGpioRoot m_Root;
    ChipTest::CTracedBus m_Bus{1};
    CLt8668sxChip& m_Chip = m_Bus.Attach(Lt8668sxControlHal::LT8668SX_I2C_ADDR,
                                         std::make_unique<CLt8668sxChip>("", 1, 0, 1, 0));
    I2cCommunicator m_I2c{"/dev/i2c-1"};
    GpioController m_Gpio;
    RecordingMemAdapter m_Mem;
    std::unique_ptr<Lt8668sxControlHal> m_Receiver;
    std::unique_ptr<Hal> m_Hal;
    std::unique_ptr<LogCapture> m_Log;
};

// The control word goes from 0x7 to 0x6: only the bypass bit 0 falls. The blanking word holds
// lines above pixels, 0x5A = 90 and 0x230 = 560, which are 2250 - 2160 and 4400 - 3840. The size
// word is built the same way, 0x0870 = 2160 above 0x0F00 = 3840.
TEST_F(MipiControlHalTest, TheTransmitterTakesDataTypeBlankingAndSizeWithTheBypassOff)
{
    m_Mem.SetWord(Hal::REG_CONTROL, 0x7);
    m_Hal->SetMipiTx(DISPLAY_TYPE_3840x2160P_6000, VIDEO_CHROMA_YCBCR422, VIDEO_COLOR_DEPTH_10,
                     VIDEO_TIMING_STD_CTA861);
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{
                                  {0x901CC, 0x0C}, {0x90198, 0x6}, {0x901C0, 0x005A0230}, {0x901D0, 0x08700F00}}));
    EXPECT_EQ(m_Log->Lines(),
              std::vector<std::string>{"DEBUG SetMipiTx() format:60 chromaFormat:3 colorDepth:2 timingStd:1"});
}

TEST_F(MipiControlHalTest, TheReceiverPathIsSetAndTheReceiverBridgeGetsItsCapabilityAndInput)
{
    // Starting from 0x6 shows that the receiver path replaces the control word as a whole: the
    // write is 1, not 0x7.
    m_Mem.SetWord(Hal::REG_CONTROL, 0x6);
    EXPECT_TRUE(m_Hal->SetMipiRx(DISPLAY_TYPE_1920x1080P_6000, INPUT_TYPE_USBC, ENABLE_ON, HDCP_RX_CAPABILITY_3,
                                 VIDEO_CHROMA_YCBCR422, VIDEO_COLOR_DEPTH_10, VIDEO_TIMING_STD_CTA861));
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{0x906C4, 1},
                                                     {0x901CC, 0x0C},
                                                     {0x90198, 1},
                                                     {0x901C0, 0x002D0118},
                                                     {0x901D0, 0x04380780}}));
    EXPECT_EQ(Receiver(0xB5), 0x02);
    EXPECT_EQ(Receiver(0xB0), 0x22);

    // Disabled: the path and the whole control word off, the size and the bridge still set.
    m_Mem.ClearRecord();
    EXPECT_TRUE(m_Hal->SetMipiRx(DISPLAY_TYPE_1920x1080P_6000, INPUT_TYPE_HDMI, static_cast<Enable_e>(0),
                                 HDCP_RX_CAPABILITY_2, VIDEO_CHROMA_RGB, VIDEO_COLOR_DEPTH_8,
                                 VIDEO_TIMING_STD_CTA861));
    // Disabling skips the data type and the blanking. The bridge is still set to the new input:
    // 0xB0 goes from 0x22 for USB-C to 0x11 for HDMI.
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{0x906C4, 0}, {0x90198, 0}, {0x901D0, 0x04380780}}));
    EXPECT_EQ(Receiver(0xB0), 0x11);
    EXPECT_EQ(Receiver(0xB2), 0x11);
}

// The input type is checked first, so neither the window nor the bridge is accessed, and the
// caller learns of it by the false result.
TEST_F(MipiControlHalTest, InputTypeNoneOnlyWarns)
{
    EXPECT_FALSE(m_Hal->SetMipiRx(DISPLAY_TYPE_1920x1080P_6000, INPUT_TYPE_NONE, ENABLE_ON, HDCP_RX_CAPABILITY_1,
                                  VIDEO_CHROMA_RGB, VIDEO_COLOR_DEPTH_8, VIDEO_TIMING_STD_CTA861));
    EXPECT_TRUE(m_Mem.Accesses().empty());
    EXPECT_TRUE(m_Bus.Accesses(Lt8668sxControlHal::LT8668SX_I2C_ADDR, 0xE0).empty());
    EXPECT_EQ(m_Log->Lines().back(), "WARN SetMipiRx() Invalid parameter: inputType=0");
}

TEST_F(MipiControlHalTest, ChromaAndDepthPickTheColourSpaceAndItsDataType)
{
    struct Case_t
    {
        // Kept as plain numbers and cast at the call, so that values outside the enumerations can
        // be tried as well.
        uint32_t chroma;
        uint32_t depth;
        Hal::ColorSpace_e space;
        uint32_t dataType;
    };
    const Case_t cases[] = {
        {0, 0, Hal::ColorSpace_e(4), 0x0C}, {1, 3, Hal::ColorSpace_e(9), 0x3E}, {2, 1, Hal::ColorSpace_e(3), 0x2C},
        {2, 2, Hal::ColorSpace_e(1), 0x3D}, {2, 3, Hal::ColorSpace_e(1), 0x3D}, {3, 1, Hal::ColorSpace_e(3), 0x2C},
        {3, 2, Hal::ColorSpace_e(4), 0x0C}, {3, 3, Hal::ColorSpace_e(5), 0x1C}, {4, 2, Hal::ColorSpace_e(9), 0x3E},
        // Outside the table: the first row.
        {7, 2, Hal::ColorSpace_e(4), 0x0C}, {3, 4, Hal::ColorSpace_e(4), 0x0C}, {5, 9, Hal::ColorSpace_e(4), 0x0C},
    };
    for (const Case_t& c : cases)
    {
        const Hal::ColorSpace_e space = Hal::GetTranslateColorSpace(VideoChromaFormat_e(c.chroma), VideoColorDepth_e(c.depth));
        EXPECT_EQ(space, c.space) << c.chroma << " " << c.depth;
        EXPECT_EQ(Hal::GetDataType(space), c.dataType) << c.chroma << " " << c.depth;
    }
    // Indexed by the colour space's value. The last two entries, 12 and 13, have no data type and
    // give 0.
    const uint32_t types[] = {0x3D, 0x3D, 0x3D, 0x2C, 0x0C, 0x1C, 0x3E, 0x0D, 0x1D, 0x3E, 0x0D, 0x1D, 0, 0};
    for (uint32_t space = 0; space < std::size(types); ++space)
        EXPECT_EQ(Hal::GetDataType(Hal::ColorSpace_e(space)), types[space]) << space;
    // Only the data type is written; the width and height passed here cause no write of their own.
    m_Hal->SetVideoFormat(1920, 1080, Hal::ColorSpace_e(8));
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{0x901CC, 0x1D}}));
}

// Bit 0 is the bypass, bit 1 the black frame on the encoder's side and bit 2 the one on the other
// side. Switching one side on clears the other: 0x3 becomes 0x5, with bit 0 kept. Switching off
// clears both, 0x7 to 0x1, and a value that is neither on nor off leaves the word alone.
TEST_F(MipiControlHalTest, BypassAndBlackFramesShareTheControlRegister)
{
    struct Case_t
    {
        uint32_t before;
        Hal::OutputBlackFrame_e black;
        bool encoderSide;
        uint32_t after;
    };
    const Case_t cases[] = {
        {0x3, Hal::BLACK_FRAME_ON, false, 0x5},
        {0x7, Hal::BLACK_FRAME_OFF, true, 0x1},
        {0x0, Hal::BLACK_FRAME_ON, true, 0x2},
        {0x9, Hal::OutputBlackFrame_e(2), true, 0x9},
    };
    for (const Case_t& c : cases)
    {
        m_Mem.SetWord(Hal::REG_CONTROL, c.before);
        m_Hal->SetBlackFrame(c.black, c.encoderSide);
        EXPECT_EQ(m_Mem.Word(Hal::REG_CONTROL), c.after) << c.before;
    }
    // Starts with a black frame bit set, to show that the bypass changes bit 0 alone.
    m_Mem.SetWord(Hal::REG_CONTROL, 0x4);
    m_Hal->SetByPass(Hal::BYPASS_ON);
    EXPECT_EQ(m_Mem.Word(Hal::REG_CONTROL), 0x5u);
    m_Hal->SetByPass(Hal::BYPASS_OFF);
    EXPECT_EQ(m_Mem.Word(Hal::REG_CONTROL), 0x4u);
}

TEST_F(MipiControlHalTest, LoopBackSwitchesTheBypassOnAndSetsTheReceiverBridge)
{
    EXPECT_TRUE(m_Hal->SetLoopBack(DISPLAY_TYPE_1920x1080P_6000, INPUT_TYPE_HDMI, HDCP_RX_CAPABILITY_2,
                                   VIDEO_CHROMA_RGB, VIDEO_COLOR_DEPTH_12, VIDEO_TIMING_STD_CTA861));
    // The bypass goes on before the data type is written, while SetMipiTx writes the data type
    // first. RGB at 12 bits takes 0x3E, as in the table of colour spaces.
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{
                                  {0x90198, 1}, {0x901CC, 0x3E}, {0x901C0, 0x002D0118}, {0x901D0, 0x04380780}}));
    EXPECT_EQ(Receiver(0xB0), 0x11);
    EXPECT_EQ(m_Log->Lines().front(),
              "DEBUG SetLoopBack() format:42 inputType:1 chromaFormat:1 colorDepth:3 timingStd:1");

    m_Bus.Clear();
    EXPECT_TRUE(m_Hal->RestoreLt8668sxConfig(INPUT_TYPE_USBC, HDCP_RX_CAPABILITY_3, VIDEO_CHROMA_YCBCR420,
                                             VIDEO_COLOR_DEPTH_8));
    EXPECT_EQ(Receiver(0xB0), 0x22);
    EXPECT_EQ(m_Log->Lines().back(), "DEBUG RestoreLt8668sxConfig() inputType:2, hdcpCap:3, chromaFormat:2, colorDepth:1");

    // InitInput sets the receiver's audio mode too, unless the mode is 5.
    m_Hal->InitInput(HDCP_RX_CAPABILITY_1, INPUT_TYPE_HDMI, AUDIO_MODE_RAW);
    EXPECT_EQ(m_Chip.Get(0xE6, 0x18), 1);
    // The register already holds 1 from the raw mode, so an unchanged 1 shows that mode 5 skipped
    // the write; the PCM call then proves that the register can still change.
    m_Hal->InitInput(HDCP_RX_CAPABILITY_1, INPUT_TYPE_HDMI, AUDIO_MODE_AUTO_5);
    EXPECT_EQ(m_Chip.Get(0xE6, 0x18), 1);
    m_Hal->InitInput(HDCP_RX_CAPABILITY_1, INPUT_TYPE_HDMI, AUDIO_MODE_PCM);
    EXPECT_EQ(m_Chip.Get(0xE6, 0x18), 0);
}

// Opening a block writes 3 and closing it writes 0, at 0x901AC for the receiver and 0x901B0 for
// the transmitter. The port status stays 2 while only port 0 reports, and turns to 1 once port 1
// holds 0x10 as well.
TEST_F(MipiControlHalTest, BlocksPortsAndStatus)
{
    m_Hal->OpenMipiRx();
    m_Hal->CloseMipiRx();
    m_Hal->OpenMipiTx();
    m_Hal->CloseMipiTx();
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{0x901AC, 3}, {0x901AC, 0}, {0x901B0, 3}, {0x901B0, 0}}));
    m_Mem.SetWord(Hal::REG_RX_PORT0_FORMAT, 42);
    m_Mem.SetWord(Hal::REG_RX_PORT1_FORMAT, 60);
    EXPECT_EQ(m_Hal->GetMipiPort0VideoFormat(), 42u);
    EXPECT_EQ(m_Hal->GetMipiPort1VideoFormat(), 60u);
    EXPECT_TRUE(m_Hal->GetMipiTxReady());
    EXPECT_EQ(m_Hal->GetMipiTxPortStatus(), 2u);
    m_Mem.SetWord(Hal::REG_TX_PORT0_STATUS, 1);
    EXPECT_EQ(m_Hal->GetMipiTxPortStatus(), 2u);
    m_Mem.SetWord(Hal::REG_TX_PORT1_STATUS, 0x10);
    EXPECT_EQ(m_Hal->GetMipiTxPortStatus(), 1u);
}

// Both blocks are put into reset 100 ms before the board line falls and are released as it falls.
// The line then stays low for 100 ms, and the call returns as soon as it rises, without a further
// wait.
TEST_F(MipiControlHalTest, ResetHoldsBothBlocksThenTheBoardLine)
{
    GpioTest::CTimeline timeline(m_Root);
    timeline.TracePin("mipi", kMipiResetGpio);
    timeline.TraceWindow(m_Mem);
    // Starts at -1 so that the 0 must come from the call.
    int result = -1;
    timeline.Run([&] { result = m_Hal->ResetMipiRxTx(); });
    EXPECT_EQ(result, 0);
    // Within one millisecond the pin comes before the registers.
    EXPECT_EQ(timeline.Events(), (std::vector<std::string>{"0 [0x9019c]=0x3", "0 [0x90194]=0x3", "100 mipi=0",
                                                           "100 [0x9019c]=0x0", "100 [0x90194]=0x0", "200 mipi=1"}));
    EXPECT_EQ(timeline.ElapsedMs(), 200u);
}
}  // namespace
