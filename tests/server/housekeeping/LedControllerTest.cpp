// LedController on its own schedule and thread, with the LED register in the recording FPGA
// window, the unit's state as its owners publish it, the USB devices as rows of "UsbDevice" and
// the USB-C hot plug in g_usbConnectStatus, all on the manual clock.

#include "HousekeepingTestSupport.h"

#include <memory>

#include "../LogCapture.h"
#include "GpioController.h"
#include "HdmiInputSource.h"
#include "I2cCommunicator.h"
#include "LedController.h"

namespace
{
using Led = LedController;
constexpr uint32_t kRegister = LedController::LED_REGISTER;

uint32_t First(uint32_t led)
{
    return 1u << (16 + led);
}
uint32_t Second(uint32_t led)
{
    return 1u << (24 + led);
}

class LedControllerTest : public HousekeepingTest::CHousekeepingFixture
{
protected:
    LedControllerTest()
    {
        Engine().CreateGroup("Unit", ".0", nullptr);
        Engine().CreateGroup("InputSelection", ".0", nullptr);
        Engine().CreateGroup("HdmiInput", ".1", nullptr);
        Engine().CreateGroup("VideoEncode", ".1", nullptr);
        Engine().CreateList("UsbDevice", ".1", nullptr);
        g_usbConnectStatus = true;
    }
    ~LedControllerTest() override
    {
        m_Led.reset();
        g_usbConnectStatus = true;
    }

    // Builds the controller on the values published so far and lets its first commit and first
    // poll run.
    void Build()
    {
        Engine().WaitForEvents();
        m_Led = std::make_unique<LedController>(m_Zel.Server(), m_Mem, m_I2c, m_Gpio);
        Settle();
        Advance(LedController::STATUS_PERIOD_MS);
    }
    // Returns once the changes so far are delivered and the controller's schedule has run what
    // is due now, and then what that posted to run at once (the poll's commit).
    void Settle() { ASSERT_TRUE(TestSupport::SettleOwnSchedule(Engine(), m_Led->Schedule())); }
    void Advance(uint64_t ms)
    {
        TestSupport::AdvanceInSteps(ms, 50, [this] { Settle(); });
    }
    // A change as the variable's owner publishes it, applied by the commit 100 ms later.
    void Set(const std::string& label, const std::string& inst, const std::string& value)
    {
        Engine().UpdateVar(label, inst, value);
        Settle();
        Advance(LedController::COMMIT_DELAY_MS);
    }
    void AddUsbDevice(const std::string& row)
    {
        ZEL::CParam data(ZEL::CParam::PT_OBJECT);
        data["usbdeviceBusId"] = ZEL::CParam("1-1");
        Engine().InsertRow("UsbDevice", ".1", row, data);
    }
    // The LED's two drive bits as a state: 1 first, 2 second, 5 neither.
    uint32_t Lit(uint32_t led) const
    {
        const uint32_t word = m_Mem.Word(kRegister);
        if ((word & First(led)) != 0)
            return 1;
        return (word & Second(led)) != 0 ? 2 : 5;
    }

    I2cCommunicator m_I2c{"/dev/i2c-1"};
    GpioController m_Gpio;
    std::unique_ptr<LedController> m_Led;
};

TEST_F(LedControllerTest, ASingleLedWriteSetsItsDriveBitAndTheWriteBit)
{
    Build();
    m_Mem.SetWord(kRegister, 0);
    m_Led->SetLedStatus(Led::LED_HDMI, Led::LED_STATUS_ON);
    EXPECT_EQ(m_Mem.Word(kRegister), 0x00040001u);
    m_Led->SetLedStatus(Led::LED_HDMI, Led::LED_STATUS_ON_SECOND);
    EXPECT_EQ(m_Mem.Word(kRegister), 0x04000001u);
    // A flashing state writes nothing; the flashing switches the LED.
    const size_t writes = m_Mem.WritesTo(kRegister).size();
    m_Led->SetLedStatus(Led::LED_HDMI, Led::LED_STATUS_FLASHING);
    EXPECT_EQ(m_Mem.WritesTo(kRegister).size(), writes);
    m_Led->SetLedStatus(Led::LED_HDMI, Led::LED_STATUS_OFF);
    EXPECT_EQ(m_Mem.Word(kRegister), 0x00000001u);

    m_Mem.SetWord(kRegister, 0);
    m_Led->SetIdLedStatus(true);
    EXPECT_EQ(m_Mem.Word(kRegister), 0x00200001u);
    EXPECT_EQ(m_Led->GetIdLedStatus(), Led::LED_STATUS_ON);
    m_Led->SetIdLedStatus(false);
    EXPECT_EQ(m_Mem.Word(kRegister), 0x00000001u);
    EXPECT_EQ(m_Led->GetIdLedStatus(), Led::LED_STATUS_OFF);
}

TEST_F(LedControllerTest, AtStartEveryLedFollowsTheUnitsStateAndIsPublished)
{
    Engine().UpdateVar("unitStatus", ".0", "1");
    Engine().UpdateVar("videoencodeStatus", ".1", "1");
    Engine().UpdateVar("hdmiinputHotPlugStatus", ".1", "1");
    Engine().UpdateVar("hdmiinputConnectionStatus", ".1", "2");
    Engine().UpdateVar("hdmiinputVideoHdcp", ".1", "2");
    Build();
    EXPECT_EQ(Lit(Led::LED_STATUS), 1u);
    EXPECT_EQ(Lit(Led::LED_STREAM), 1u);
    EXPECT_EQ(Lit(Led::LED_HDMI), 2u);
    // The first poll finds USB-C plugged and no device, on the HDMI input.
    EXPECT_EQ(Lit(Led::LED_USB), 2u);
    EXPECT_EQ(Lit(Led::LED_HDCP), 1u);
    EXPECT_EQ(Lit(Led::LED_ID), 5u);
    Advance(LedController::STATUS_PERIOD_MS);
    const std::vector<std::pair<const char*, const char*>> published = {
        {"ledStatus", "1"}, {"ledStream", "1"}, {"ledHdmi", "2"},
        {"ledUsb", "2"},    {"ledHdcp", "1"},   {"ledId", "5"}};
    for (const auto& [label, value] : published)
        EXPECT_EQ(Value(label, ".1"), value) << label;
}

TEST_F(LedControllerTest, TheLedsFollowTheirInputs)
{
    Build();
    struct Case_t
    {
        const char* label;
        const char* inst;
        const char* value;
        uint32_t led;
        uint32_t lit;
    };
    const Case_t cases[] = {
        {"unitStatus", ".0", "2", Led::LED_STATUS, 2},
        {"unitStatus", ".0", "1", Led::LED_STATUS, 1},
        {"videoencodeStatus", ".1", "1", Led::LED_STREAM, 1},
        {"videoencodeStatus", ".1", "2", Led::LED_STREAM, 2},
        // The HDMI LED is off without hot plug, whatever the connection.
        {"hdmiinputConnectionStatus", ".1", "1", Led::LED_HDMI, 5},
        {"hdmiinputHotPlugStatus", ".1", "1", Led::LED_HDMI, 1},
        {"hdmiinputConnectionStatus", ".1", "2", Led::LED_HDMI, 2},
        {"hdmiinputHotPlugStatus", ".1", "0", Led::LED_HDMI, 5},
        {"hdmiinputVideoHdcp", ".1", "2", Led::LED_HDCP, 1},
        {"hdmiinputVideoHdcp", ".1", "1", Led::LED_HDCP, 5},
        {"hdmiinputVideoHdcp", ".1", "3", Led::LED_HDCP, 1},
        {"hdmiinputVideoHdcp", ".1", "0", Led::LED_HDCP, 5},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + " " + c.value);
        Set(c.label, c.inst, c.value);
        EXPECT_EQ(Lit(c.led), c.lit);
    }
}

TEST_F(LedControllerTest, TheUsbLedShowsThePlugAndTheDevicesAndFlashesWhenUsbCDisagrees)
{
    g_usbConnectStatus = false;
    Build();
    EXPECT_EQ(Lit(Led::LED_USB), 5u);
    AddUsbDevice(".1.1.2");
    Advance(LedController::STATUS_PERIOD_MS);
    EXPECT_EQ(Lit(Led::LED_USB), 5u);

    // Plugged, on the HDMI input: a device lights the first bit within one poll, none the second.
    g_usbConnectStatus = true;
    Advance(LedController::STATUS_PERIOD_MS);
    EXPECT_EQ(Lit(Led::LED_USB), 1u);
    Engine().RemoveRow("UsbDevice", ".1", ".1.1.2");
    Advance(LedController::STATUS_PERIOD_MS);
    EXPECT_EQ(Lit(Led::LED_USB), 2u);

    // On the USB-C input the connection and the devices must agree.
    Set("inputselectionPrimary", ".0", "2");
    Set("hdmiinputConnectionStatus", ".1", "2");
    EXPECT_EQ(Lit(Led::LED_USB), 2u);
    AddUsbDevice(".1.1.3");
    Advance(LedController::STATUS_PERIOD_MS);
    // Disagreeing: the LED keeps its light until the first flashing step, then goes on and off.
    EXPECT_EQ(Lit(Led::LED_USB), 2u);
    std::vector<uint32_t> flashing;
    for (int step = 0; step < 4; ++step)
    {
        Advance(LedController::FLASHING_LED_INTERVAL);
        flashing.push_back(Lit(Led::LED_USB));
    }
    EXPECT_EQ(flashing, (std::vector<uint32_t>{1, 5, 1, 5}));
    EXPECT_EQ(Value("ledUsb", ".1"), "3");
    Set("hdmiinputConnectionStatus", ".1", "1");
    EXPECT_EQ(Lit(Led::LED_USB), 1u);
    Advance(LedController::FLASHING_LED_INTERVAL * 2);
    EXPECT_EQ(Lit(Led::LED_USB), 1u);
    EXPECT_EQ(Value("ledUsb", ".1"), "1");
}

TEST_F(LedControllerTest, ABurstOfChangesIsAppliedOnce100MsAfterTheLast)
{
    Build();
    LogCapture log("kvz.LedController");
    Engine().UpdateVar("unitStatus", ".0", "2");
    Settle();
    Advance(50);
    Engine().UpdateVar("videoencodeStatus", ".1", "1");
    Settle();
    Advance(50);
    Engine().UpdateVar("hdmiinputHotPlugStatus", ".1", "1");
    Settle();
    Advance(50);
    EXPECT_EQ(Lit(Led::LED_STATUS), 1u) << "not applied yet";
    Advance(50);
    EXPECT_EQ(Lit(Led::LED_STATUS), 2u);
    EXPECT_EQ(Lit(Led::LED_STREAM), 1u);
    EXPECT_EQ(Lit(Led::LED_HDMI), 2u);
    size_t commits = 0;
    for (const std::string& line : log.Lines())
        commits += line == "DEBUG CommitConfig" ? 1 : 0;
    EXPECT_EQ(commits, 1u);
}

TEST_F(LedControllerTest, TheIdentificationBlinkRunsOverTheFirstFiveLedsAndLeavesTheIdLedAlone)
{
    Engine().UpdateVar("unitStatus", ".0", "1");
    Engine().UpdateVar("hdmiinputVideoHdcp", ".1", "2");
    Build();
    m_Led->SetIdLedStatus(true);
    Set("unitUidLed", ".0", "1");
    constexpr uint32_t kFirstFive = 0x1F;
    auto drive = [this] { return m_Mem.Word(kRegister) >> 16; };
    std::vector<uint32_t> phases;
    for (int step = 0; step < 5; ++step)
    {
        Advance(LedController::UID_LED_INTERVAL);
        phases.push_back(drive() & (kFirstFive | kFirstFive << 8));
        EXPECT_NE(drive() & (1u << Led::LED_ID), 0u) << "step " << step;
    }
    // The first step starts the cycle: first bits, off, second bits, off.
    EXPECT_EQ(phases[1], kFirstFive);
    EXPECT_EQ(phases[2], 0u);
    EXPECT_EQ(phases[3], kFirstFive << 8);
    EXPECT_EQ(phases[4], 0u);

    // Changes meanwhile are kept for when the blink stops, which applies every LED again.
    Set("unitStatus", ".0", "2");
    Set("unitUidLed", ".0", "2");
    Advance(LedController::UID_LED_INTERVAL * 4);
    EXPECT_EQ(Lit(Led::LED_STATUS), 2u);
    EXPECT_EQ(Lit(Led::LED_HDCP), 1u);
    EXPECT_EQ(Lit(Led::LED_ID), 1u);
    EXPECT_EQ(Value("ledId", ".1"), "1");
}
}  // namespace
