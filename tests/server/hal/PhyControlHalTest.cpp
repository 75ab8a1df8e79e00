/*
 * Checks Ethernet PHY access from the bottom up: single MDIO frames first, then the two PHY
 * control classes that build register sequences out of them. Frames are checked bit by bit on a
 * recording window, where the word at 0x08 must read 4 for idle and 0x34 carries the frame. One
 * test goes through a file standing for "/dev/mem". The longer sequences run on GemPhyModel, which
 * keeps register contents and lists the frames in m_Frames, so both the order of accesses and
 * their effect can be compared. Waits run on a manual clock.
 */
#include "CKSZ9031RnxControlHal.h"
#include "CYt8521SControlHal.h"
#include "GemPhyModel.h"
#include "MdioCommunicator.h"
#include "RecordingMemAdapter.h"
#include "VideoHalTestSupport.h"

#include "../LogCapture.h"

#include "Clock.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using Access_t = RecordingMemAdapter::Access_t;
using Frame_t = GemPhyModel::Frame_t;

// Expected write frame; the leading true is the write flag.
constexpr Frame_t W(unsigned phy, unsigned reg, uint16_t data)
{
    return {true, phy, reg, data};
}
// Expected read frame; data is what the PHY answered, not something that was sent.
constexpr Frame_t R(unsigned phy, unsigned reg, uint16_t data)
{
    return {false, phy, reg, data};
}

// Looks for the whole line, including the number in parentheses that some messages carry, at any
// position. It serves the tests where other lines may be logged as well.
bool Logged(const LogCapture& log, const std::string& line)
{
    const auto lines = log.Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(MdioCommunicator, ReadStartsAFrameAndTakesTheDataOnceIdle)
{
    RecordingMemAdapter gem;
    gem.SetWord(0x08, 4);
    // Without a script, the read of 0x34 would not give PHY data. The upper half is filled with
    // other bits to show that only the low 16 are taken.
    gem.ScriptReads(0x34, {0x6FFFA400});
    MdioCommunicator mdio(0xFF0C0000, 4096, gem);
    uint16_t value = 0;
    ASSERT_EQ(mdio.XEmacPsPhyRead(1, 0x11, &value), MdioCommunicator::MDIO_SUCCESS);
    EXPECT_EQ(value, 0xA400);
    // The frame is 0x60020000 | 1 << 23 | 0x11 << 18 = 0x60C60000. Idle is checked twice, before
    // the frame starts and before its data is read.
    EXPECT_EQ(gem.Accesses(),
              (std::vector<Access_t>{
                  {false, 0x08, 4}, {true, 0x34, 0x60C60000}, {false, 0x08, 4}, {false, 0x34, 0x6FFFA400}}));

    gem.ClearRecord();
    ASSERT_EQ(mdio.XEmacPsPhyWrite(31, 31, 0xBEEF), MdioCommunicator::MDIO_SUCCESS);
    // A write starts from 0x50020000 and has its data in the low 16 bits. 31 is the largest
    // address in either field and fills it without touching a neighbour.
    EXPECT_EQ(gem.WritesTo(0x34), (std::vector<uint32_t>{0x50020000U | 31U << 23 | 31U << 18 | 0xBEEF}));
}

TEST(MdioCommunicator, ABusyInterfaceOrAnAddressBeyondFiveBitsStartsNoFrame)
{
    RecordingMemAdapter gem;
    // The word at 0x08 was never set, so it does not read as idle and both calls give up before a
    // frame is written.
    MdioCommunicator mdio(0xFF0B0000, 4096, gem);
    uint16_t value = 0x1111;
    EXPECT_EQ(mdio.XEmacPsPhyRead(1, 0x11, &value), MdioCommunicator::MDIO_BUSY);
    EXPECT_EQ(mdio.XEmacPsPhyWrite(1, 0x11, 7), MdioCommunicator::MDIO_BUSY);
    EXPECT_EQ(value, 0x1111);
    EXPECT_TRUE(gem.WritesTo(0x34).empty());

    // Idle now, so the refusals below can come from the arguments alone. The record stays empty
    // because they are checked before even the status is read.
    gem.SetWord(0x08, 4);
    gem.ClearRecord();
    // Address 32 would set an operation bit of the frame.
    EXPECT_EQ(mdio.XEmacPsPhyRead(32, 0, &value), MdioCommunicator::MDIO_INVALID_ADDRESS);
    EXPECT_EQ(mdio.XEmacPsPhyRead(0, 32, &value), MdioCommunicator::MDIO_INVALID_ADDRESS);
    EXPECT_EQ(mdio.XEmacPsPhyWrite(33, 0, 0), MdioCommunicator::MDIO_INVALID_ADDRESS);
    // A null result pointer is reported with the same code as a bad address.
    EXPECT_EQ(mdio.XEmacPsPhyRead(0, 0, nullptr), MdioCommunicator::MDIO_INVALID_ADDRESS);
    EXPECT_TRUE(gem.Accesses().empty());
}

TEST(MdioCommunicator, ACompletionTimeOutIsLoggedAndTheDataTakenAllTheSame)
{
    QW::Clock::CManualScope clock;
    LogCapture log("korvalen.mdiocommunicator");
    RecordingMemAdapter gem;
    gem.ScriptReads(0x08, {4});  // idle at the start, then never again
    gem.ScriptReads(0x34, {0x0000CAFE});
    MdioCommunicator mdio(0xFF0B0000, 4096, gem);
    uint16_t value = 0;
    int status = -1;
    const uint64_t start = QW::Clock::NowMs();
    // The read waits on the manual clock, so the helper passes the waits for it; called directly,
    // it would never reach its time-out.
    RunPassingWaits([&] { status = mdio.XEmacPsPhyRead(2, 1, &value); }, 100);
    // The caller gets success and whatever 0x34 holds; the time-out shows in the log alone.
    EXPECT_EQ(status, MdioCommunicator::MDIO_SUCCESS);
    EXPECT_EQ(value, 0xCAFE);
    const std::vector<Access_t> accesses = gem.Accesses();
    const auto polls = std::count_if(accesses.begin(), accesses.end(),
                                     [](const Access_t& a) { return !a.write && a.offset == 0x08; });
    EXPECT_EQ(polls, 31) << "the start check and 30 polls";
    // 30 polls spread over at least 3000 ms come to about 100 ms each.
    EXPECT_GE(QW::Clock::NowMs() - start, 3000u);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::string>{
                  "ERROR MdioCommunicator:: XEmacPsPhyRead Wait Mgtcr comletion timeout error"}));
}

// The board's controllers through "/dev/mem", as a simulated board makes it: status words idle.
TEST(YtBoard, FramesReachTheControllersBlocksInTheMemoryDevice)
{
    QW::Path::CScopedRoot root;
    ASSERT_EQ(::mkdir(root("/dev").c_str(), 0755), 0);
    const int fd = ::open(root("/dev/mem").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // The size covers the last of the three blocks, at 0xFF0D0000. The offset does not fit a
    // signed 32-bit number, so off_t has to be 64 bits wide.
    ASSERT_EQ(::ftruncate(fd, off_t{0xFF0E0000}), 0);
    const uint32_t idle = 4;
    // In address order these are the controllers of ETH0, ETH1 and ETH2. Without the idle word at
    // +8, each access would fail as busy.
    for (off_t base : {0xFF0B0000, 0xFF0C0000, 0xFF0D0000})
    {
        ASSERT_EQ(::pwrite(fd, &idle, sizeof idle, base + 8), ssize_t(sizeof idle));
    }
    {
        // The default constructor finds the controllers through "/dev/mem" by itself, while the
        // tests below pass theirs in.
        CYt8521SControlHal phy;
        uint16_t value = 0xFFFF;
        EXPECT_EQ(phy.PhyRegisterRead(ETH_TYPE_ETH1, 1, 0x11, &value), 0);
        // A plain file answers with the word last written, and a read frame has zero data bits.
        // Starting from 0xFFFF proves that the value was stored.
        EXPECT_EQ(value, 0) << "the frame's own data bits";
        EXPECT_EQ(phy.PhyRegisterWrite(ETH_TYPE_ETH2, 3, 0, 0x1140), 0);
    }
    uint32_t word = 0;
    ASSERT_EQ(::pread(fd, &word, sizeof word, off_t{0xFF0C0034}), ssize_t(sizeof word));
    EXPECT_EQ(word, 0x60C60000u);
    ASSERT_EQ(::pread(fd, &word, sizeof word, off_t{0xFF0D0034}), ssize_t(sizeof word));
    // PHY address 3 is in the field at bit 23; register 0 adds nothing.
    EXPECT_EQ(word, 0x50020000u | 3u << 23 | 0x1140u);
    ::close(fd);
}

// The index in m_Gem matches the type: 0 for ETH0, 1 for ETH1, 2 for ETH2. The models are declared
// before m_Phy, which is built on them and destroyed first.
class YtTest : public ::testing::Test
{
protected:
    GemPhyModel m_Gem[3];
    CYt8521SControlHal m_Phy{m_Gem[0], m_Gem[1], m_Gem[2]};
};

TEST_F(YtTest, LinkStatusDecodesThePhySpecificStatusRegister)
{
    struct Case_t
    {
        uint16_t value;
        LinkSpeed_e speed;
        LinkStatus_e status;
        Duplex_e duplex;
    };
    // Bits 15 and 14 give the speed (10 is 1000, 01 is 100, 00 is 10), bit 13 full duplex and bit
    // 10 link up. 0xA400 has bits 15, 13 and 10, so 1000, full, up. The fields are decoded
    // independently: 0x6000 reports a speed although the link is down, and 0xC400 reports a link
    // without a speed.
    const Case_t cases[] = {
        {0xA400, LINK_SPEED_1000, LINK_STATUS_UP, DUPLEX_FULL},        // 1000, full, up
        {0x6000, LINK_SPEED_100_FULL, LINK_STATUS_DOWN, DUPLEX_FULL},  // 100, full, down
        {0x4000, LINK_SPEED_100_HALF, LINK_STATUS_DOWN, DUPLEX_HALF},  // 100, half
        {0x2400, LINK_SPEED_10_FULL, LINK_STATUS_UP, DUPLEX_FULL},     // 10, full, up
        {0x0000, LINK_SPEED_10_HALF, LINK_STATUS_DOWN, DUPLEX_HALF},
        {0xC400, LINK_SPEED_NONE, LINK_STATUS_UP, DUPLEX_HALF},  // speed bits 11
    };
    for (const Case_t& c : cases)
    {
        // Register 0x11 of PHY 4, on the ETH2 controller only; a read with another type or address
        // would miss it.
        m_Gem[2].m_Mii[4][0x11] = c.value;
        LinkSpeed_e speed{};
        LinkStatus_e status{};
        Duplex_e duplex{};
        m_Phy.GetLinkStatus(ETH_TYPE_ETH2, 4, speed, status, duplex);
        EXPECT_EQ(speed, c.speed) << std::hex << c.value;
        EXPECT_EQ(status, c.status) << std::hex << c.value;
        EXPECT_EQ(duplex, c.duplex) << std::hex << c.value;
    }
    EXPECT_TRUE(m_Gem[0].m_Frames.empty());
    EXPECT_TRUE(m_Gem[1].m_Frames.empty());
}

TEST(YtBus, EachTypeUsesItsOwnControllerAndABusyOneFailsWithoutAFrame)
{
    RecordingMemAdapter gem[3];
    for (auto& g : gem)
    {
        g.SetWord(0x08, 4);
    }
    CYt8521SControlHal phy(gem[0], gem[1], gem[2]);
    uint16_t value = 0;
    EXPECT_EQ(phy.PhyRegisterRead(ETH_TYPE_ETH1, 1, 0x11, &value), 0);
    EXPECT_EQ(gem[1].WritesTo(0x34), (std::vector<uint32_t>{0x60C60000}));
    EXPECT_TRUE(gem[0].Accesses().empty());
    EXPECT_TRUE(gem[2].Accesses().empty());

    LogCapture log("korvalen.yt8521s");
    // Only the ETH0 controller is made busy, after the successful read on ETH1.
    gem[0].SetWord(0x08, 0);
    EXPECT_EQ(phy.PhyRegisterRead(ETH_TYPE_ETH0, 1, 0x11, &value), MdioCommunicator::MDIO_BUSY);
    EXPECT_EQ(phy.PhyRegisterWrite(ETH_TYPE_ETH0, 1, 0x1E, 0xA0), MdioCommunicator::MDIO_BUSY);
    EXPECT_TRUE(gem[0].WritesTo(0x34).empty());
    EXPECT_EQ(
        log.Lines(),
        (std::vector<std::string>{
            "ERROR CYt8521SControlHal::PhyRegisterRead eth0 registerAddr[0x11] failed",
            "ERROR CYt8521SControlHal::PhyRegisterWrite eth0 registerAddr[0x1e] registerVal[0xa0] failed",
        }));
    LinkSpeed_e speed{};
    LinkStatus_e status{};
    Duplex_e duplex{};
    // GetLinkStatus passes no error on, so a failed read can't be told from a real 10 half, down.
    phy.GetLinkStatus(ETH_TYPE_ETH0, 1, speed, status, duplex);
    EXPECT_EQ(speed, LINK_SPEED_10_HALF) << "a failed read decodes as 0";
    EXPECT_EQ(status, LINK_STATUS_DOWN);
    EXPECT_EQ(duplex, DUPLEX_HALF);
}

TEST_F(YtTest, ATypeBeyondTheThreeControllersIsRefusedBeforeAnyAccess)
{
    LogCapture log("korvalen.yt8521s");
    // 3 is the first value past ETH2, and 0xFFFFFFFF would index far outside the three controllers
    // if the type were used unchecked.
    for (uint32_t type : {3u, 4u, 0xFFFFFFFFu})
    {
        uint16_t value = 0x55;
        EXPECT_NE(m_Phy.PhyRegisterRead(EthType_e(type), 1, 0x11, &value), 0);
        EXPECT_NE(m_Phy.PhyRegisterWrite(EthType_e(type), 1, 0, 1), 0);
        EXPECT_NE(m_Phy.PhySdsExtRegisterWrite(EthType_e(type), 1, 0x10, 1), 0);
        // A refused read leaves the caller's variable as it was.
        EXPECT_EQ(value, 0x55);
        LinkSpeed_e speed{};
        LinkStatus_e status{};
        Duplex_e duplex{};
        m_Phy.GetLinkStatus(EthType_e(type), 1, speed, status, duplex);
        EXPECT_EQ(status, LINK_STATUS_DOWN);
        EXPECT_EQ(m_Phy.GetEthTypeName(EthType_e(type)), "");
    }
    for (const GemPhyModel& gem : m_Gem)
    {
        EXPECT_TRUE(gem.m_Frames.empty());
    }
    EXPECT_TRUE(Logged(log, "ERROR GetEthTypeName(130) Invalid EthType: 3"));
    // The two spaces are where the interface name would be; it is empty for an invalid type.
    EXPECT_TRUE(Logged(log, "ERROR CYt8521SControlHal::PhyRegisterRead  registerAddr[0x11] failed"));
}

TEST_F(YtTest, NamesAndPhyId)
{
    EXPECT_EQ(m_Phy.GetEthTypeName(ETH_TYPE_ETH0), "eth0");
    EXPECT_EQ(m_Phy.GetEthTypeName(ETH_TYPE_ETH1), "eth1");
    EXPECT_EQ(m_Phy.GetEthTypeName(ETH_TYPE_ETH2), "eth2");
    EXPECT_EQ(m_Phy.GetEthTypeByName("eth1"), ETH_TYPE_ETH1);
    EXPECT_EQ(m_Phy.GetEthTypeByName("eth2"), ETH_TYPE_ETH2);
    EXPECT_EQ(m_Phy.GetEthTypeByName("eth0"), ETH_TYPE_ETH0);
    // An unknown name falls back to ETH0, so the result alone does not tell whether the name was
    // valid.
    EXPECT_EQ(m_Phy.GetEthTypeByName("wlan0"), ETH_TYPE_ETH0);

    LogCapture log("korvalen.yt8521s");
    m_Gem[1].m_Mii[3][2] = 0x4F51;
    m_Gem[1].m_Mii[3][3] = 0xE91B;
    // Register 2 is the upper half and register 3 the lower: 0x4F51 << 16 | 0xE91B.
    EXPECT_EQ(m_Phy.GetPhyId(ETH_TYPE_ETH1, 3), 0x4F51E91BU);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"DEBUG eth1 phy id = 0x4f51e91b"}));
}

TEST_F(YtTest, ExtendedAndSerDesSpacesAreReachedThroughTheirSelectRegisters)
{
    GemPhyModel& gem = m_Gem[0];
    gem.m_Ext[1][0xA0] = 0x1234;
    uint16_t value = 0;
    ASSERT_EQ(m_Phy.PhyExtRegisterRead(ETH_TYPE_ETH0, 1, 0xA0, &value), 0);
    EXPECT_EQ(value, 0x1234);
    // An extended register takes two frames: its address goes to 0x1E, then the data passes
    // through 0x1F.
    EXPECT_EQ(gem.m_Frames, (std::vector<Frame_t>{W(1, 0x1E, 0xA0), R(1, 0x1F, 0x1234)}));

    gem.m_Frames.clear();
    ASSERT_EQ(m_Phy.PhySdsExtRegisterWrite(ETH_TYPE_ETH0, 1, 0x10, 0x77), 0);
    // The SerDes space is entered by setting extended register 0xA000 to 2 and left by setting it
    // to 0. The actual write, 0x77 to 0x10, is the middle pair; without the last pair, later
    // accesses would stay in the SerDes space.
    EXPECT_EQ(gem.m_Frames, (std::vector<Frame_t>{W(1, 0x1E, 0xA000), W(1, 0x1F, 2), W(1, 0x1E, 0x10),
                                                  W(1, 0x1F, 0x77), W(1, 0x1E, 0xA000), W(1, 0x1F, 0)}));

    gem.m_Frames.clear();
    gem.m_Mii[1][4] = 0x01E1;
    ASSERT_EQ(m_Phy.PhyLdsMiiRegisterRead(ETH_TYPE_ETH0, 1, 4, &value), 0);
    EXPECT_EQ(value, 0x01E1);
    // The LDS space has a select register of its own, 0x100, entered with 5 and left with 7. The
    // MII read between the two is a single plain frame.
    EXPECT_EQ(gem.m_Frames, (std::vector<Frame_t>{W(1, 0x1E, 0x100), W(1, 0x1F, 5), R(1, 4, 0x01E1),
                                                  W(1, 0x1E, 0x100), W(1, 0x1F, 7)}));

    gem.m_Frames.clear();
    ASSERT_EQ(m_Phy.PhySdsMiiRegisterWrite(ETH_TYPE_ETH0, 1, 0, 0x8000), 0);
    // Same way in and out as the extended SerDes write above, but around one direct frame to MII
    // register 0.
    EXPECT_EQ(gem.m_Frames, (std::vector<Frame_t>{W(1, 0x1E, 0xA000), W(1, 0x1F, 2), W(1, 0, 0x8000),
                                                  W(1, 0x1E, 0xA000), W(1, 0x1F, 0)}));
}

TEST_F(YtTest, AFailingStepEndsTheSequenceWithoutSwitchingBack)
{
    GemPhyModel& gem = m_Gem[0];
    gem.BusyAfter(2);  // the space is entered, then the interface stays busy
    uint16_t value = 0;
    // The error of the failing step is what the caller gets. Two frames is the whole record:
    // neither the read of register 4 nor the switch back follows.
    EXPECT_EQ(m_Phy.PhySdsMiiRegisterRead(ETH_TYPE_ETH0, 1, 4, &value), MdioCommunicator::MDIO_BUSY);
    EXPECT_EQ(gem.m_Frames, (std::vector<Frame_t>{W(1, 0x1E, 0xA000), W(1, 0x1F, 2)}));
}

TEST_F(YtTest, CrcCountersAndChecks)
{
    GemPhyModel& gem = m_Gem[2];
    // The receive count is the sum of 0xA9 and 0xAA, the transmit count that of 0xB3 and 0xB4.
    // 0xFFFF + 2 = 0x10001 needs more than 16 bits.
    gem.m_Ext[0][0xA9] = 0xFFFF;
    gem.m_Ext[0][0xAA] = 2;
    gem.m_Ext[0][0xB3] = 3;
    gem.m_Ext[0][0xB4] = 4;
    uint32_t count = 0;
    EXPECT_EQ(m_Phy.GetRxCrcErrorCount(ETH_TYPE_ETH2, 0, &count), 0);
    EXPECT_EQ(count, 0x10001u) << "the two 16-bit values summed, not truncated";
    EXPECT_EQ(m_Phy.GetTxCrcErrorCount(ETH_TYPE_ETH2, 0, &count), 0);
    EXPECT_EQ(count, 7u);

    // Both calls read 0xA0 and change one bit. Opening sets bit 15, 0x0001 to 0x8001; closing sets
    // bit 14 and leaves bit 15, giving 0xC001. Bit 0 must survive both.
    gem.m_Ext[0][0xA0] = 0x0001;
    EXPECT_EQ(m_Phy.OpenCrcCheck(ETH_TYPE_ETH2, 0), 0);
    EXPECT_EQ(gem.m_Ext[0][0xA0], 0x8001);
    EXPECT_EQ(m_Phy.CloseCrcCheck(ETH_TYPE_ETH2, 0), 0);
    EXPECT_EQ(gem.m_Ext[0][0xA0], 0xC001);

    LogCapture log("korvalen.yt8521s");
    // The limit counts all frames since the list was last cleared, so passing the present size
    // makes the very next access busy.
    gem.BusyAfter(static_cast<int>(gem.m_Frames.size()));
    EXPECT_EQ(m_Phy.OpenCrcCheck(ETH_TYPE_ETH2, 0), MdioCommunicator::MDIO_BUSY);
    EXPECT_TRUE(Logged(log, "ERROR CYt8521SControlHal::OpenCrcCheck eth2 failed"));
    EXPECT_NE(m_Phy.GetRxCrcErrorCount(ETH_TYPE_ETH2, 0, &count), 0);
    // On failure the count is set to 0, replacing the 7 from the earlier call.
    EXPECT_EQ(count, 0u);
}

// This class works with two controllers: ETH0 uses m_Gem0 and ETH1 uses m_Gem3.
class KszTest : public ::testing::Test
{
protected:
    GemPhyModel m_Gem0;
    GemPhyModel m_Gem3;
};

TEST_F(KszTest, SetupResetsSetsTheLedModeAndNegotiatesOnTheTypesController)
{
    LogCapture log("korvalen.ksz9031rnx");
    {
        // The inner scope ends the object's life before the log is compared, as the destructor's
        // line is expected too.
        CKSZ9031RnxControlHal phy(m_Gem0, m_Gem3);
        m_Gem3.m_Mii[7][2] = 0x0022;
        m_Gem3.m_Mii[7][3] = 0x1622;
        m_Gem3.m_Mii[7][0] = 0x0100;
        EXPECT_EQ(phy.SetPhyEth(ETH_TYPE_ETH1, 7), 0);
        // The model keeps the reset bit 15 set, so it shows up in later reads. From 0x0100 the
        // reset writes 0x8100, auto-negotiation adds 0x1200 to make 0x9300, and the second reset
        // changes nothing more. The LED mode is read from device 2, register 0, and written back
        // with 0x10 set.
        EXPECT_EQ(m_Gem3.m_Frames,
                  (std::vector<Frame_t>{
                      R(7, 2, 0x0022), R(7, 3, 0x1622),                                    // id
                      R(7, 0, 0x0100), W(7, 0, 0x8100),                                    // reset
                      W(7, 0x0D, 2), W(7, 0x0E, 0), W(7, 0x0D, 0x4002), R(7, 0x0E, 0),     // LED mode read
                      W(7, 0x0D, 2), W(7, 0x0E, 0), W(7, 0x0D, 0x4002), W(7, 0x0E, 0x10),  // and write
                      R(7, 0, 0x8100), W(7, 0, 0x9300),                                    // auto-negotiation
                      R(7, 0, 0x9300), W(7, 0, 0x9300),                                    // reset again
                  }));
        EXPECT_TRUE(m_Gem0.m_Frames.empty());
    }
    // The id is 0x00221622, logged without its leading zeros.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "DEBUG CKSZ9031RnxControlHal:: CKSZ9031RnxControlHal",
                               "DEBUG CKSZ9031RnxControlHal:: SetPhyEth eth1 phyId[0x221622]",
                               "DEBUG CKSZ9031RnxControlHal:: ~CKSZ9031RnxControlHal",
                           }));
}

TEST_F(KszTest, MmdAccessAndRefusedTypes)
{
    CKSZ9031RnxControlHal phy(m_Gem0, m_Gem3);
    // Device and register are selected through 0x0D and 0x0E, then 0x0E carries the data.
    ASSERT_EQ(phy.PhyMmdRegisterWrite(ETH_TYPE_ETH0, 1, 2, 8, 0xABCD), 0);
    // The first write to 0x0D names device 2, so 0x0E takes the register number. Writing 0x4002
    // there keeps the device but turns 0x0E into the data port, so the order of the four frames
    // matters.
    EXPECT_EQ(m_Gem0.m_Frames,
              (std::vector<Frame_t>{W(1, 0x0D, 2), W(1, 0x0E, 8), W(1, 0x0D, 0x4002), W(1, 0x0E, 0xABCD)}));
    m_Gem0.m_Frames.clear();
    uint16_t value = 0;
    ASSERT_EQ(phy.PhyMmdRegisterRead(ETH_TYPE_ETH0, 1, 2, 8, &value), 0);
    ASSERT_EQ(m_Gem0.m_Frames.size(), 4u);
    // The value is compared with the data of the last frame, so the check holds whatever the model
    // answers.
    EXPECT_EQ(m_Gem0.m_Frames.back(), R(1, 0x0E, value));
    EXPECT_EQ(m_Gem0.m_Frames[2], W(1, 0x0D, 0x4002));

    LogCapture log("korvalen.ksz9031rnx");
    m_Gem0.m_Frames.clear();
    // ETH2 is valid for the other PHY class but has no controller here, so it is refused just like
    // ETH_TYPE_INVALID.
    EXPECT_NE(phy.PhyRegisterRead(ETH_TYPE_ETH2, 1, 0, &value), 0);
    EXPECT_NE(phy.PhyRegisterReset(ETH_TYPE_INVALID, 1), 0);
    EXPECT_TRUE(m_Gem0.m_Frames.empty());
    EXPECT_TRUE(m_Gem3.m_Frames.empty());
    EXPECT_TRUE(Logged(log, "ERROR GetEthTypeName(155) Invalid EthType: 2"));
    EXPECT_TRUE(Logged(log, "ERROR CKSZ9031RnxControlHal:: PhyRegisterReset PhyRegisterRead  failed"));

    // One frame goes out and the second fails, so the error names PhyRegisterWrite: the read broke
    // off while the register was still being selected.
    m_Gem0.BusyAfter(1);
    EXPECT_EQ(phy.PhyMmdRegisterRead(ETH_TYPE_ETH0, 1, 2, 8, &value), MdioCommunicator::MDIO_BUSY);
    EXPECT_TRUE(Logged(log,
                       "ERROR CKSZ9031RnxControlHal:: PhyMmdRegisterRead PhyRegisterWrite eth0 devAddr[0x2] "
                       "registerAddr[0x8] failed"));
}
}  // namespace
