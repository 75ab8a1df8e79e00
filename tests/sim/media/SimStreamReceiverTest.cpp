// The simulated receive path on plain memory: the registers a decoder's server programs, RTP
// packets the test sends to the model's socket on loopback, and a reader that takes the ring's
// blocks as the decoder's receive stage does, stepping with the model as the devices loop does.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../support/FreePort.h"
#include "../../support/SimReceiveRing.h"
#include "SimStreamReceiver.h"

namespace
{
constexpr uint64_t kStartNs = 1700000000ull * 1000000000ull;  // time of day, as the board clock
constexpr uint64_t kStepNs = 1000000;
constexpr uint32_t kLoopback = 0x7F000001;
constexpr uint32_t kAllTypes = 0x63626160;  // 96, 97, 98 and 99, as the decoder service programs them
// The length is passed because the literal opens with a zero byte: built from the pointer alone,
// the string would stop there and be empty.
const std::string kStartCode("\0\0\0\x01", 4);

uint16_t FreeUdpPort()
{
    return TestSupport::FreePort(SOCK_DGRAM);
}

// Model and reader work on the same two vectors, the register window and the ring, so each sees
// what the other wrote at its next call. Time is m_Now and moves only when a test moves it, which
// lets a test stop between two steps without sleeping. Reset() comes before SwitchOn() in the
// tests.
class SimStreamReceiverTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Port = FreeUdpPort();
        ASSERT_NE(m_Port, 0);
        m_Sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(m_Sender, 0);
    }
    void TearDown() override { ::close(m_Sender); }

    uint32_t& Reg(uint32_t offset) { return m_Window[offset / 4]; }

    // The receive table's mailbox, as the IPMX input writes an entry.
    void WriteEntry(uint32_t entry, bool enable, uint32_t address, uint16_t port)
    {
        Reg(CSimStreamReceiver::kRxPortSelect) = 0;
        Reg(CSimStreamReceiver::kRxTableAddress) = entry;
        Reg(CSimStreamReceiver::kRxTableData) = (enable ? 0x80000000u : 0) | 0x51;
        Reg(CSimStreamReceiver::kRxTableData + 4) = 0;
        Reg(CSimStreamReceiver::kRxTableData + 8) = address >> 16;
        Reg(CSimStreamReceiver::kRxTableData + 12) = (address & 0xFFFF) << 16 | port;
        Reg(CSimStreamReceiver::kRxTableStrobe) = 1;
        Reg(CSimStreamReceiver::kRxTableStrobe) = 0;
    }

    void SwitchOn(uint32_t payloadTypes = kAllTypes)
    {
        Reg(CSimStreamReceiver::kRingEnable) = 1;
        Reg(CSimStreamReceiver::kPayloadTypes) = payloadTypes;
        WriteEntry(CSimStreamReceiver::kVideoEntry, true, kLoopback, m_Port);
        // The register writes are plain stores; it takes a step for the model to look at them and
        // open its socket.
        Step();
        ASSERT_TRUE(m_Model.Receiving()) << m_Model.Error();
    }

    bool Step()
    {
        m_Now += kStepNs;
        return m_Model.Step(m_Now);
    }

    // Steps until everything sent is in the reader's hands, the reader taking each batch at once.
    void Drain()
    {
        // At 1 ms a step the limit is 100 s of model time, so a model that stays busy fails the
        // test instead of hanging it.
        for (int i = 0; i < 100000; ++i)
        {
            if (Step())
            {
                m_Reader.Pass();
                // The second step keeps the same time: the model sees the reader's release at the
                // moment it was made, before the clock goes on.
                m_Model.Step(m_Now);
            }
            // Asked after the step, not before it, so that datagrams still waiting in the socket
            // have been looked at once before the model is believed idle.
            if (!m_Model.Busy())
                return;
        }
        FAIL() << "the model never settled";
    }

    void Send(uint16_t sequence, const std::string& payload, bool marker, uint8_t payloadType = 96,
              uint32_t timeStamp = 3000)
    {
        // The 12-byte RTP header in network order: version 2 without padding, extension or CSRC,
        // then the marker as the top bit over the payload type (96 with the marker is 0xE0).
        // Sequence 258 goes out as 01 02. The SSRC is the same in every packet, so all of them
        // belong to one source.
        std::string packet = {char(0x80),
                              char((marker ? 0x80 : 0) | payloadType),
                              char(sequence >> 8),
                              char(sequence),
                              char(timeStamp >> 24),
                              char(timeStamp >> 16),
                              char(timeStamp >> 8),
                              char(timeStamp),
                              '\x0A',
                              '\x0B',
                              '\x0C',
                              '\x0D'};
        packet += payload;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(kLoopback);
        to.sin_port = htons(m_Port);
        ASSERT_EQ(::sendto(m_Sender, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  ssize_t(packet.size()));
    }

    // A unit sent in FU-A packets of 1200 bytes, the marker on the last.
    uint16_t SendFragmented(uint16_t sequence, const std::string& nal, bool marker, uint32_t timeStamp = 3000)
    {
        // Starts at 1 because the NAL header byte is not sent as such: its top three bits go into
        // the indicator and its type into the FU header. For 0x65 the indicator is 0x7C and the FU
        // headers are 0x85, 0x05 and at the end 0x45. A 3001-byte unit takes three packets of
        // 1200, 1200 and 600 bytes. Callers pass units of more than 1201 bytes, so start and end
        // never meet in one packet.
        for (size_t at = 1; at < nal.size(); at += 1200)
        {
            const bool first = at == 1;
            const bool last = at + 1200 >= nal.size();
            const char indicator = char((nal[0] & 0xE0) | 28);
            const char header = char((first ? 0x80 : 0) | (last ? 0x40 : 0) | (nal[0] & 0x1F));
            Send(sequence++, std::string{indicator, header} + nal.substr(at, 1200), marker && last, 96, timeStamp);
        }
        // The next unused sequence number, for the caller to go on with; a gap would look like a
        // lost packet.
        return sequence;
    }

    // The window and the ring must stay declared before the model and the reader, whose
    // initialisers take their data() pointers. Neither vector may be resized afterwards, as that
    // could move the memory. Both start as zeros.
    std::vector<uint32_t> m_Window = std::vector<uint32_t>(0x9A000 / 4);
    std::vector<uint8_t> m_Ring = std::vector<uint8_t>(CSimStreamReceiver::kRingSize);
    CSimStreamReceiver m_Model{m_Window.data(), m_Ring.data(), {"lo"}};
    TestSupport::CSimReceiveRing m_Reader{m_Window.data(), m_Ring.data()};
    uint64_t m_Now = kStartNs;
    uint16_t m_Port = 0;
    int m_Sender = -1;
};

TEST_F(SimStreamReceiverTest, ReceivesOnlyWhileTheRingAndTheVideoEntryAreOn)
{
    m_Model.Reset();
    struct Case_t
    {
        const char* name;
        uint32_t ringEnable;
        uint32_t payloadTypes;
        uint32_t entry;
        bool entryEnable;
        bool receiving;
    };
    const uint32_t video = CSimStreamReceiver::kVideoEntry;
    // The rows run in order on one model and each writes a single table entry, so earlier entries
    // persist. The audio and JPEG XS rows prove something only because the row before them
    // switched the video entry off, and the last row shows that a running receiver stops.
    const Case_t cases[] = {
        {"all off", 0, 0, video, false, false},
        {"the ring off", 0, kAllTypes, video, true, false},
        {"no payload type accepted", 1, 0, video, true, false},
        {"the entry off", 1, kAllTypes, video, false, false},
        {"only the audio entry on", 1, kAllTypes, video + 1, true, false},
        {"only the JPEG XS group's video entry on", 1, kAllTypes, 0, true, false},
        {"all on", 1, kAllTypes, video, true, true},
        {"the ring stopped", 0, kAllTypes, video, true, false},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reg(CSimStreamReceiver::kRingEnable) = c.ringEnable;
        Reg(CSimStreamReceiver::kPayloadTypes) = c.payloadTypes;
        WriteEntry(c.entry, c.entryEnable, kLoopback, m_Port);
        Step();
        EXPECT_EQ(m_Model.Receiving(), c.receiving) << m_Model.Error();
        EXPECT_EQ(Reg(CSimStreamReceiver::kRxTableStrobe), 0x5157AB1Eu) << "the strobe was taken";
    }
    // A new port for the entry: the socket follows.
    Reg(CSimStreamReceiver::kRingEnable) = 1;
    // The last row left the ring stopped, so it is switched on again before the port is moved.
    WriteEntry(video, true, kLoopback, m_Port);
    Step();
    ASSERT_TRUE(m_Model.Receiving());
    EXPECT_EQ(m_Model.Describe(), "127.0.0.1:" + std::to_string(m_Port) + " on lo");
    const uint16_t other = FreeUdpPort();
    // Only the table entry changes here, the ring stays enabled: a new port needs no stop and
    // start.
    WriteEntry(video, true, kLoopback, other);
    Step();
    EXPECT_EQ(m_Model.Describe(), "127.0.0.1:" + std::to_string(other) + " on lo");
}

TEST_F(SimStreamReceiverTest, WritesEveryUnitBehindAStartCodeInTheReadersBlockLayout)
{
    m_Model.Reset();
    SwitchOn();
    const std::string sps("\x67\x42\x00\x1F", 4);
    const std::string pps = "\x68\xCE\x3C\x80";
    std::string idr = "\x65\x88";
    // Neighbouring bytes differ by 7, so there are never two zeros in a row and the body cannot
    // hold a start code by accident. The unit is 5002 bytes long and takes five fragments,
    // sequences 2 to 6, which leaves 7 for the slice.
    for (int i = 0; i < 5000; ++i)
        idr += char(i * 7 + 1);
    const std::string slice = "\x41\x9A\x02\x03";
    // A STAP-A packet (type 24, 0x18): each unit stands behind its 16-bit length, here 00 04
    // twice. One packet thus yields two units, which is why four are counted at the end from SPS,
    // PPS, IDR and slice.
    Send(1, std::string("\x18\x00\x04", 3) + sps + std::string("\x00\x04", 2) + pps, false);
    const uint16_t next = SendFragmented(2, idr, true);
    Send(next, slice, true, 96, 6000);
    Drain();

    EXPECT_TRUE(m_Reader.Stream() == kStartCode + sps + kStartCode + pps + kStartCode + idr + kStartCode + slice);
    EXPECT_EQ(m_Reader.BadCuts(), 0u);
    const auto& blocks = m_Reader.Blocks();
    ASSERT_GE(blocks.size(), CSimStreamReceiver::kMinBatchBlocks) << "a small batch is cut finer";
    std::vector<size_t> markers;
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_EQ(blocks[i].index, i);
        // The counter has six bits' range: block 0 carries 1, block 62 carries 63 and block 63
        // carries 0 again.
        EXPECT_EQ(blocks[i].cc, (i + 1) % 64) << "the first block after a start is counted 1";
        EXPECT_LE(blocks[i].size, CSimStreamReceiver::kPayloadMax);
        EXPECT_EQ(blocks[i].payloadType, 96);
        // NTP counts from 1900: 1700000000 + 2208988800 = 3908988800, which still fits 32 bits.
        // All blocks show the start second as long as the run takes less than 1000 steps.
        EXPECT_EQ(blocks[i].ntpSeconds, uint32_t(kStartNs / 1000000000 + 2208988800ull));
        if (blocks[i].marker)
            markers.push_back(i);
    }
    // The marker on the last block of each frame's last unit: the IDR slice's, then the P slice's.
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(blocks[markers[0]].cut, 3);
    EXPECT_EQ(blocks[markers[0]].timeStamp, 3000u);
    EXPECT_EQ(markers[1], blocks.size() - 1);
    EXPECT_EQ(blocks.back().timeStamp, 6000u);
    EXPECT_EQ(m_Model.StreamCounts().nalUnits, 4u);
}

TEST_F(SimStreamReceiverTest, NeverWritesPastWhatTheReaderReleased)
{
    m_Model.Reset();
    SwitchOn();
    const std::string unit = "\x41" + std::string(3000, 'u');
    uint16_t sequence = SendFragmented(1, unit, true);
    ASSERT_TRUE(Step()) << "a batch goes out";
    const uint32_t written = Reg(CSimStreamReceiver::kRingWriteIndex);
    EXPECT_EQ(Reg(CSimStreamReceiver::kRingReadIndex), 0u);
    // The reader is slow: more arrives, and the ring stays as it was.
    for (int i = 0; i < 20; ++i)
    {
        sequence = SendFragmented(sequence, unit, true);
        // Each step moves the clock on by 1 ms, yet nothing goes out: it is the reader's release
        // that frees the model to write, not the passing of time.
        EXPECT_FALSE(Step());
    }
    EXPECT_EQ(Reg(CSimStreamReceiver::kRingWriteIndex), written);
    EXPECT_EQ(m_Ring[size_t(written) * CSimStreamReceiver::kBlockSize + 15], 0) << "nothing past the write index";

    // The reader's first release moves the read index on at once; the next batch waits until
    // the reader's pass is over.
    m_Reader.Pass();
    // One microsecond after the release is still inside the settling time, so this step moves the
    // read index and holds the next batch back.
    m_Now += 1000;
    EXPECT_FALSE(m_Model.Step(m_Now));
    EXPECT_EQ(Reg(CSimStreamReceiver::kRingReadIndex), written);
    EXPECT_EQ(Reg(CSimStreamReceiver::kRingWriteIndex), written);
    m_Now += CSimStreamReceiver::kSettleNs;
    EXPECT_TRUE(m_Model.Step(m_Now));
    EXPECT_GT(Reg(CSimStreamReceiver::kRingWriteIndex), written);
    // The batch was announced by the step above, outside Drain(), which calls the reader only for
    // batches its own steps report. It has to be taken here.
    m_Reader.Pass();
    Drain();

    std::string expected;
    for (int i = 0; i < 21; ++i)
        expected += kStartCode + unit;
    EXPECT_TRUE(m_Reader.Stream() == expected);
}

TEST_F(SimStreamReceiverTest, WhatFindsNoRoomIsDroppedAndCounted)
{
    m_Model.Reset();
    SwitchOn();
    // Nobody reads the ring: past the first batch, the units wait until the room before the
    // ring is full, then go.
    const std::string unit = "\x41" + std::string(60000, 'f');
    // 400 units of 60001 bytes, each a single datagram below UDP's limit of 65507 bytes, make some
    // 24 MB with no reader to free any room.
    for (uint16_t sequence = 1; sequence <= 400; ++sequence)
    {
        Send(sequence, unit, true);
        // Stepping after every 16 datagrams, just under 1 MB, empties the socket as the test goes.
        // A datagram lost there would never reach the model's counts, and the 400 expected below
        // would not be met.
        if (sequence % 16 == 0)
            Step();
    }
    Step();
    const uint64_t dropped = m_Model.Counts().nalUnitsDropped;
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(m_Model.StreamCounts().nalUnits, 400u);
    // The reader comes: what waited reaches it whole, in order.
    m_Reader.Pass();
    m_Model.Step(m_Now);
    Drain();
    // Units are dropped whole, so the length is exact: each unit that got through adds 4 + 60001
    // bytes.
    EXPECT_EQ(m_Reader.Stream().size(), (400 - dropped) * (kStartCode.size() + unit.size()));
    EXPECT_EQ(m_Reader.BadCuts(), 0u);
}

TEST_F(SimStreamReceiverTest, WrapsRoundTheRingsEnd)
{
    // A run before left the indexes near the end.
    Reg(CSimStreamReceiver::kRingWriteIndex) = CSimStreamReceiver::kBlocks - 5;
    m_Model.Reset();
    // Reset takes the write index it finds as the read index too, so the ring starts out empty at
    // that place and not at block 0.
    EXPECT_EQ(Reg(CSimStreamReceiver::kRingReadIndex), CSimStreamReceiver::kBlocks - 5);
    SwitchOn();
    const std::string unit = "\x65\x88" + std::string(9000, 'w');
    SendFragmented(1, unit, true);
    Drain();
    EXPECT_TRUE(m_Reader.Stream() == kStartCode + unit);
    ASSERT_GT(m_Reader.Blocks().size(), 5u);
    EXPECT_EQ(m_Reader.Blocks()[4].index, CSimStreamReceiver::kBlocks - 1);
    EXPECT_EQ(m_Reader.Blocks()[5].index, 0u);
    EXPECT_GE(m_Reader.Blocks().size(), CSimStreamReceiver::kMinBatchBlocks) << "a small batch, cut finer";
    // Five blocks fill the ring up to its last index and the rest count from 0: a run of 20 blocks
    // would leave the write index at 15.
    EXPECT_EQ(Reg(CSimStreamReceiver::kRingWriteIndex), m_Reader.Blocks().size() - 5);
}

TEST_F(SimStreamReceiverTest, TakesOnlyThePayloadTypesTheServerAccepts)
{
    m_Model.Reset();
    // The register holds one type a byte; the three zero bytes accept nothing more, so the packets
    // of types 96 and 98 are counted and left out.
    SwitchOn(0x00000061);  // HEVC of GOP mode 1 only
    const std::string vps = "\x40\x01\x0C\x01";
    Send(1, "\x41\x9A", true, 96);
    Send(2, vps, true, 97);
    Send(3, "\x41\x9A", true, 98);
    Drain();
    EXPECT_EQ(m_Reader.Stream(), kStartCode + vps);
    EXPECT_EQ(m_Model.Counts().otherPayloadTypes, 2u);
    ASSERT_FALSE(m_Reader.Blocks().empty());
    EXPECT_EQ(m_Reader.Blocks().back().payloadType, 97);
}

TEST(SimStreamReceiverSources, TheBoardsIncludedSourcesAreTakenLessTheModelsOwn)
{
    const std::string mcfilter =
        "Idx Device        MCA        SRC    INC    EXC\n"
        "  2   eth0 0xef010203 0x0a000005      1      0\n"
        "  2   eth0 0xef010203 0x0a000006      2      0\n"
        "  2   eth0 0xef010203 0x0a000007      0      1\n"
        "  2   eth0 0xef010299 0x0a000008      1      0\n"
        "  3   eth1 0xef010203 0x0a000009      1      0\n"
        "  2   eth0 bad        0x0a00000a      1      0\n";
    // Two rows are left: the others fall out for an exclude count, another group, another
    // interface index and a group that is no number.
    EXPECT_EQ(CSimStreamReceiver::IncludedSources(mcfilter, 2, 0xEF010203, {}),
              (std::vector<uint32_t>{0x0A000005, 0x0A000006}));
    // The model's own membership counts once: a source only it names is no longer wanted.
    EXPECT_EQ(CSimStreamReceiver::IncludedSources(mcfilter, 2, 0xEF010203, {0x0A000005, 0x0A000006}),
              (std::vector<uint32_t>{0x0A000006}));
    EXPECT_TRUE(CSimStreamReceiver::IncludedSources("", 2, 0xEF010203, {}).empty());
}
}  // namespace
