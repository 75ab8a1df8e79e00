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
        LogCapture gadget("kvz.usbgdgtctrl");
        LogCapture importer("kvz.usbipclient");
        QW::Process::CRecordingRunner runner;
        std::vector<std::string> built;
        std::vector<std::string> destroyed;
        BuildAndDestroy(built, destroyed);
        // The real gadget controller and importer: the gadget modules loaded when the processor is
        // built, the vhci modules when the importer starts; unloaded in the reverse order.
        EXPECT_EQ(runner.ShellLines(),
                  (std::vector<std::string>{"modprobe libcomposite", "modprobe usb_f_hid", "modprobe usb_f_uvc",
                                            "modprobe usbip-core", "modprobe vhci-hcd", "modprobe -r vhci-hcd",
                                            "modprobe -r usbip-core", "modprobe -r usb_f_uvc", "modprobe -r usb_f_hid",
                                            "modprobe -r libcomposite"}));
        EXPECT_TRUE(importer.WaitForLine("stop usbip client"));
        // The gadget processor's function sets are all real and keep no journal.
        EXPECT_TRUE(built.empty());
        EXPECT_TRUE(destroyed.empty());
        EXPECT_TRUE(gadget.WaitForLine("DEBUG Unload modules for USB gadget done"));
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
