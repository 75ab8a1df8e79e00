/*
 * Drives the PTP engine over a recording stack and a recording register store, then judges it by
 * the stack's ordered calls, the register accesses and the captured log. Settings and state
 * queries go from the engine to the stack; register access comes back from the stack through
 * static callbacks handed over at opening. Those callbacks depend on a living engine, so the
 * moment it is dropped matters. The socket tests use an address and interface names that are meant
 * to match nothing on the machine, which leads them down the failure paths.
 */
#include "PtpControl.h"
#include "RecordingMacnica.h"
#include "RecordingMemAdapter.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Searching backwards from position 0 can match at the start of the line alone, which makes this a
// prefix test.
size_t CountStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

class PtpControlTest : public ::testing::Test
{
protected:
    // The test holds the engine as a local, so it ends before the fixture members it refers to, or
    // earlier when the test resets it.
    std::unique_ptr<PtpControl> Make() { return std::make_unique<PtpControl>(m_Mem, m_Stack); }

    // In place before the engine is made, so the lines logged by its constructor are caught as
    // well.
    LogCapture m_Log{"kvz.PtpControl"};
    RecordingMemAdapter m_Mem;
    // Shared with the engine, so the calls made during its destruction can still be read
    // afterwards.
    std::shared_ptr<RecordingMacnica> m_Stack = std::make_shared<RecordingMacnica>();
};

TEST_F(PtpControlTest, ConstructionOpensTheStackWithRegisterAccessThroughItsHal)
{
    auto control = Make();
    EXPECT_EQ(m_Stack->Calls(), (std::vector<std::string>{"SetLogLevel 5", "PtpInit", "PtpOpen"}));
    EXPECT_EQ(m_Stack->Bases(), std::make_pair(0x90a00U, 0x90400U));
    const RecordingMacnica::Open_t opened = m_Stack->Opened();
    EXPECT_EQ(opened.flag, 0);
    EXPECT_EQ(opened.read, &PtpControl::ReadReg);
    EXPECT_EQ(opened.write, &PtpControl::WriteReg);
    EXPECT_EQ(opened.blockRead, &PtpControl::ReadRegBlock);
    EXPECT_NE(opened.mac1, opened.mac2);
    EXPECT_NE(opened.ip1, opened.ip2);
    EXPECT_TRUE(Has(m_Log.Lines(), "DEBUG Creating PtpControl..."));
    EXPECT_TRUE(Has(m_Log.Lines(), "DEBUG Macnica Interface open: 0, Init completed"));

    // The stack's register callbacks reach the FPGA window through the engine's PtpHal.
    m_Mem.SetWord(0x90a40, 0x1234);
    uint32_t value = 0;
    EXPECT_EQ(opened.read(0x90a40, &value), 0);
    EXPECT_EQ(value, 0x1234U);
    EXPECT_EQ(opened.write(0x90404, 9), 0);
    EXPECT_EQ(m_Mem.WritesTo(0x90404), std::vector<uint32_t>{9});
    // The block read fills one value for each address in the order given; the second is the 9
    // written just above.
    uint32_t addresses[2] = {0x90a40, 0x90404};
    uint32_t values[2] = {};
    EXPECT_EQ(opened.blockRead(2, addresses, values), 0);
    EXPECT_EQ(std::vector<uint32_t>(values, values + 2), (std::vector<uint32_t>{0x1234, 9}));

    control.reset();
    EXPECT_EQ(m_Stack->Calls().back(), "PtpClose");
    EXPECT_TRUE(Has(m_Log.Lines(), "DEBUG Macnica Interface close: 0"));
    EXPECT_EQ(PtpControl::ReadReg(0x90a40, &value), -1) << "no engine, no register access";
}

TEST_F(PtpControlTest, SettingsReachTheStackAndTheirFailuresAreLogged)
{
    auto control = Make();
    control->SetGrandMasterDomain(127);
    control->SetPtpLogAnnounceInterval(-2);
    // From here the stack refuses settings. They are still passed on, and the refusal shows in the
    // log.
    m_Stack->SetSettingResult(-1);
    control->SetGrandMasterDomain(44);
    control->SetPtpLogAnnounceInterval(-3);
    // Level 8 is above the highest level passed on and does not reach the stack; 7 does, as the
    // call list below shows.
    control->SetMacnicaLogLevel(8);
    control->SetMacnicaLogLevel(7);
    const auto calls = m_Stack->Calls();
    // The first three calls belong to construction.
    EXPECT_EQ(std::vector<std::string>(calls.begin() + 3, calls.end()),
              (std::vector<std::string>{"SetGrandMasterDomain 127", "SetPtpLogAnnounceInterval -2",
                                        "SetGrandMasterDomain 44", "SetPtpLogAnnounceInterval -3",
                                        "SetLogLevel 7"}));
    const auto lines = m_Log.Lines();
    EXPECT_TRUE(Has(lines, "DEBUG GM domain set!"));
    EXPECT_TRUE(Has(lines, "DEBUG Ptp Log Announce Interval set!"));
    EXPECT_TRUE(Has(lines, "ERROR GM domain 44 Failed. Ret: -1"));
    // The interval is logged as an unsigned 32-bit number, so -3 appears as 2^32 - 3 = 4294967293.
    EXPECT_TRUE(Has(lines, "ERROR Ptp Log Announce Interval 4294967293 Failed. Ret: -1"));
}

TEST_F(PtpControlTest, PresenceFollowsTheStackStateAndTheOffsetStartsAtZero)
{
    auto control = Make();
    // State 3 alone counts as present, and the last pair shows that presence goes again when the
    // state leaves 3.
    for (const auto& [state, present] : {std::pair{0U, false}, {2U, false}, {3U, true}, {1U, false}})
    {
        m_Stack->SetState(state);
        EXPECT_EQ(control->GetPtpPresence(), present) << state;
    }
    // Starting at 9 proves that the zeros come from the engine, as this stack has no offset to
    // write yet.
    int32_t s = 9;
    int32_t ns = 9;
    control->GetSampleOffset(&s, &ns);
    EXPECT_EQ(s, 0) << "a stack that writes nothing";
    EXPECT_EQ(ns, 0);
    m_Stack->SetOffset(-1, -500000000);
    control->GetSampleOffset(&s, &ns);
    EXPECT_EQ(s, -1);
    EXPECT_EQ(ns, -500000000);

    // A lambda without captures converts to the plain function pointer that the stack takes; the
    // comparison below needs the cast because the lambda has a type of its own.
    const auto callback = [](void*, IMacnicaInterface::MacnicPtpMasterInfo_t&,
                             IMacnicaInterface::MacnicaPtpMasterEventType_e) {};
    int user = 0;
    control->SubscribeMasterCbFunc(callback, &user);
    EXPECT_EQ(m_Stack->Callback(), std::make_pair(static_cast<IMacnicaInterface::MasterCb_t>(callback),
                                                  static_cast<void*>(&user)));
}

TEST_F(PtpControlTest, AnAddressOnNoInterfaceJoinsNothingAndRunsNoThread)
{
    auto control = Make();
    // An address of the documentation range, on no interface of this machine; nothing is sent.
    control->SetIpAddress(QW::CIpAddress("198.51.100.7"), QW::CMacAddress("02:00:00:c6:33:07"));
    // The source addresses reach the stack even though no socket can be made for them.
    EXPECT_EQ(m_Stack->SourceIp(), (std::vector<uint8_t>{198, 51, 100, 7}));
    EXPECT_EQ(m_Stack->SourceMac(), (std::vector<uint8_t>{0x02, 0x00, 0x00, 0xc6, 0x33, 0x07}));
    EXPECT_EQ(control->ConnectionCount(), 0U);
    const auto lines = m_Log.Lines();
    EXPECT_EQ(CountStarting(lines, "ERROR Failed to create PTP socket for "), 10U);
    EXPECT_TRUE(Has(lines, "ERROR Failed to create PTP socket for 224.0.0.107:320(No such device)"))
        << lines.back();
    // The newline is part of the logged text, and Has compares whole lines, so it must stand here
    // too.
    EXPECT_TRUE(Has(lines, "DEBUG SetNicIpAddress\n"));
    EXPECT_TRUE(Has(lines, "DEBUG IP Address : 198.51.100.7\n"));
    EXPECT_TRUE(Has(lines, "DEBUG MAC Address : 0x02 0x00 0x00 0xc6 0x33 0x07\n"));
    EXPECT_FALSE(Has(lines, "DEBUG PTP packet receiving thread started"));
    EXPECT_EQ(m_Stack->SndCalls(), 0U);
    EXPECT_FALSE(control->GetPtpPresence());
}

TEST_F(PtpControlTest, WithoutAPacketSocketFramesAreDroppedAndAnUnknownInterfaceOpensNone)
{
    auto control = Make();
    uint8_t frame[60] = {};
    EXPECT_EQ(control->Write(QW::CSlice<uint8_t>(frame, sizeof(frame))), 0);
    EXPECT_EQ(control->StartSynchronization("kvznosuchnic0", 1), -1);
    // A Linux interface name has room for 15 characters and a terminator, so 16 characters can
    // name no interface.
    EXPECT_EQ(control->CRawSocket(std::string(16, 'e')), -1);
    EXPECT_EQ(control->RawSocket(), -1);
    EXPECT_EQ(control->Write(QW::CSlice<uint8_t>(frame, sizeof(frame))), 0);
    // The stack was started on port 1 although the call returned -1 for the missing packet socket.
    EXPECT_EQ(m_Stack->Calls().back(), "PtpStart 1");
    const auto lines = m_Log.Lines();
    EXPECT_TRUE(Has(lines, "DEBUG Macnica Interface start: kvznosuchnic0 0"));
    // Without the right to open packet sockets the first step fails already.
    const std::string failure =
        ::geteuid() == 0 ? "ERROR Raw socket SIOCGIFINDEX failed" : "ERROR Raw socket creation failed";
    // One failure from StartSynchronization and one from the direct CRawSocket call; the writes
    // without a socket log none.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), failure), 2);
}

TEST_F(PtpControlTest, StopWhenNothingRunsStopsTheStackAndReturns)
{
    auto control = Make();
    control->StopSynchronization();
    control->StopSynchronization();
    const auto calls = m_Stack->Calls();
    // The second stop is passed to the stack like the first, with no check whether anything runs.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "PtpStop"), 2);
    EXPECT_TRUE(Has(m_Log.Lines(), "DEBUG Macnica Interface stop: 0"));
}
}  // namespace
