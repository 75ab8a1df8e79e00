#include "UsbSubsystem.h"

#include "../LogCapture.h"

#include "CServerOpts.h"
#include "CZelServer.h"
#include "Path.h"
#include "Process.h"
#include "StandInJournal.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

namespace
{
class UsbSubsystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char program[] = "korvalen-server";
        char* argv[] = {program, nullptr};
        m_Opts = std::make_unique<ZEL::CServerOpts>(1, argv, std::string(KORVALEN_SOURCE_DIR) + "/schema",
                                                    m_Root.Folder());
        ASSERT_TRUE(m_Opts->IsValid()) << m_Opts->GetError();
        m_Server = std::make_unique<ZEL::CZelServer>(*m_Opts);
        Engine().CreateGroup("Unit", ".0", nullptr);
        Engine().UpdateVar("unitModel", ".0", "K-TRV-4");
        StandInJournal::Clear();
    }
    void TearDown() override { m_Server->Stop(); }

    ZEL::CServerDataEngine& Engine() { return m_Server->GetDataEngine(); }

    // The stored unit mode and the FPGA image the board boots with.
    void SetUnitMode(const std::string& mode, const std::string& image)
    {
        std::filesystem::create_directories(m_Root("/rfs/active/boot"));
        ASSERT_EQ(::symlink(image.c_str(), m_Root("/rfs/active/boot/system.bit").c_str()), 0);
        Engine().UpdateVar("unitMode", ".0", mode);
    }

    // The journal of building the subsystem and, once it is gone, of its destruction.
    void BuildAndDestroy(std::vector<std::string>& built, std::vector<std::string>& destroyed)
    {
        auto usb = std::make_unique<UsbSubsystem>(*m_Server, m_RootSchedule);
        built = StandInJournal::Entries();
        usb.reset();
        const std::vector<std::string> all = StandInJournal::Entries();
        destroyed.assign(all.begin() + long(built.size()), all.end());
    }

    QW::Path::CScopedRoot m_Root;
    std::unique_ptr<ZEL::CServerOpts> m_Opts;
    std::unique_ptr<ZEL::CZelServer> m_Server;
    QW::CSchedule m_RootSchedule;
};

// A decoder builds its exporter: the group "UsbIpServer" is there, the usbip modules are loaded at
// the start and unloaded at the end.
TEST_F(UsbSubsystemTest, ADecoderExportsItsDevices)
{
    SetUnitMode("1", "lite_receive.bit");
    QW::Process::CRecordingRunner runner;
    {
        UsbSubsystem usb(*m_Server, m_RootSchedule);
        EXPECT_EQ(Engine().GetVar("zel.server", "usbipserverConnectStatus", ZEL::COid(".1")).Val().ToString(""), "2");
        EXPECT_EQ(runner.ShellLines(), (std::vector<std::string>{"modprobe usbip-core", "modprobe usbip-host"}));
        EXPECT_TRUE(StandInJournal::Entries().empty());
    }
    EXPECT_EQ(runner.ShellLines(), (std::vector<std::string>{"modprobe usbip-core", "modprobe usbip-host",
                                                             "modprobe -r usbip-host", "modprobe -r usbip-core"}));
}

// An encoder, and a unit whose mode is invalid (stored 3, or a mode its FPGA image does not match),
// import the devices of their decoder.
TEST_F(UsbSubsystemTest, AnyOtherUnitImportsAndPresentsThem)
{
    const std::vector<std::string> expectedBuilt = {"built GadgetProcessor", "called GadgetProcessor::SetUnitModel"};
    const std::vector<std::string> expectedDestroyed = {"destroyed GadgetProcessor"};
    const struct
    {
        const char* mode;
        const char* image;
    } units[] = {{"2", "lite_transmit.bit"}, {"3", "lite_receive.bit"}, {"1", "lite_transmit.bit"}};
    for (const auto& unit : units)
    {
        SCOPED_TRACE(std::string(unit.mode) + " " + unit.image);
        ::unlink(m_Root("/rfs/active/boot/system.bit").c_str());
        SetUnitMode(unit.mode, unit.image);
        StandInJournal::Clear();
        LogCapture gadget("kvz.usbgdgtproc");
        LogCapture importer("kvz.usbipclient");
        QW::Process::CRecordingRunner runner;
        std::vector<std::string> built;
        std::vector<std::string> destroyed;
        BuildAndDestroy(built, destroyed);
        // The real importer, started and stopped: the vhci modules loaded, then unloaded.
        EXPECT_EQ(runner.ShellLines(), (std::vector<std::string>{"modprobe usbip-core", "modprobe vhci-hcd",
                                                                 "modprobe -r vhci-hcd", "modprobe -r usbip-core"}));
        EXPECT_TRUE(importer.WaitForLine("stop usbip client"));
        EXPECT_EQ(built, expectedBuilt);
        EXPECT_EQ(destroyed, expectedDestroyed);
        const std::vector<std::string> lines = gadget.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG unit model \"K-TRV-4\""), lines.end());
    }
}

TEST_F(UsbSubsystemTest, StatusSubscribersAreCalledOnceEach)
{
    SetUnitMode("1", "lite_receive.bit");
    UsbSubsystem usb(*m_Server, m_RootSchedule);
    usb.UpdateUsbIpServerStatus();  // nobody to tell

    struct Counter
    {
        int calls = 0;
        void Count() { ++calls; }
    } first, second;
    const QW::CFunctor<void()> firstFunctor = QW::MakeFunctor(&first, &Counter::Count);
    usb.SubscribeUsbIpServerStatus(firstFunctor);
    usb.SubscribeUsbIpServerStatus(QW::MakeFunctor(&second, &Counter::Count));
    usb.UpdateUsbIpServerStatus();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);
    usb.UnsubscribeUsbIpServerStatus(firstFunctor);
    usb.UpdateUsbIpServerStatus();
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 2);
}
}  // namespace
