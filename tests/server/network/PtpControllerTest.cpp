// The PTP service on a private board root: the data model with this checkout's schema, the FPGA
// window on a recording store, a recording stack behind the engine, and the manual clock, so that
// each 200 ms status poll runs when the test moves the clock on.

#include "PtpController.h"
#include "RecordingMacnica.h"
#include "RecordingMemAdapter.h"

#include "../../support/ZelTestServer.h"
#include "../LogCapture.h"
#include "FpgaMemAdapter.h"

#include "CParam.h"
#include "CServerDataEngine.h"
#include "Clock.h"
#include "Path.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Calls_t = std::vector<std::string>;

// Addresses of the documentation range, on no interface of this machine: the engine joins nothing
// and nothing is sent.
constexpr const char* ETH0_IP = "198.51.100.7";
constexpr const char* ETH0_MAC = "02:00:00:c6:33:07";
constexpr const char* ETH1_IP = "198.51.100.8";
constexpr const char* ETH1_MAC = "02:00:00:c6:33:08";

class PtpControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* folder : {"/rfs", "/rfs/active", "/rfs/active/boot"})
            ::mkdir(m_Root(folder).c_str(), 0755);
        ASSERT_EQ(m_Zel.Error(), "");
        Engine().CreateGroup("Unit", ".0", nullptr);
        Engine().CreateList("NetworkAdapter", ".0", nullptr);
        AddAdapter(".1", "0", ETH0_IP, ETH0_MAC);
        AddAdapter(".2", "1", ETH1_IP, ETH1_MAC);
        m_Store.SetWord(PtpController::VIDEO_SYNC_REG, 0xff);
    }

    void TearDown() override
    {
        m_Controller.reset();
        m_Zel.Stop();
    }

    void AddAdapter(const std::string& row, const std::string& index, const std::string& ip,
                    const std::string& mac)
    {
        ZEL::CParam data(ZEL::CParam::PT_OBJECT);
        data["networkadapterIndex"] = ZEL::CParam(index);
        data["networkadapterIpAddress"] = ZEL::CParam(ip);
        data["networkadapterMacAddress"] = ZEL::CParam(mac);
        Engine().InsertRow("NetworkAdapter", ".0", row, data);
    }

    // 1 decoder, 2 encoder: the data model's mode and the FPGA image it needs.
    void Build(uint32_t mode)
    {
        const std::string link = m_Root("/rfs/active/boot/system.bit");
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(mode == 1 ? "lite_receive.bit" : "lite_transmit.bit", link.c_str()), 0);
        Engine().UpdateVar("unitMode", ".0", std::to_string(mode));
        m_Controller =
            std::make_unique<PtpController>(m_Zel.Server(), m_RootSchedule, [this] { return m_Stack; });
        Settle();
    }

    // Returns once the changes so far are delivered and the service's schedule has run what is due.
    void Settle()
    {
        Engine().WaitForEvents();
        auto ran = std::make_shared<std::promise<void>>();
        std::future<void> done = ran->get_future();
        m_Controller->Schedule().AddEvent(QW::CFunctor<void()>::FromCallable([ran] { ran->set_value(); }), 0,
                                          false);
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        Engine().WaitForEvents();
    }

    // Runs the status poll n times.
    void Poll(int n = 1)
    {
        for (int i = 0; i < n; ++i)
        {
            QW::Clock::AdvanceMs(PtpController::STATUS_PERIOD_MS);
            Settle();
        }
    }

    // The stack calls since the last look.
    Calls_t NewCalls()
    {
        const Calls_t all = m_Stack->Calls();
        Calls_t fresh(all.begin() + long(m_Seen), all.end());
        m_Seen = all.size();
        return fresh;
    }

    // A server write: it reaches the service as a client's would, past the schema's ranges.
    void Change(const std::string& label, const std::string& value, const std::string& inst = ".1")
    {
        Engine().UpdateVar(label, inst, value);
        Settle();
    }
    ZEL::CRet Set(const std::string& label, const std::string& value)
    {
        const ZEL::CRet ret =
            Engine().Transact("test", {ZEL::COp(label, ZEL::COid(".1"), ZEL::CParam(value))});
        Settle();
        return ret;
    }

    std::string Value(const std::string& label, const std::string& inst = ".1")
    {
        return Engine().GetVar("test", label, ZEL::COid(inst)).Val().ToString("<none>");
    }
    bool VideoSyncBit() { return (m_Store.Word(PtpController::VIDEO_SYNC_REG) >> 3 & 1) != 0; }

    void Report(const IMacnicaInterface::MacnicPtpMasterInfo_t& info,
                IMacnicaInterface::MacnicaPtpMasterEventType_e kind)
    {
        const auto [callback, user] = m_Stack->Callback();
        ASSERT_NE(callback, nullptr);
        IMacnicaInterface::MacnicPtpMasterInfo_t copy = info;
        callback(user, copy, kind);
        Engine().WaitForEvents();
    }

    ZEL::CServerDataEngine& Engine() { return m_Zel.Engine(); }

    QW::Clock::CManualScope m_Clock;
    QW::Path::CScopedRoot m_Root;
    RecordingMemAdapter m_Store;
    FpgaMemAdapter::CScopedStore m_Window{m_Store};
    std::shared_ptr<RecordingMacnica> m_Stack = std::make_shared<RecordingMacnica>();
    TestSupport::CZelTestServer m_Zel{m_Root.Folder()};
    QW::CSchedule m_RootSchedule;
    std::unique_ptr<PtpController> m_Controller;
    size_t m_Seen = 0;
};

const Calls_t RESTART_ON_ETH0 = {"PtpStop", "PtpStart 0", "SetGrandMasterDomain 127",
                                 "SetPtpLogAnnounceInterval 0", "SetPtpIpAddress"};

TEST_F(PtpControllerTest, SettingsRestartTheEngineOnTheChosenPortWithItsAddresses)
{
    Build(2);
    // The opening (engine construction) and the first pass with the schema's defaults.
    EXPECT_EQ(NewCalls(), (Calls_t{"SetLogLevel 5", "PtpInit", "PtpOpen", "SetMacnicaMasterCbFunc",
                                   "SetLogLevel 2", "PtpStop", "PtpStart 0", "SetGrandMasterDomain 127",
                                   "SetPtpLogAnnounceInterval 0", "SetPtpIpAddress"}));
    EXPECT_EQ(m_Stack->SourceIp(), (std::vector<uint8_t>{198, 51, 100, 7}));

    struct Case_t
    {
        const char* label;
        const char* value;
        Calls_t calls;
    };
    const Case_t cases[] = {
        // Only the low 8 bits of the domain count.
        {"ptpDomain",
         "300",
         {"PtpStop", "PtpStart 0", "SetGrandMasterDomain 44", "SetPtpLogAnnounceInterval 0",
          "SetPtpIpAddress"}},
        {"ptpDomain", "127", RESTART_ON_ETH0},
        {"ptpLogAnnounceInterval",
         "-3",
         {"PtpStop", "PtpStart 0", "SetGrandMasterDomain 127", "SetPtpLogAnnounceInterval -3",
          "SetPtpIpAddress"}},
        {"ptpLogAnnounceInterval", "0", RESTART_ON_ETH0},
        // 0 and "false" leave the connector and the sync mode as they are.
        {"ptpSyncMode", "0", {}},
        {"ptpPortConnector", "false", {}},
        {"ptpPortConnector", "true", {}},
        // Levels above 7 do not reach the stack; none restarts it.
        {"ptpLogLevel", "9", {}},
        {"ptpLogLevel", "4", {"SetLogLevel 4"}},
        // Another adapter's address is not the port's.
        {"networkadapterIpAddress", "198.51.100.70", {}},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::string(c.label) + " " + c.value);
        Change(c.label, c.value, std::string(c.label) == "networkadapterIpAddress" ? ".2" : ".1");
        EXPECT_EQ(NewCalls(), c.calls);
    }

    // The port's new address is handed over again without a restart.
    Change("networkadapterIpAddress", "198.51.100.9", ".1");
    EXPECT_EQ(NewCalls(),
              (Calls_t{"SetGrandMasterDomain 127", "SetPtpLogAnnounceInterval 0", "SetPtpIpAddress"}));
    EXPECT_EQ(m_Stack->SourceIp(), (std::vector<uint8_t>{198, 51, 100, 9}));

    // Another port: the engine runs there with that adapter's addresses.
    ASSERT_TRUE(Set("ptpPortConnector", "2").Success());
    EXPECT_EQ(NewCalls(), (Calls_t{"PtpStop", "PtpStart 1", "SetGrandMasterDomain 127",
                                   "SetPtpLogAnnounceInterval 0", "SetPtpIpAddress"}));
    EXPECT_EQ(m_Stack->SourceIp(), (std::vector<uint8_t>{198, 51, 100, 70}))
        << "its address of the change above";
    EXPECT_EQ(m_Stack->SourceMac(), (std::vector<uint8_t>{0x02, 0x00, 0x00, 0xc6, 0x33, 0x08}));

    // Sync mode 3 stops the engine, clears the video sync bit and the encoder's locked word.
    m_Store.ClearRecord();
    ASSERT_TRUE(Set("ptpSyncMode", "3").Success());
    EXPECT_EQ(NewCalls(), Calls_t{"PtpStop"});
    EXPECT_FALSE(VideoSyncBit());
    EXPECT_EQ(m_Store.WritesTo(PtpController::PTP_LOCKED_REG), std::vector<uint32_t>{0});
    // Stopped, an address change hands nothing over.
    Change("networkadapterIpAddress", "198.51.100.10", ".2");
    EXPECT_EQ(NewCalls(), Calls_t{});
    // Clients stay within the ranges the stack takes.
    EXPECT_FALSE(Set("ptpDomain", "128").Success());
    EXPECT_FALSE(Set("ptpLogLevel", "8").Success());
}

TEST_F(PtpControllerTest, UnlockedStackPublishesState2AndNoOffsetOrReferenceClock)
{
    Build(2);
    m_Stack->SetState(2);
    m_Stack->SetOffset(3, 700);
    Poll();
    EXPECT_EQ(Value("ptpState"), "2");
    EXPECT_EQ(Value("ptpRefClock"), "");
    EXPECT_EQ(Value("ptpSampleOffsetS"), "0");
    EXPECT_EQ(Value("ptpSampleOffsetNS"), "0");

    m_Stack->SetState(3);
    m_Stack->SetOffset(0, -250);
    Poll();
    EXPECT_EQ(Value("ptpState"), "1");
    EXPECT_EQ(Value("ptpSampleOffsetS"), "0");
    EXPECT_EQ(Value("ptpSampleOffsetNS"), "-250");
}

TEST_F(PtpControllerTest, DecoderVideoFollowsPtpFromThe17thCloseSampleUntilTheLockGoes)
{
    LogCapture log("kvz.ptpController");
    Build(1);
    EXPECT_FALSE(VideoSyncBit()) << "the first restart clears it";
    m_Stack->SetState(3);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round == 0 ? "first lock" : "after the loss");
        m_Stack->SetOffset(0, 450);
        Poll(16);
        EXPECT_FALSE(VideoSyncBit());
        Poll();
        EXPECT_TRUE(VideoSyncBit());
        // Outside the window but within 100 us: neither counts nor clears.
        m_Stack->SetOffset(0, 600);
        Poll(5);
        EXPECT_TRUE(VideoSyncBit());
        // A whole second off: off at once, and the count starts again.
        m_Stack->SetOffset(1, 0);
        Poll();
        EXPECT_FALSE(VideoSyncBit());
    }
    const std::vector<std::string> lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DEBUG SetVideoSyncToPtp PtpPreciseLock = true"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "DEBUG SetVideoSyncToPtp PtpPreciseLock = false"), 2);
    EXPECT_EQ(m_Store.WritesTo(PtpController::PTP_LOCKED_REG), std::vector<uint32_t>{}) << "a decoder's";
}

TEST_F(PtpControllerTest, EncoderTellsTheTransmitPathAtThe17thSampleWithin10Us)
{
    Build(2);
    m_Stack->SetState(3);
    m_Stack->SetOffset(0, 9000);
    Poll(16);
    EXPECT_EQ(m_Store.WritesTo(PtpController::PTP_LOCKED_REG), std::vector<uint32_t>{0}) << "the restart's";
    Poll();
    EXPECT_EQ(m_Store.WritesTo(PtpController::PTP_LOCKED_REG), (std::vector<uint32_t>{0, 1}));
    Poll(3);
    m_Stack->SetState(2);
    Poll();
    EXPECT_EQ(m_Store.WritesTo(PtpController::PTP_LOCKED_REG), (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(m_Store.Word(PtpController::VIDEO_SYNC_REG), 0xf7U) << "only the restart's clear";
}

TEST_F(PtpControllerTest, MastersBecomeRowsAndTheConfiguredDomainsNamesTheReferenceClock)
{
    Build(2);
    IMacnicaInterface::MacnicPtpMasterInfo_t master;
    master.domainNumber = 127;
    master.srcIpAddress = QW::CIpAddress("198.51.100.2").GetValue();
    master.srcMacAddress = 0x020000c63302;
    master.priority1 = 100;
    master.priority2 = 128;
    master.clockIdentity = 1;
    master.clockClass = 248;
    master.clockAccuracy = 0xfe;
    master.timeSource = 0xa0;
    master.isSyncMaster = 1;
    Report(master, IMacnicaInterface::MACNICA_PTP_MASTER_ADDED);
    EXPECT_EQ(Value("ptpCurrentClockIdentity"), "00-00-00-00-00-00-00-01");
    const std::vector<std::pair<std::string, std::string>> columns = {
        {"ptpmasterDomainNumber", "127"},
        {"ptpmasterSrcIpAddress", "198.51.100.2"},
        {"ptpmasterSrcMacAddress", "02-00-00-C6-33-02"},
        {"ptpmasterPriority1", "100"},
        {"ptpmasterPriority2", "128"},
        {"ptpmasterClockIdentity", "1"},
        {"ptpmasterClockClass", "248"},
        {"ptpmasterClockAccuracy", "254"},
        {"ptpmasterTimeSource", "160"},
        {"ptpmasterIsSyncMaster", "1"}};
    for (const auto& [column, text] : columns)
        EXPECT_EQ(Value(column, ".1.0"), text) << column;

    m_Stack->SetState(3);
    Poll();
    EXPECT_EQ(Value("ptpRefClock"), "ptp=IEEE1588-2008:00-00-00-00-00-00-00-01:127");

    // Only the columns whose text changed are written: a column changed behind the service's back
    // keeps what it was given.
    Engine().UpdateVar("ptpmasterPriority2", ".1.0", "7");
    master.priority1 = 90;
    master.isSyncMaster = 0;
    Report(master, IMacnicaInterface::MACNICA_PTP_MASTER_UPDATED);
    EXPECT_EQ(Value("ptpmasterPriority1", ".1.0"), "90");
    EXPECT_EQ(Value("ptpmasterIsSyncMaster", ".1.0"), "0");
    EXPECT_EQ(Value("ptpmasterPriority2", ".1.0"), "7");

    // Another domain's master is listed but names nothing; the row instance is the identity's low
    // then high 32 bits.
    IMacnicaInterface::MacnicPtpMasterInfo_t other = master;
    other.domainNumber = 0;
    other.clockIdentity = 0x0123456789abcdefULL;
    Report(other, IMacnicaInterface::MACNICA_PTP_MASTER_ADDED);
    EXPECT_EQ(Value("ptpmasterClockIdentity", ".2309737967.19088743"), "81985529216486895");
    EXPECT_EQ(Value("ptpCurrentClockIdentity"), "00-00-00-00-00-00-00-01");
    EXPECT_EQ(PtpController::GetTranslateClockIdentity(other.clockIdentity), "01-23-45-67-89-AB-CD-EF");

    // An update of a master not held writes every column.
    other.clockIdentity = 2;
    Report(other, IMacnicaInterface::MACNICA_PTP_MASTER_UPDATED);
    EXPECT_EQ(Value("ptpmasterSrcIpAddress", ".2.0"), "198.51.100.2");

    // A removal in the configured domain still names the master before its row goes.
    master.clockIdentity = 5;
    Report(master, IMacnicaInterface::MACNICA_PTP_MASTER_REMOVED);
    EXPECT_EQ(Value("ptpCurrentClockIdentity"), "00-00-00-00-00-00-00-05");
    master.clockIdentity = 1;
    Report(master, IMacnicaInterface::MACNICA_PTP_MASTER_REMOVED);
    EXPECT_EQ(Value("ptpmasterClockIdentity", ".1.0"), "<none>");
    EXPECT_EQ(Value("ptpmasterClockIdentity", ".2309737967.19088743"), "81985529216486895");

    // Going, the service first takes its report function off the stack.
    NewCalls();
    m_Controller.reset();
    EXPECT_EQ(m_Stack->Callback(),
              std::make_pair(IMacnicaInterface::MasterCb_t(nullptr), static_cast<void*>(nullptr)));
    const Calls_t calls = NewCalls();
    ASSERT_GE(calls.size(), 2U);
    EXPECT_EQ(calls.front(), "SetMacnicaMasterCbFunc");
    EXPECT_EQ(calls.back(), "PtpClose");
}
}  // namespace
