// OsdGenerator on the LT8668SX receiver's chip model: what reaches the chip's overlay registers
// (0xB7 on or off, 0xB8 to 0xBB the address) when the display is shown, hidden and refreshed,
// with the font of the board root in place or missing.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../../support/ManualClockRun.h"
#include "../../support/ZelTestServer.h"
#include "../LogCapture.h"
#include "../hal/BridgeChipTestSupport.h"
#include "../hal/GpioTestSupport.h"
#include "Clock.h"
#include "FpgaMemAdapter.h"
#include "GpioController.h"
#include "I2cCommunicator.h"
#include "Lt8668sxChip.h"
#include "Lt8668sxControlHal.h"
#include "OsdGenerator.h"
#include "Path.h"
#include "RecordingMemAdapter.h"

namespace
{
using Writes_t = std::vector<std::string>;
// A TrueType font of the host (fonts-dejavu-core), standing in for the board's.
constexpr const char* kHostFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr unsigned kReceiverResetGpio = 429;

// The overlay's commands for one show of an address: off, the four octets, on.
Writes_t Show(const std::string& b8, const std::string& b9, const std::string& ba, const std::string& bb)
{
    return {"B7=00", "B8=" + b8, "B9=" + b9, "BA=" + ba, "BB=" + bb, "B7=01"};
}

class OsdGeneratorTest : public ::testing::Test
{
protected:
    OsdGeneratorTest()
    {
        m_Root.Export(kReceiverResetGpio, "out", "1");
        m_Receiver = TestSupport::RunOnManualClock(
            [this] { return std::make_unique<Lt8668sxControlHal>(m_I2c, m_Gpio); });
        EXPECT_EQ(m_Zel.Error(), "");
        Engine().SetStrict(true);
        // The management interface is adapter ".1".
        Engine().UpdateVar("networkinterfaceRefInst", ".4.0.0.0.0", ".1");
        Engine().UpdateVar("networkadapterIpAddress", ".1", "10.0.2.61");
    }
    ~OsdGeneratorTest() override
    {
        m_Osd.reset();
        m_Zel.Stop();
    }

    ZEL::CServerDataEngine& Engine() { return m_Zel.Engine(); }
    void Build(bool withFont = true)
    {
        if (withFont)
        {
            const std::filesystem::path font = QW::Path::Resolve(OsdGenerator::OSD_FONT_PATH);
            std::filesystem::create_directories(font.parent_path());
            std::filesystem::copy_file(kHostFont, font);
        }
        m_Osd = std::make_unique<OsdGenerator>(Engine(), *m_Receiver);
        Engine().WaitForEvents();
        m_Bus.Clear();
    }
    void Change(const std::string& label, const std::string& inst, const std::string& value)
    {
        Engine().UpdateVar(label, inst, value);
        Engine().WaitForEvents();
    }
    // The writes to the overlay's registers since the last look, as "RR=VV".
    Writes_t OverlayWrites()
    {
        Writes_t writes;
        for (const std::string& access : m_Bus.Accesses(Lt8668sxControlHal::LT8668SX_I2C_ADDR, 0))
        {
            const std::string reg = access.substr(5, 2);
            if (access[0] == 'W' && reg >= "B7" && reg <= "BB")
                writes.push_back(access.substr(5));
        }
        m_Bus.Clear();
        return writes;
    }

    QW::Clock::CManualScope m_Clock;
    GpioTest::CGpioRoot m_Root;
    ChipTest::CTracedBus m_Bus{1};
    CLt8668sxChip& m_Chip =
        m_Bus.Attach(Lt8668sxControlHal::LT8668SX_I2C_ADDR, std::make_unique<CLt8668sxChip>("", 1, 0, 1, 0));
    I2cCommunicator m_I2c{"/dev/i2c-1"};
    GpioController m_Gpio;
    RecordingMemAdapter m_Mem;
    FpgaMemAdapter::CScopedStore m_Window{m_Mem};
    std::unique_ptr<Lt8668sxControlHal> m_Receiver;
    TestSupport::CZelTestServer m_Zel{QW::Path::Root()};
    LogCapture m_Log{"osdgenerator"};
    std::unique_ptr<OsdGenerator> m_Osd;
};

TEST_F(OsdGeneratorTest, AShowSwitchesTheOverlayOffWritesTheAddressAndSwitchesItOn)
{
    Build();
    m_Osd->EnableOsd(true);
    EXPECT_EQ(OverlayWrites(), Show("0A", "00", "02", "3D"));
    EXPECT_EQ(m_Chip.Get(0xE0, 0xB7), 1);
    // Each show looks the address up again (here of another adapter, whose address is not
    // watched) and repeats the three commands.
    Engine().UpdateVar("networkadapterIpAddress", ".2", "192.168.1.200");
    Engine().UpdateVar("networkinterfaceRefInst", ".4.0.0.0.0", ".2");
    Engine().WaitForEvents();
    m_Osd->EnableOsd(true);
    EXPECT_EQ(OverlayWrites(), Show("C0", "A8", "01", "C8"));
    // Hiding switches the overlay off, once more when already hidden.
    m_Osd->EnableOsd(false);
    m_Osd->EnableOsd(false);
    EXPECT_EQ(OverlayWrites(), (Writes_t{"B7=00", "B7=00"}));
    EXPECT_EQ(m_Chip.Get(0xE0, 0xB7), 0);
}

TEST_F(OsdGeneratorTest, AWatchedChangeRefreshesAShownOverlayAndOnlyLogsWhileHidden)
{
    Build();
    m_Osd->EnableOsd(true);
    OverlayWrites();
    // No new lookup: the address shown stays the one looked up at the show.
    Engine().UpdateVar("networkinterfaceRefInst", ".4.0.0.0.0", ".2");
    for (const char* label : {"unitModel", "nmosName", "nmosLastConnectId"})
    {
        SCOPED_TRACE(label);
        Change(label, ".0", std::string("new ") + label);
        EXPECT_EQ(OverlayWrites(), Show("0A", "00", "02", "3D"));
    }
    Change("outputVideoFormat", ".0", "42");
    EXPECT_EQ(OverlayWrites(), Show("0A", "00", "02", "3D"));
    // The watched address is shown as it changes.
    Change("networkadapterIpAddress", ".1", "10.0.2.62");
    EXPECT_EQ(OverlayWrites(), Show("0A", "00", "02", "3E"));

    m_Osd->EnableOsd(false);
    OverlayWrites();
    Change("unitModel", ".0", "another model");
    Change("networkadapterIpAddress", ".1", "10.0.2.63");
    EXPECT_EQ(OverlayWrites(), Writes_t{});
    EXPECT_TRUE(m_Log.WaitForLine(
        "HandleEvent label unitModel, inst .0, oldVal new unitModel, newVal another model"));
}

TEST_F(OsdGeneratorTest, WithoutItsFontTheDisplayStillShowsButFollowsNothing)
{
    Build(false);
    EXPECT_TRUE(m_Log.WaitForLine("ERROR Open font /rfs/active/fonts/SourceSansPro-Regular.ttf failed"));
    m_Osd->EnableOsd(true);
    EXPECT_EQ(OverlayWrites(), Show("0A", "00", "02", "3D"));
    Change("unitModel", ".0", "another model");
    Change("networkadapterIpAddress", ".1", "10.0.2.62");
    EXPECT_EQ(OverlayWrites(), Writes_t{});
    for (const std::string& line : m_Log.Lines())
        EXPECT_EQ(line.find("HandleEvent"), std::string::npos) << line;
}

TEST_F(OsdGeneratorTest, AnAddressThatIsNotDottedIPv4LeavesTheOctetsAsTheyAre)
{
    Build();
    Engine().UpdateVar("networkinterfaceRefInst", ".4.0.0.0.0", "");
    m_Osd->EnableOsd(true);
    EXPECT_EQ(OverlayWrites(), (Writes_t{"B7=00", "B7=01"}));
}
}  // namespace
