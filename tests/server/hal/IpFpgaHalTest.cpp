/*
 * Checks IpFpgaHal by the register traffic it causes: a recording adapter stands in for the FPGA
 * window, and the tests compare the recorded addresses and values in order. The fixture drops what
 * construction recorded, and the table-driven register tests clear the record again before each
 * case. Registers that give a different value on successive reads are fed from scripted lists,
 * while words that are read, changed and written back are preset. Log lines gather over a whole
 * test, so several tests count them instead of comparing the full list. The last test puts
 * FpgaMemAdapter between two threads and the recorder to see that mailbox sequences stay whole.
 */
#include "FpgaMemAdapter.h"
#include "IpFpgaHal.h"
#include "RecordingMemAdapter.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Access_t = RecordingMemAdapter::Access_t;
using Write_t = RecordingMemAdapter::Write_t;
using Writes_t = std::vector<Write_t>;

constexpr uint32_t kForward = IpFpgaHal::FORWARD_CONTROL;

// Members are built in declaration order, so the recorder and the log capture exist before m_Hal,
// whose constructor already uses the recorder. Destruction runs the other way, so both also
// outlive it.
class IpFpgaHalTest : public ::testing::Test
{
protected:
    // The body runs after the members are built, so this drops the read and write of the forward
    // word made by m_Hal's constructor.
    IpFpgaHalTest() { m_Store.ClearRecord(); }

    size_t CountLines(const std::string& text) const
    {
        // Whole lines are compared, level prefix included, so a longer message that merely
        // contains the text does not count.
        const auto lines = m_Log.Lines();
        return std::count(lines.begin(), lines.end(), text);
    }

    RecordingMemAdapter m_Store;
    LogCapture m_Log{"korvalen.ipfpgahal"};
    IpFpgaHal m_Hal{m_Store};
};

Writes_t RxEntry(uint32_t port, uint32_t address, uint32_t w1, uint32_t w3, uint32_t w4)
{
    return {{0x90310, port}, {0x90344, address}, {0x90348, w1}, {0x9034c, 0},
            {0x90350, w3},   {0x90354, w4},      {0x90340, 1},  {0x90340, 0}};
}

// Unlike a receive entry, this has no separate port write, because the port is part of the entry
// address. The pulse comes last, when both data words are in place.
Writes_t TxEntry(uint32_t address, uint32_t w1, uint32_t w2)
{
    return {{0x90224, address}, {0x90228, w1}, {0x9022c, w2}, {0x90220, 1}, {0x90220, 0}};
}

TEST(IpFpgaHalConstruction, SetsTheRemoveLocalMacBitAndKeepsTheRestOfTheForwardWord)
{
    RecordingMemAdapter store;
    // Only bit 30 may change, turning 0x90000021 into 0xd0000021. The preset has bits at both ends
    // of the word, so a constructor that wrote a fixed value would be noticed.
    store.SetWord(kForward, 0x90000021);
    IpFpgaHal hal(store);
    EXPECT_EQ(store.Accesses(),
              (std::vector<Access_t>{{false, kForward, 0x90000021}, {true, kForward, 0xd0000021}}));
}

struct RxCase_t
{
    const char* name;
    NetworkConnector_e nic;
    Enable_e enable;
    uint32_t address, channel, nibble2, nibble1;
    const char* ip;
    uint16_t port;
    uint32_t nibble0;
    Writes_t expected;
    // Whether the call logs an invalid connector; the entry is written and 1 returned in either
    // case, with port 0.
    bool invalidNic;
};

TEST_F(IpFpgaHalTest, ReceiveEntriesAreWrittenWordForWord)
{
    // Word 1 holds the enable in bit 31, the channel from bit 12 up, and nibble2, nibble1 and
    // nibble0 from bits 8, 4 and 0. Channel 4 with 1, 0 and 5, enabled, gives 0x80004105. In the
    // last case channel 0xfffff is cut to 19 bits and each 0x1f to 0xf; the fields fill 0x7fffffff
    // and must not spill into the enable bit.
    const RxCase_t cases[] = {
        {"Dante filter", NetworkConnector_e(2), ENABLE_ON, 4, 4, 1, 0, "239.255.0.0", 4321, 5,
         RxEntry(1, 4, 0x80004105, 0xefff, 0x000010e1), false},
        {"mDNS filter", NetworkConnector_e(3), ENABLE_ON, 6, 6, 1, 0, "224.0.0.251", 5353, 1,
         RxEntry(2, 6, 0x80006101, 0xe000, 0x00fb14e9), false},
        {"disabled entry keeps address and port", NetworkConnector_e(1), ENABLE_OFF, 3, 3, 5, 8,
         "239.1.1.100", 5004, 1, RxEntry(0, 3, 0x00003581, 0xef01, 0x0164138c), false},
        {"enable 0 counts as disabled", NetworkConnector_e(1), Enable_e(0), 0, 0, 5, 5, "239.1.1.1", 5004, 1,
         RxEntry(0, 0, 0x00000551, 0xef01, 0x0101138c), false},
        {"connector 0", NetworkConnector_e(0), ENABLE_OFF, 1, 1, 5, 0, "239.1.2.3", 5006, 1,
         RxEntry(0, 1, 0x00001501, 0xef01, 0x0203138e), true},
        {"connector 4", NetworkConnector_e(4), ENABLE_ON, 2, 2, 5, 4, "239.1.2.3", 5006, 1,
         RxEntry(0, 2, 0x80002541, 0xef01, 0x0203138e), true},
        {"connector 7 gives port 0 silently", NetworkConnector_e(7), ENABLE_ON, 2, 2, 5, 4, "239.1.2.3", 5006,
         1, RxEntry(0, 2, 0x80002541, 0xef01, 0x0203138e), false},
        {"fields keep to their bits", NetworkConnector_e(1), ENABLE_OFF, 5, 0xfffff, 0x1f, 0x1f, "1.2.3.4", 1,
         0x1f, RxEntry(0, 5, 0x7fffffff, 0x0102, 0x03040001), false},
    };
    for (const RxCase_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Store.ClearRecord();
        // The log capture keeps its lines across cases, so the errors of one case are the growth
        // of this count.
        const size_t before = CountLines("ERROR invalid nic");
        EXPECT_EQ(m_Hal.SetRxDestinationIpAndPort(c.nic, c.enable, c.address, c.channel, c.nibble2, c.nibble1,
                                                  QW::CIpAddress(std::string(c.ip)), c.port, c.nibble0),
                  1);
        EXPECT_EQ(m_Store.Writes(), c.expected);
        EXPECT_EQ(CountLines("ERROR invalid nic") - before, c.invalidNic ? 1U : 0U);
    }
}

TEST_F(IpFpgaHalTest, ReceiveEntryLogsTheRequestAndTheWords)
{
    m_Hal.SetRxDestinationIpAndPort(NetworkConnector_e(2), ENABLE_ON, 4, 4, 1, 0,
                                    QW::CIpAddress("239.255.0.0"), 4321, 5);
    // The second line shows the four data words in register order, the same ones the first case of
    // the previous test expects.
    EXPECT_EQ(m_Log.Lines(),
              (std::vector<std::string>{
                  "DEBUG SetRxDestinationIpAndPort() nic 2, enable 1, cpu 4, channel 4, dst ip 239.255.0.0, "
                  "dst port "
                  "4321",
                  "DEBUG SetRxDestinationIpAndPort() addr 04 chan 04: 80004105 00000000 0000efff 000010e1 "
                  "239.255.0.0:4321"}));
}

TEST_F(IpFpgaHalTest, TransmitEntriesCarryPortKindAndChannelInTheirAddress)
{
    const QW::CIpAddress group("239.1.1.100");
    const QW::CMacAddress groupMac(std::string("01:00:5e:01:01:64"));
    const QW::CMacAddress ownMac(std::string("aa:bb:cc:dd:ee:ff"));
    struct Case_t
    {
        const char* name;
        std::function<int(IpFpgaHal&)> call;
        Writes_t expected;
    };
    // The entry address is port << 5 | kind << 3 | channel, with kind 0 for destination IP, 1 for
    // destination port and MAC, 2 for source IP and 3 for source port and MAC. Connector 2 has
    // port 1, so its source port and MAC for channel 5 go to 0x20 + 0x18 + 5 = 0x3d. A MAC is
    // split into four bytes in the first word and two above the port in the second. A VLAN id of 0
    // leaves the tag word 0; others go below 0x8100.
    const Case_t cases[] = {
        {"untagged destination",
         [&](IpFpgaHal& hal) { return hal.SetTxDestinationIp(NetworkConnector_e(2), 3, group, 0); },
         TxEntry(0x23, 0, 0xef010164)},
        {"VLAN 4097 keeps its low 12 bits",
         [&](IpFpgaHal& hal) { return hal.SetTxDestinationIp(NetworkConnector_e(1), 0, group, 4097); },
         TxEntry(0x00, 0x81000001, 0xef010164)},
        {"VLAN 100, channel 9 wraps to 1",
         [&](IpFpgaHal& hal) { return hal.SetTxDestinationIp(NetworkConnector_e(3), 9, group, 100); },
         TxEntry(0x41, 0x81000064, 0xef010164)},
        {"destination port and MAC",
         [&](IpFpgaHal& hal)
         { return hal.SetTxDestinationPortAndMac(NetworkConnector_e(3), 1, 5004, groupMac); },
         TxEntry(0x49, 0x01005e01, 0x0164138c)},
        {"source address with version and TOS",
         [&](IpFpgaHal& hal)
         { return hal.SetTxSourceIp(NetworkConnector_e(1), 2, QW::CIpAddress("192.168.1.100"), 4, 0x90); },
         TxEntry(0x12, 0x40000090, 0xc0a80164)},
        {"TOS keeps its low 8 bits",
         [&](IpFpgaHal& hal)
         { return hal.SetTxSourceIp(NetworkConnector_e(2), 0, QW::CIpAddress(), 4, 0x188); },
         TxEntry(0x30, 0x40000088, 0)},
        {"source port and MAC",
         [&](IpFpgaHal& hal) { return hal.SetTxSourcePortAndMac(NetworkConnector_e(2), 5, 5004, ownMac); },
         TxEntry(0x3d, 0xaabbccdd, 0xeeff138c)},
        {"cleared source port on an invalid connector",
         [&](IpFpgaHal& hal)
         { return hal.SetTxSourcePortAndMac(NetworkConnector_e(0), 4, 0, QW::CMacAddress()); },
         TxEntry(0x1c, 0, 0)},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Store.ClearRecord();
        EXPECT_EQ(c.call(m_Hal), 1);
        EXPECT_EQ(m_Store.Writes(), c.expected);
    }
    // The last case alone uses connector 0; its entry is still written, under port 0.
    EXPECT_EQ(CountLines("ERROR invalid nic"), 1U);
    // The log shows the VLAN id as requested, although the register received 4097 & 0xfff = 1.
    EXPECT_EQ(CountLines("DEBUG SetTxDestinationIp() nic 1, channel 0, dst ip 239.1.1.100 vlanId 4097"), 1U);
    EXPECT_EQ(CountLines("DEBUG SetTxDestinationPortAndMac() nic 3, channel 1, dst port 5004 dst mac "
                         "01:00:5e:01:01:64"),
              1U);
}

TEST_F(IpFpgaHalTest, ConnectionStatusSelectsPortAndChannelAndReadsBit31)
{
    // Scripted values are handed out one per read. The pair differs in all bits: with only bit 31
    // set the status is 1, with every other bit set it is 2.
    m_Store.ScriptReads(0x90378, {0x80000000, 0x7fffffff});
    EXPECT_EQ(m_Hal.GetRxConnectionStatus(NetworkConnector_e(2), 5), 1U);
    EXPECT_EQ(m_Hal.GetRxConnectionStatus(NetworkConnector_e(3), 1), 2U);
    m_Store.ScriptReads(0x90278, {0xffffffff, 0});
    EXPECT_EQ(m_Hal.GetTxConnectionStatus(NetworkConnector_e(1), 2), 1U);
    EXPECT_EQ(m_Hal.GetTxConnectionStatus(NetworkConnector_e(0), 3), 2U);
    // Port and channel must be selected before the status read, or the register would answer for
    // an earlier selection. Connectors 1 and 0 both select port 0 on the transmit side.
    EXPECT_EQ(m_Store.Accesses(), (std::vector<Access_t>{{true, 0x90310, 1},
                                                         {true, 0x90374, 5},
                                                         {false, 0x90378, 0x80000000},
                                                         {true, 0x90310, 2},
                                                         {true, 0x90374, 1},
                                                         {false, 0x90378, 0x7fffffff},
                                                         {true, 0x90210, 0},
                                                         {true, 0x90274, 2},
                                                         {false, 0x90278, 0xffffffff},
                                                         {true, 0x90210, 0},
                                                         {true, 0x90274, 3},
                                                         {false, 0x90278, 0}}));
}

TEST_F(IpFpgaHalTest, ContinuityComparesEachChannelWithItsLastReading)
{
    // Channel 3 counts in bits 8-11 of its register, channel 4 in bits 0-3, the others through the
    // channel select.
    m_Store.ScriptReads(0x91e44, {0x00000a00, 0xffff0aff, IpFpgaHal::NO_READING, 0x00000b00});
    EXPECT_EQ(m_Hal.GetRxContinuityStatus(3), 2U);
    EXPECT_EQ(m_Hal.GetRxContinuityStatus(3), 1U) << "other bits do not count";
    EXPECT_EQ(m_Hal.GetRxContinuityStatus(3), 0U);
    EXPECT_EQ(m_Hal.GetRxContinuityStatus(3), 2U) << "the stored reading survived the missing one";

    m_Store.ScriptReads(0x91eec, {0x000000f0, 0x00000003});
    EXPECT_EQ(m_Hal.GetRxContinuityStatus(4), 1U) << "bits 0-3 are still 0, as after construction";
    EXPECT_EQ(m_Hal.GetRxContinuityStatus(4), 2U);

    m_Store.ClearRecord();
    // Channels 5 and 0 read this same register through the channel select, so one script serves
    // both in call order.
    m_Store.ScriptReads(0x920a8, {77, 77, IpFpgaHal::NO_READING, 78});
    EXPECT_EQ(m_Hal.GetRxContinuityStatus(5), 2U);
    EXPECT_EQ(m_Hal.GetRxContinuityStatus(5), 1U);
    EXPECT_EQ(m_Hal.GetRxContinuityStatus(5), 0U);
    EXPECT_EQ(m_Hal.GetRxContinuityStatus(0), 2U) << "each channel keeps its own reading";
    const auto accesses = m_Store.Accesses();
    // Four calls with a select and a read each, so the even indexes are the selects; index 6
    // belongs to channel 0.
    ASSERT_EQ(accesses.size(), 8U);
    EXPECT_EQ(accesses[0], (Access_t{true, 0x92090, 5}));
    EXPECT_EQ(accesses[1], (Access_t{false, 0x920a8, 77}));
    EXPECT_EQ(accesses[6], (Access_t{true, 0x92090, 0}));

    m_Store.ClearRecord();
    // Channels 8 and 9 are refused before any register access, so not even the channel select is
    // written.
    EXPECT_EQ(m_Hal.GetRxContinuityStatus(8), 0U);
    EXPECT_EQ(m_Hal.GetRxContinuityStatus(9), 0U);
    EXPECT_TRUE(m_Store.Accesses().empty());
}

TEST_F(IpFpgaHalTest, MdnsAddressesGoToTheGivenPortWithTheirStrobes)
{
    // The first argument is the port number itself, not a connector: 1 and 2 reach 0x90310
    // unchanged. The MAC is split into two 24-bit halves here, unlike the 32 and 16 bits of a
    // transmit entry, and each address has a strobe register of its own.
    EXPECT_EQ(m_Hal.SetMdnsLocalIp(1, QW::CIpAddress("192.168.2.100")), 1);
    EXPECT_EQ(m_Hal.SetMdnsLocalMac(2, QW::CMacAddress(std::string("aa:bb:cc:dd:ee:ff"))), 1);
    EXPECT_EQ(m_Store.Writes(), (Writes_t{{0x90310, 1},
                                          {0x90334, 0xc0a80264},
                                          {0x90330, 1},
                                          {0x90330, 0},
                                          {0x90310, 2},
                                          {0x90320, 0xaabbcc},
                                          {0x90324, 0xddeeff},
                                          {0x9031c, 1},
                                          {0x9031c, 0}}));
    // The log prints the register values in decimal: 3232236132 is 0xc0a80264, and 11189196 is
    // 0xaabbcc.
    EXPECT_EQ(m_Log.Lines(),
              (std::vector<std::string>{"DEBUG destIp 192.168.2.100 data1 3232236132",
                                        "DEBUG mac aa:bb:cc:dd:ee:ff dataH 11189196 dataL 14544639"}));
}

TEST_F(IpFpgaHalTest, SsrcGoesToTheRegisterOfItsChannelType)
{
    m_Hal.SetTxRtpSsrc(IpFpgaHal::RTP_CHANNEL_TYPE_VIDEO, 0x12345678);
    m_Hal.SetTxRtpSsrc(IpFpgaHal::RTP_CHANNEL_TYPE_AUDIO, 1);
    m_Hal.SetTxRtpSsrc(IpFpgaHal::RTP_CHANNEL_TYPE_DATA, 2);
    // A value outside the three channel types must write nothing; the list below has three entries
    // for four calls.
    m_Hal.SetTxRtpSsrc(IpFpgaHal::RtpChannelType_e(3), 3);
    EXPECT_EQ(m_Store.Writes(), (Writes_t{{0x91214, 0x12345678}, {0x91314, 1}, {0x9150c, 2}}));
    EXPECT_EQ(CountLines("DEBUG SetTxRtpSsrc() video ssrc 0x12345678"), 1U);
}

TEST_F(IpFpgaHalTest, PacingFollowsTheBitRatesAndIsZeroBelowOnePacket)
{
    struct Case_t
    {
        uint32_t jpegXs, vcu, jpegXsPacing, vcuPacing;
    };
    // The bit rate is divided by 11008 (172 * 64) for JPEG XS and by 64 for VCU, and 200000000 is
    // then divided by that quotient. 820000000 / 11008 is 74491 and 200000000 / 74491 is 2684; for
    // VCU, 12812500 gives 15. Rates of 10000 and 63 have a quotient of 0, which must yield 0
    // instead of a division by zero.
    const Case_t cases[] = {
        {10000, 63, 0, 0},
        {820000000, 820000000, 2684, 15},
        {11008, 64, 200000000, 200000000},
        {0, 0, 0, 0},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.jpegXs);
        m_Store.ClearRecord();
        m_Hal.SetTxRtpMaxBitrate(c.jpegXs, c.vcu);
        EXPECT_EQ(m_Store.Writes(),
                  (Writes_t{{0x91254, 172}, {0x91250, c.jpegXsPacing}, {0x91628, c.vcuPacing}}));
    }
    EXPECT_EQ(CountLines("DEBUG SetTxRtpMaxBitrate() 820000000bps 820000000bps"), 1U);
}

TEST_F(IpFpgaHalTest, ForwardPortsReplaceOnlyTheLowByteAndEqualPortsAreRefused)
{
    struct Case_t
    {
        uint32_t base, bridged;
        bool accepted;
        uint32_t word;  // after the call, from 0xc00000ff
        size_t invalidNics;
    };
    // The base port goes into bits 0-3 and the bridged port into bits 4-7. Base connector 2 and
    // bridged connector 3 are ports 1 and 2, hence 0x21. The comparison is made on ports, so
    // connectors 4 and 0 are refused as equal, since both translate to port 0.
    const Case_t cases[] = {
        {3, 0, true, 0xc0000002, 1},  {2, 3, true, 0xc0000021, 0},  {1, 2, true, 0xc0000010, 0},
        {1, 1, false, 0xc00000ff, 0}, {1, 0, false, 0xc00000ff, 1},  // connector 0 takes port 0, the same as
                                                                     // connector 1
        {4, 0, false, 0xc00000ff, 2},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.base) + "," + std::to_string(c.bridged));
        m_Store.SetWord(kForward, 0xc00000ff);
        m_Store.ClearRecord();
        const size_t before = CountLines("ERROR invalid nic");
        EXPECT_EQ(m_Hal.SetForwardControlNics(NetworkConnector_e(c.base), NetworkConnector_e(c.bridged)),
                  c.accepted);
        EXPECT_EQ(m_Store.Word(kForward), c.word);
        // A refused pair must not write at all; the word alone could not tell this from writing
        // the old value back.
        EXPECT_EQ(m_Store.WritesTo(kForward).size(), c.accepted ? 1U : 0U);
        EXPECT_EQ(CountLines("ERROR invalid nic") - before, c.invalidNics);
    }
    EXPECT_EQ(
        CountLines("ERROR SetForwardControlNics(): base and bridged connectors cannot be the same (base=1, "
                   "bridge=1)"),
        1U);
}

TEST_F(IpFpgaHalTest, ForwardModeAndEnableChangeOnlyTheirBits)
{
    struct Case_t
    {
        uint32_t mode;
        bool accepted;
        bool written;
        // The start word has bits 28 and 29 set, so a mode has to clear what it does not use as
        // well as set its own bits.
        uint32_t word;  // after the call, from 0x70000021
    };
    // Mode 1 clears bits 28 and 29, mode 2 leaves only bit 29, mode 3 only bit 28, and mode 5
    // both. The word for mode 5 equals the start word, which is why the write is checked
    // separately. Modes 0 and 4 are refused, which accounts for the two error lines counted below.
    const Case_t cases[] = {
        {1, true, true, 0x40000021},   {2, true, true, 0x60000021},   {3, true, true, 0x50000021},
        {0, false, false, 0x70000021}, {4, false, false, 0x70000021}, {5, true, true, 0x70000021},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.mode);
        m_Store.SetWord(kForward, 0x70000021);
        m_Store.ClearRecord();
        EXPECT_EQ(m_Hal.SetForwardControlMode(TrafficForwardMode_e(c.mode)), c.accepted);
        EXPECT_EQ(m_Store.Word(kForward), c.word);
        EXPECT_EQ(m_Store.WritesTo(kForward).size(), c.written ? 1U : 0U);
    }
    EXPECT_EQ(CountLines("ERROR invalid traffic forward mode"), 2U);

    // Enabling works on bit 31 alone, so the mode in the bits below it and the ports in the low
    // byte have to come through unchanged.
    m_Store.SetWord(kForward, 0x40000021);
    m_Hal.SetForwardControlEnable(ENABLE_ON);
    EXPECT_EQ(m_Store.Word(kForward), 0xc0000021U);
    m_Hal.SetForwardControlEnable(ENABLE_OFF);
    EXPECT_EQ(m_Store.Word(kForward), 0x40000021U);
    m_Hal.SetForwardControlEnable(ENABLE_ON);
    // The value 0 clears the bit just as ENABLE_OFF does.
    m_Hal.SetForwardControlEnable(Enable_e(0));
    EXPECT_EQ(m_Store.Word(kForward), 0x40000021U);
}

TEST_F(IpFpgaHalTest, PortFormsOfTheConnectors)
{
    // Indexed by connector number. Only connectors 1, 2 and 3 have ports of their own; 0 and 4
    // fall back to port 0 with an error, 5 without one.
    const uint32_t ports[] = {0, 0, 1, 2, 0, 0};
    for (uint32_t nic = 0; nic < 6; ++nic)
    {
        EXPECT_EQ(m_Hal.GetTranslatePortValue(NetworkConnector_e(nic)), ports[nic]) << nic;
        // The transmit form is the port already shifted to its place in a transmit entry address.
        EXPECT_EQ(m_Hal.GetTxPortValue(NetworkConnector_e(nic)), ports[nic] << 5) << nic;
    }
    EXPECT_EQ(CountLines("ERROR invalid nic"), 4U) << "connectors 0 and 4, once for each form";
    m_Hal.SetRxPort(NetworkConnector_e(3));
    EXPECT_EQ(m_Store.Writes(), (Writes_t{{0x90310, 2}}));
}

// Two threads program receive and transmit entries of one object over the process's kind of
// window: every mailbox sequence must reach the registers whole.
TEST(IpFpgaHalThreads, ConcurrentMailboxWritesNeverInterleave)
{
    RecordingMemAdapter store;
    FpgaMemAdapter window(store);
    IpFpgaHal hal(window);
    // The constructor's write of the forward word would not match any of the sequences below.
    store.ClearRecord();

    const Writes_t rxA = RxEntry(0, 1, 0x80001501, 0xef01, 0x0101138c);
    const Writes_t rxB = RxEntry(2, 6, 0x80006101, 0xe000, 0x00fb14e9);
    const Writes_t txB = TxEntry(0x49, 0x01005e01, 0x0164138c);
    constexpr int kRounds = 3000;
    std::thread a(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                hal.SetRxDestinationIpAndPort(NetworkConnector_e(1), ENABLE_ON, 1, 1, 5, 0,
                                              QW::CIpAddress("239.1.1.1"), 5004, 1);
            }
        });
    std::thread b(
        [&]
        {
            for (int i = 0; i < kRounds; ++i)
            {
                hal.SetRxDestinationIpAndPort(NetworkConnector_e(3), ENABLE_ON, 6, 6, 1, 0,
                                              QW::CIpAddress("224.0.0.251"), 5353, 1);
                // Transmit entries use other registers than receive entries, but the check below
                // still demands that neither kind is split by the other.
                hal.SetTxDestinationPortAndMac(NetworkConnector_e(3), 1, 5004,
                                               QW::CMacAddress(std::string("01:00:5e:01:01:64")));
            }
        });
    a.join();
    b.join();

    const Writes_t writes = store.Writes();
    int seenA = 0, seenB = 0, seenTx = 0;
    size_t at = 0;
    // Walks the record from sequence to sequence. The three expected sequences differ in their
    // first write, so at most one can match at a given position.
    while (at < writes.size())
    {
        bool matched = false;
        for (auto [entry, count] :
             {std::pair{&rxA, &seenA}, std::pair{&rxB, &seenB}, std::pair{&txB, &seenTx}})
        {
            // The length check comes first so that std::equal does not read beyond the end of the
            // record.
            if (writes.size() - at >= entry->size() &&
                std::equal(entry->begin(), entry->end(), writes.begin() + at))
            {
                at += entry->size();
                ++*count;
                matched = true;
                break;
            }
        }
        ASSERT_TRUE(matched) << "a sequence was broken at write " << at;
    }
    // The totals show that no sequence was lost: 3000 rounds of 8, 8 and 5 writes make 63000.
    EXPECT_EQ(seenA, kRounds);
    EXPECT_EQ(seenB, kRounds);
    EXPECT_EQ(seenTx, kRounds);
}
}  // namespace
