// HdbtController with its expanders on the board's bus models, the recording FPGA window and the
// manual clock: the start-up sequence, the status poll and its speed figure, the link power.

#include "HdmiTestSupport.h"

#include "ExpanderChip.h"
#include "HdbtController.h"
#include "Nca9555ControlHal.h"

namespace
{
class HdbtControllerTest : public HdmiTest::CHdmiFixture
{
protected:
    HdbtControllerTest()
    {
        m_Root.Export(430, "out", "0");
        m_Root.Export(358, "out", "1");
    }
    ~HdbtControllerTest() override { m_Controller.reset(); }

    void Start(bool encoder = true)
    {
        MakeUnit(encoder);
        Engine().WaitForEvents();
        const uint64_t start = QW::Clock::NowMs();
        m_Controller = TestSupport::RunOnManualClock(
            [this] { return std::make_unique<HdbtController>(Engine(), m_Schedule, m_Mem, m_Expanders); },
            [this, start]
            {
                // The clock moves on in 10 ms steps while the start waits.
                if (WritesTo(HdbtController::INIT_REG).empty())
                    m_QuietMs = QW::Clock::NowMs() - start + 10;
            });
        m_StartMs = QW::Clock::NowMs() - start;
    }
    void Video(uint32_t chroma, uint32_t depth)
    {
        Engine().UpdateVar("inputselectionActiveVideoChromaFormat", ".0", std::to_string(chroma));
        Engine().UpdateVar("inputselectionActiveVideoColorDepth", ".0", std::to_string(depth));
    }
    std::string Status(const char* label) { return Value(label, ".0"); }
    uint8_t PseBits() { return m_B.Get(Nca9555ControlHal::REG_OUTPUT_0) & 0x60; }

    CExpanderChip& m_A = m_Bus0.Attach(Nca9555ControlHal::EXPANDER_A_ADDR, std::make_unique<CExpanderChip>());
    CExpanderChip& m_B = m_Bus1.Attach(Nca9555ControlHal::EXPANDER_B_ADDR, std::make_unique<CExpanderChip>());
    Nca9555ControlHal m_Expanders{m_I2c1, m_I2c0, m_Gpio};
    std::unique_ptr<HdbtController> m_Controller;
    uint64_t m_QuietMs = 0;  // how long the registers were left alone
    uint64_t m_StartMs = 0;
};

TEST_F(HdbtControllerTest, StartUpSetsTheModeAndWritesTheLinkRegistersAfter800Ms)
{
    Start();
    EXPECT_EQ(WritesTo(HdbtController::INIT_REG), (std::vector<uint32_t>{1}));
    EXPECT_EQ(WritesTo(HdbtController::CONTROL_REG), (std::vector<uint32_t>{0xC80}));
    EXPECT_EQ(WritesTo(HdbtController::RESET_REG), (std::vector<uint32_t>{0}));
    EXPECT_GE(m_QuietMs, HdbtController::START_DELAY_MS);
    EXPECT_EQ(m_QuietMs, m_StartMs) << "written once the wait is over";
    // Receive mode on an encoder: bit 7 set and bits 6, 5 clear on A, bit 0 clear on B.
    EXPECT_EQ(m_A.Get(Nca9555ControlHal::REG_OUTPUT_0) & 0xE0, 0x80);
    EXPECT_EQ(m_B.Get(Nca9555ControlHal::REG_OUTPUT_0) & 0x01, 0x00);
    EXPECT_EQ(m_B.Get(Nca9555ControlHal::REG_OUTPUT_0) & 0x04, 0x04) << "RS-232 enabled";
    EXPECT_EQ(PseBits(), 0x00) << "the link power is off by default";
}

TEST_F(HdbtControllerTest, ADecoderTransmits)
{
    Start(false);
    EXPECT_EQ(m_A.Get(Nca9555ControlHal::REG_OUTPUT_0) & 0xE0, 0x60);
    EXPECT_EQ(m_B.Get(Nca9555ControlHal::REG_OUTPUT_0) & 0x01, 0x01);
}

TEST_F(HdbtControllerTest, ThePollPublishesTheLinkAndItsSpeed)
{
    Start();
    struct Case
    {
        const char* what;
        uint32_t status, chroma, depth, counter;
        std::string hdcp;
        const char* link;
        const char* speed;
        uint32_t control;
    } cases[] = {
        {"10-bit 4:2:2", 3, 3, 2, 3, "1", "3", "480", 0xC82},
        {"8-bit 4:2:0", 3, 2, 1, 5, "1", "3", "480", 0xC82},
        {"12-bit RGB without HDCP", 3, 1, 3, 2, "0", "2", "576", 0xC81},
        {"HDCP given as true", 3, 4, 1, 1, "true", "3", "192", 0xC82},
        {"no link", 2, 3, 2, 3, "1", "1", "0", 0xC80},
        {"a link without its speed bit", 1, 3, 2, 3, "1", "3", "0", 0xC80},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Mem.SetWord(HdbtController::STATUS_REG, c.status);
        m_Mem.SetWord(HdbtController::COUNTER_REG, c.counter);
        Video(c.chroma, c.depth);
        Set("hdmiinputVideoHdcp", ".1", c.hdcp);
        m_Mem.ClearRecord();
        Advance(HdbtController::POLL_PERIOD_MS);
        EXPECT_EQ(Status("hdbtConnectLinkStatus"), c.link);
        EXPECT_EQ(Status("hdbtConnectLinkSpeedStatus"), c.speed);
        EXPECT_EQ(WritesTo(HdbtController::CONTROL_REG), (std::vector<uint32_t>{c.control}));
    }

    // Video without a figure leaves the status and the control word alone.
    for (auto [chroma, depth] : {std::pair{0u, 2u}, {5u, 2u}, {3u, 0u}, {3u, 4u}, {9u, 1u}})
    {
        Video(chroma, depth);
        m_Mem.SetWord(HdbtController::STATUS_REG, 2);
        m_Mem.ClearRecord();
        Advance(HdbtController::POLL_PERIOD_MS);
        EXPECT_TRUE(WritesTo(HdbtController::CONTROL_REG).empty());
        EXPECT_EQ(Status("hdbtConnectLinkStatus"), "3");
    }
}

TEST_F(HdbtControllerTest, AWatchedChangeRestartsThePollPeriod)
{
    Start();
    Video(3, 2);
    m_Mem.SetWord(HdbtController::STATUS_REG, 3);
    m_Mem.SetWord(HdbtController::COUNTER_REG, 3);
    Advance(600);
    Set("hdmiinputConnectionStatus", ".1", "1");
    m_Mem.ClearRecord();
    Advance(900);
    EXPECT_EQ(ReadsOf(HdbtController::STATUS_REG), 0u) << "1000 ms after the change, not after the start";
    Advance(100);
    EXPECT_EQ(ReadsOf(HdbtController::STATUS_REG), 1u);
}

TEST_F(HdbtControllerTest, ClientsSwitchTheLinkPowerAndItsMode)
{
    Engine().UpdateVar("hdbtPseEnable", ".0", "1");
    Start();
    EXPECT_EQ(PseBits(), 0x20) << "read at construction";
    for (auto [value, bits] : {std::pair{"2", 0x00}, {"1", 0x20}, {"0", 0x00}})
    {
        Engine().Transact("test", {ZEL::COp("hdbtPseEnable", ZEL::COid(".0"), ZEL::CParam(value))});
        EXPECT_EQ(PseBits(), bits) << value;
    }
    Engine().Transact("test", {ZEL::COp("hdbtPseModeSelect", ZEL::COid(".0"), ZEL::CParam("1"))});
    EXPECT_EQ(PseBits(), 0x40);
    Engine().Transact("test", {ZEL::COp("hdbtPseModeSelect", ZEL::COid(".0"), ZEL::CParam("0"))});
    EXPECT_EQ(PseBits(), 0x00);
}
}  // namespace
