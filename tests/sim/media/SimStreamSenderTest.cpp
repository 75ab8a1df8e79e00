// The transmit side of a simulated encoder on test memory: the packetiser, the stream's cutting
// into NAL and access units, and the model reading the ring the server's own writer fills,
// sending to UDP receivers on the loopback.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CodedStreamSplitter.h"
#include "RtcpSenderReport.h"
#include "RtpPacketiser.h"
#include "StreamSenderFixture.h"

namespace
{
using Codec_e = CRtpPacketiser::Codec_e;
using namespace StreamSenderTest;

// A NAL unit of `length` bytes with the header of `type`, its body counting up.
std::vector<uint8_t> Nal(Codec_e codec, uint8_t type, size_t length)
{
    // The body runs from 0x10 to 0xEF and round again, so it holds no zero at all. The header
    // overwrites the first byte or two: H.264 type 5 gives 0x65, HEVC type 19 gives 0x26 0x01. The
    // length must be at least 1, or 2 for HEVC.
    std::vector<uint8_t> nal(length);
    for (size_t i = 0; i < length; ++i)
        nal[i] = uint8_t(0x10 + i % 0xE0);  // never two zero bytes in a row
    if (codec == Codec_e::H264)
        nal[0] = uint8_t(0x60 | type);
    else
    {
        nal[0] = uint8_t(type << 1);
        nal[1] = 0x01;
    }
    return nal;
}

// The NAL units the packets carry, rebuilt from single packets and fragmentation units.
std::vector<std::vector<uint8_t>> Reassemble(Codec_e codec, const std::vector<std::vector<uint8_t>>& packets)
{
    std::vector<std::vector<uint8_t>> nals;
    const size_t header = codec == Codec_e::H264 ? 1 : 2;
    for (const std::vector<uint8_t>& packet : packets)
    {
        const uint8_t* p = packet.data() + CRtpPacketiser::kHeaderSize;
        const size_t n = packet.size() - CRtpPacketiser::kHeaderSize;
        // Type 28 is H.264's FU-A and type 49 HEVC's fragmentation unit. HEVC keeps its type in
        // bits 1 to 6 of the first byte, hence the shift.
        const bool fu = codec == Codec_e::H264 ? (p[0] & 0x1F) == 28 : ((p[0] >> 1) & 0x3F) == 49;
        if (!fu)
        {
            nals.emplace_back(p, p + n);
            continue;
        }
        const uint8_t fuHeader = p[header];
        if (fuHeader & 0x80)
        {
            std::vector<uint8_t> nal;
            if (codec == Codec_e::H264)
                nal.push_back(uint8_t((p[0] & 0xE0) | (fuHeader & 0x1F)));
            else
            {
                // The type comes from the FU header and the other bits from the payload header.
                // For type 19 the packet starts with 0x62 and the first FU header is 0x93, which
                // gives back 0x13 << 1 = 0x26.
                nal.push_back(uint8_t((p[0] & 0x81) | (fuHeader & 0x3F) << 1));
                nal.push_back(p[1]);
            }
            nals.push_back(nal);
        }
        // Every fragment, the first one included, adds what follows its FU header to the unit
        // begun last. The packets must therefore come in order, with a start fragment ahead of any
        // other.
        nals.back().insert(nals.back().end(), p + header + 1, p + n);
    }
    return nals;
}

struct PacketiserCase_t
{
    const char* name;
    Codec_e codec;
    size_t length;
    bool last;
    size_t packets;
};

class RtpPacketiserCases : public ::testing::TestWithParam<PacketiserCase_t>
{
};

TEST_P(RtpPacketiserCases, AUnitTooLongForOnePacketIsSentInFragmentsWithinTheMtu)
{
    const PacketiserCase_t c = GetParam();
    // Starting at 65534 makes every case of more than two packets cross the wrap: 65534, 65535, 0.
    CRtpPacketiser packetiser(c.codec, 96, 0x12345678, 65534);
    const std::vector<uint8_t> nal = Nal(c.codec, c.codec == Codec_e::H264 ? 5 : 19, c.length);
    std::vector<std::vector<uint8_t>> packets;
    packetiser.Put(nal.data(), nal.size(), 0xCAFE0001, c.last,
                   [&](const uint8_t* p, size_t n) { packets.emplace_back(p, p + n); });

    ASSERT_EQ(packets.size(), c.packets);
    const size_t header = c.codec == Codec_e::H264 ? 1 : 2;
    for (size_t i = 0; i < packets.size(); ++i)
    {
        SCOPED_TRACE("packet " + std::to_string(i));
        EXPECT_LE(packets[i].size(), CRtpPacketiser::kMaxPacketForMtu1500);
        const Rtp_t rtp = ParseRtp(packets[i]);
        EXPECT_EQ(rtp.payloadType, 96);
        EXPECT_EQ(rtp.ssrc, 0x12345678u);
        EXPECT_EQ(rtp.timestamp, 0xCAFE0001u);
        EXPECT_EQ(rtp.sequence, uint16_t(65534 + i)) << "sequence runs on across the wrap";
        // The marker needs both: the caller's word that this unit ends the picture, and the last
        // packet of the unit. The case that passes false has 14 packets and no marker.
        EXPECT_EQ(rtp.marker, c.last && i + 1 == packets.size());
        if (packets.size() > 1)
        {
            const uint8_t fuHeader = rtp.payload[header];
            EXPECT_EQ((fuHeader & 0x80) != 0, i == 0) << "start bit";
            EXPECT_EQ((fuHeader & 0x40) != 0, i + 1 == packets.size()) << "end bit";
            EXPECT_EQ(fuHeader & 0x20, 0);
            // For the last fragment only the upper bound checked above applies, as its size is
            // whatever is left over.
            EXPECT_EQ(packets[i].size(),
                      i + 1 == packets.size() ? packets[i].size() : CRtpPacketiser::kMaxPacketForMtu1500)
                << "every fragment but the last fills the packet";
        }
    }
    // Rebuilding the unit shows what the checks on single packets cannot: that no byte was lost,
    // doubled or changed where the unit was cut.
    EXPECT_EQ(Reassemble(c.codec, packets), std::vector<std::vector<uint8_t>>{nal});
    EXPECT_EQ(packetiser.Packets(), c.packets);
    EXPECT_EQ(packetiser.NextSequence(), uint16_t(65534 + c.packets));
}

// The largest unit that still goes out whole. A fragment loses 2 of these bytes to its headers in
// H.264 and 3 in HEVC. With 1460 bytes of room, the unit one byte longer has 1460 left after its
// header and is cut into 1458 and 2.
constexpr size_t kRoom = CRtpPacketiser::kMaxPacketForMtu1500 - CRtpPacketiser::kHeaderSize;
INSTANTIATE_TEST_SUITE_P(
    Units, RtpPacketiserCases,
    ::testing::Values(PacketiserCase_t{"H264Small", Codec_e::H264, 40, true, 1},
                      PacketiserCase_t{"H264FillsOnePacket", Codec_e::H264, kRoom, true, 1},
                      PacketiserCase_t{"H264OneByteMore", Codec_e::H264, kRoom + 1, true, 2},
                      // 19999 bytes after the header, 1458 a fragment.
                      PacketiserCase_t{"H264LongNotLast", Codec_e::H264, 20000, false, 14},
                      PacketiserCase_t{"HevcSmall", Codec_e::Hevc, 40, false, 1},
                      PacketiserCase_t{"HevcFillsOnePacket", Codec_e::Hevc, kRoom, true, 1},
                      // 19998 bytes after the header, 1457 a fragment.
                      PacketiserCase_t{"HevcLong", Codec_e::Hevc, 20000, true, 14}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Cutting the ring's stream ------------------------------------------------------------------

struct Cut_t
{
    std::vector<uint8_t> nal;
    uint32_t stamp;
    bool last;
    // Lets whole lists of cuts be compared at once, stamps and last flags included.
    bool operator==(const Cut_t&) const = default;
};

std::vector<uint8_t> Marker(uint32_t stamp)
{
    // The time of day holds a start code's bytes, as it may: the marker is read by its length.
    std::vector<uint8_t> marker = {0, 0, 1, 0x0C, 0xAB, 0xCD, 0xEF, 0x80, 0, 0, 1, 0, 0, 0, 0, 1};
    marker.insert(marker.end(),
                  {uint8_t(stamp >> 24), uint8_t(stamp >> 16), uint8_t(stamp >> 8), uint8_t(stamp)});
    marker.resize(32, 0);
    return marker;
}

void Append(std::vector<uint8_t>& stream, const std::vector<uint8_t>& nal, size_t zeros = 0,
            bool longStartCode = false)
{
    // The optional fourth byte is a zero in front of the usual 00 00 01. Both it and the zeros
    // asked for behind the unit are padding, which the splitter must not hand out as part of a
    // unit.
    if (longStartCode)
        stream.push_back(0);
    stream.insert(stream.end(), {0, 0, 1});
    stream.insert(stream.end(), nal.begin(), nal.end());
    stream.insert(stream.end(), zeros, 0);
}

// Block fill after a closed unit: six zeros and zeros to the next 512.
void Close(std::vector<uint8_t>& stream)
{
    // The six zeros always come, even if that costs a block: 1000 bytes become 1006 and then 1024,
    // while 508 become 514 and also end at 1024.
    stream.insert(stream.end(), 6, 0);
    stream.resize((stream.size() + 511) / 512 * 512, 0);
}

class SplitterCases : public ::testing::TestWithParam<std::tuple<Codec_e, size_t>>
{
};

TEST_P(SplitterCases, UnitsComeOutWithTheirStampAndTheLastOfEachAccessUnitMarked)
{
    // With a chunk of 1 every start code and every marker is split over several Put() calls, so
    // the splitter has to carry its state across them. With 1 MiB the whole stream arrives in a
    // single call. The cuts must be the same either way.
    const auto [codec, chunk] = GetParam();
    const bool h264 = codec == Codec_e::H264;
    const std::vector<uint8_t> parameters = Nal(codec, h264 ? 7 : 33, 20);
    std::vector<uint8_t> slice = Nal(codec, h264 ? 5 : 19, 3000);
    // Emulation prevention: 00 00 03 stands inside a unit.
    slice[100] = 0;
    slice[101] = 0;
    slice[102] = 3;
    const std::vector<uint8_t> second = Nal(codec, h264 ? 1 : 1, 700);
    const std::vector<uint8_t> filler = Nal(codec, h264 ? 12 : 38, 4);
    const std::vector<uint8_t> end = Nal(codec, h264 ? 11 : 37, h264 ? 1 : 2);

    std::vector<uint8_t> stream;
    // The stamp 0x100 is written as 00 00 01 00 and so is itself a start code, a second trap
    // inside the marker.
    Append(stream, Marker(0x00000100));
    Close(stream);
    // One zero behind this unit and the short start code of the next look just like a long start
    // code. The unit must come out without that zero.
    Append(stream, parameters, 1, true);
    Append(stream, slice);
    Close(stream);
    // The filler is what tells the splitter that the slice was the last unit of its access unit.
    // It is not handed out itself.
    Append(stream, filler);
    Close(stream);
    Append(stream, Marker(0x01000000));
    Close(stream);
    Append(stream, second);
    Close(stream);
    Append(stream, filler);
    Close(stream);
    // A unit before any marker takes the clock's stamp; the end of the stream ends its unit.
    Append(stream, second);
    Append(stream, end);
    Close(stream);

    CCodedStreamSplitter splitter(codec);
    std::vector<Cut_t> cuts;
    const CCodedStreamSplitter::Sink_t sink = [&](const uint8_t* nal, size_t length, uint32_t stamp,
                                                  bool last) {
        cuts.push_back({std::vector<uint8_t>(nal, nal + length), stamp, last});
    };
    for (size_t at = 0; at < stream.size(); at += chunk)
        splitter.Put(stream.data() + at, std::min(chunk, stream.size() - at), 0x7777, sink);

    // Five units in three access units: the parameter sets and the slice, the second slice alone,
    // then the second slice again with the end of stream unit, which carries the last flag.
    const std::vector<Cut_t> expected = {{parameters, 0x100, false},
                                         {slice, 0x100, true},
                                         {second, 0x01000000, true},
                                         {second, 0x7777, false},
                                         {end, 0x7777, true}};
    EXPECT_EQ(cuts, expected);
    EXPECT_EQ(splitter.AccessUnits(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Chunks, SplitterCases,
                         ::testing::Combine(::testing::Values(Codec_e::H264, Codec_e::Hevc),
                                            ::testing::Values(size_t(1), size_t(7), size_t(512),
                                                              size_t(1) << 20)));

TEST(CodedStreamSplitter, AUnitLongerThanAnyPictureIsDroppedAndTheNextOneStillComes)
{
    CCodedStreamSplitter splitter(Codec_e::H264);
    std::vector<Cut_t> cuts;
    const CCodedStreamSplitter::Sink_t sink = [&](const uint8_t* nal, size_t length, uint32_t stamp,
                                                  bool last) {
        cuts.push_back({std::vector<uint8_t>(nal, nal + length), stamp, last});
    };
    std::vector<uint8_t> head;
    Append(head, Nal(Codec_e::H264, 5, 8));
    // Leaves the start code and five bytes of the unit, with nothing behind it that could end it.
    head.resize(head.size() - 3);  // the unit goes on
    splitter.Put(head.data(), head.size(), 1, sink);
    const std::vector<uint8_t> body(64 * 1024, 0x55);
    // With the five bytes before, the body passes kMaxNal by the end of the loop, and it holds no
    // zero byte that could begin a start code. Pieces that come after the limit was passed still
    // belong to the same unit, which is counted once.
    for (size_t sent = 0; sent <= CCodedStreamSplitter::kMaxNal; sent += body.size())
        splitter.Put(body.data(), body.size(), 1, sink);
    std::vector<uint8_t> tail;
    const std::vector<uint8_t> next = Nal(Codec_e::H264, 1, 10);
    Append(tail, next);
    // The start code in front of the filler ends the wanted unit, and the filler marks it as the
    // last of its access unit. Without it the unit would not be known to be complete.
    Append(tail, Nal(Codec_e::H264, 12, 3));
    Close(tail);
    splitter.Put(tail.data(), tail.size(), 9, sink);

    EXPECT_EQ(splitter.DroppedNals(), 1u);
    EXPECT_EQ(cuts, (std::vector<Cut_t>{{next, 9, true}}));
}

// ---- The sender report ----------------------------------------------------------------------------

TEST(RtcpSenderReport, ASenderReportAndTheCnameMakeOneCompoundPacketOfWholeWords)
{
    RtcpSenderReport_t report;
    report.ssrc = 0x12345678;
    report.ntp = RtcpSenderReport_t::NtpOf(1700000000ull * 1000000000ull + 500000000ull);
    report.rtpTimestamp = 0xAABBCCDD;
    report.packets = 7;
    report.octets = 9000;
    for (const std::string cname : {"", "10.0.0.61", "abc"})
    {
        SCOPED_TRACE(cname);
        report.cname = cname;
        const std::vector<uint8_t> p = report.Build();
        ASSERT_EQ(p.size() % 4, 0u);
        ASSERT_EQ(p.size(), 28 + (8 + (2 + cname.size() + 1 + 3) / 4 * 4));
        EXPECT_EQ(p[0], 0x80);
        EXPECT_EQ(p[1], 200);
        EXPECT_EQ(p[3], 6) << "six words after the header";
        // 1700000000 + 2208988800 = 3908988800, which is 0xE8FE6F80. The fraction is in units of
        // 2^-32 s, so half a second is 0x80000000.
        EXPECT_EQ((std::vector<uint8_t>(p.begin() + 8, p.begin() + 16)),
                  (std::vector<uint8_t>{0xE8, 0xFE, 0x6F, 0x80, 0x80, 0x00, 0x00, 0x00}))
            << "1700000000 s after 1970, half a second";
        EXPECT_EQ(p[28], 0x81);
        EXPECT_EQ(p[29], 202);
        // RTCP gives a length in 32-bit words less one, so times 4 plus 4 is the size in bytes.
        // The second packet must end exactly where the datagram does.
        EXPECT_EQ(size_t(p[31]) * 4 + 4, p.size() - 28);
        EXPECT_EQ(p[36], 1) << "CNAME";
        EXPECT_EQ(p[37], cname.size());
        EXPECT_EQ(std::string(p.begin() + 38, p.begin() + 38 + std::ptrdiff_t(cname.size())), cname);
        EXPECT_EQ(p[38 + cname.size()], 0) << "end of the items";
    }
}

// ---- The model on the ring ------------------------------------------------------------------------

// An access unit: parameter sets and a slice of `length` bytes.
std::string Unit(Codec_e codec, size_t length, uint8_t seed)
{
    std::string unit;
    for (const std::vector<uint8_t>& nal : {Nal(codec, codec == Codec_e::H264 ? 7 : 33, 12),
                                            Nal(codec, codec == Codec_e::H264 ? 5 : 19, length)})
    {
        unit += std::string("\0\0\0\1", 4);
        std::string bytes(nal.begin(), nal.end());
        // Changes one byte in the middle so that units differ in content as well. The lowest bit
        // is set to keep the byte from being zero, which the body must stay free of.
        bytes[bytes.size() / 2] = char(seed | 1);
        unit += bytes;
    }
    return unit;
}

struct Sent_t
{
    std::vector<Rtp_t> rtp;
    std::vector<CReceiver::Datagram_t> datagrams;
};

// Both lists keep the order of arrival, so rtp[i] was read from datagrams[i] and a test may use
// one index for the two.
Sent_t Collect(CReceiver& receiver)
{
    Sent_t sent;
    sent.datagrams = receiver.Take();
    for (const auto& d : sent.datagrams)
        sent.rtp.push_back(ParseRtp(d.bytes));
    return sent;
}

TEST(SimStreamSender, TheRingIsReadBehindTheWriterAndSentAsRtpOnePacketRunAUnitEachMarked)
{
    for (const Codec_e codec : {Codec_e::H264, Codec_e::Hevc})
    {
        SCOPED_TRACE(codec == Codec_e::H264 ? "H.264" : "HEVC");
        CBoard board;
        CReceiver receiver;
        board.sender.Reset();
        board.sender.SetOutput(LoopbackOutput(receiver.Port()));
        const uint8_t payloadType = codec == Codec_e::H264 ? 96 : 99;
        board.ProgramOutput(payloadType, 0x12345678, true);
        board.encoder.Start(codec == Codec_e::Hevc);
        // A step on the still empty ring: the model finds it switched on and says so in the
        // control register before any unit is written.
        board.Step();
        ASSERT_TRUE(board.sender.Reading());
        ASSERT_TRUE(board.sender.Sending()) << board.sender.Error();
        EXPECT_EQ(board.Reg(CSimStreamSender::kRingControl), CSimStreamSender::kRingTaken);

        // Units of 0.6 MB: the ring (16 MiB) wraps within the run.
        constexpr int kUnits = 32;
        // 32 units of 600000 bytes and a little more are over 19.2 MB, against a ring of 16777216
        // bytes. The 7 bytes added each time vary where the units end.
        uint64_t written = 0;
        for (int i = 0; i < kUnits; ++i)
        {
            const std::string unit = Unit(codec, 600000 + size_t(i) * 7, uint8_t(i));
            written += unit.size();
            // The stamps start just below the 32-bit limit to wrap within the run: unit 21 is
            // still below it, while unit 22 gets 66000 - 65536 = 464.
            board.encoder.PutAccessUnit(unit, 3000u * uint32_t(i) + 0xFFFF0000u);
            board.Step();
            EXPECT_EQ(board.Reg(CSimStreamSender::kRingReadPos), board.Reg(CSimStreamSender::kRingWritePos))
                << "unit " << i << ": everything the writer closed is read";
            // A closed unit is filled up to the next 512, so the position stands on a block
            // boundary after each one.
            EXPECT_EQ(board.Reg(CSimStreamSender::kRingReadPos) % 512, 0u);
        }
        ASSERT_GT(written, kRingSize) << "the ring wrapped";

        const Sent_t sent = Collect(receiver);
        ASSERT_FALSE(sent.rtp.empty());
        size_t markers = 0;
        for (size_t i = 0; i < sent.rtp.size(); ++i)
        {
            const Rtp_t& rtp = sent.rtp[i];
            ASSERT_LE(sent.datagrams[i].bytes.size(), CRtpPacketiser::kMaxPacketForMtu1500);
            ASSERT_EQ(rtp.payloadType, payloadType);
            ASSERT_EQ(rtp.ssrc, 0x12345678u);
            if (i > 0)
            {
                ASSERT_EQ(rtp.sequence, uint16_t(sent.rtp[i - 1].sequence + 1)) << "packet " << i;
            }
            // markers is the number of units finished so far, and so the index of the unit this
            // packet belongs to. It goes up only after the packet has been checked.
            const uint32_t stamp = 3000u * uint32_t(markers) + 0xFFFF0000u;
            ASSERT_EQ(rtp.timestamp, stamp) << "packet " << i;
            const bool lastOfUnit = i + 1 == sent.rtp.size() || sent.rtp[i + 1].timestamp != stamp;
            ASSERT_EQ(rtp.marker, lastOfUnit) << "packet " << i;
            markers += rtp.marker;
        }
        EXPECT_EQ(markers, size_t(kUnits));
        EXPECT_EQ(board.sender.AccessUnits(), uint64_t(kUnits));
    }
}

TEST(SimStreamSender, NothingIsSentUntilTheServerEnablesTheRingAndTheOutput)
{
    struct Case_t
    {
        const char* name;
        bool outputBit;
        bool settingsEnabled;
        uint8_t payloadType;
        bool sends;
    };
    for (const Case_t c :
         {Case_t{"all on", true, true, 96, true}, Case_t{"output bit off", false, true, 96, false},
          Case_t{"settings off", true, false, 96, false},
          Case_t{"no payload type yet", true, true, 0, false}})
    {
        SCOPED_TRACE(c.name);
        CBoard board;
        CReceiver receiver;
        board.sender.Reset();
        CSimStreamSender::Output_t output = LoopbackOutput(receiver.Port());
        output.enabled = c.settingsEnabled;
        board.sender.SetOutput(output);
        board.ProgramOutput(c.payloadType, 1, c.outputBit);
        // The output is already programmed at this point, so this step shows that it does not make
        // the model read the ring: that waits for the encoder's start.
        board.Step();
        EXPECT_FALSE(board.sender.Reading()) << "the ring is off until the server starts it";
        board.encoder.Start(false);
        board.encoder.PutAccessUnit(Unit(Codec_e::H264, 5000, 1), 1);
        board.Step();
        EXPECT_TRUE(board.sender.Reading());
        EXPECT_EQ(board.sender.Sending(), c.sends);
        // The read position has to follow even when nothing goes out, since the writer can only
        // reuse room that has been read.
        EXPECT_EQ(board.Reg(CSimStreamSender::kRingReadPos), board.Reg(CSimStreamSender::kRingWritePos))
            << "what is not sent is read all the same";
        EXPECT_EQ(receiver.Take().empty(), !c.sends);
    }
}

TEST(SimStreamSender, AResetRingIsReadFromItsStartAndAUnitStillOpenWaits)
{
    CBoard board;
    CReceiver receiver;
    board.sender.Reset();
    board.sender.SetOutput(LoopbackOutput(receiver.Port()));
    board.ProgramOutput(96, 5, true);
    board.encoder.Start(false);
    board.encoder.PutAccessUnit(Unit(Codec_e::H264, 3000, 1), 10);
    board.Step();
    const uint32_t first = board.Reg(CSimStreamSender::kRingReadPos);
    ASSERT_GT(first, 0u);

    // A unit the encoder has not closed ends inside a block: its whole blocks are read, the
    // rest waits.
    const std::string open = std::string("\0\0\1", 3) + std::string(1, char(0x65)) + std::string(700, '\x44');
    // 3 + 1 + 700 = 704 bytes, put into the ring by hand because the encoder's own writer closes
    // each unit it writes.
    std::copy(open.begin(), open.end(), board.ring.begin() + first);
    // 300 bytes are not a whole block, so the read position must stay where it is.
    board.window.Write(CSimStreamSender::kRingWritePos, first + 300);
    board.Step();
    EXPECT_EQ(board.Reg(CSimStreamSender::kRingReadPos), first);
    // Now 704 bytes are there: one block of 512 is read and the other 192 wait for more.
    board.window.Write(CSimStreamSender::kRingWritePos, first + uint32_t(open.size()));
    board.Step();
    EXPECT_EQ(board.Reg(CSimStreamSender::kRingReadPos), first + 512);

    // The server resets the ring (0, then 1 before the model looks), and writes from its start.
    board.encoder.Start(false);
    board.encoder.PutAccessUnit(Unit(Codec_e::H264, 3000, 2), 20);
    board.Step();
    EXPECT_EQ(board.Reg(CSimStreamSender::kRingReadPos), board.Reg(CSimStreamSender::kRingWritePos));
    const Sent_t sent = Collect(receiver);
    ASSERT_FALSE(sent.rtp.empty());
    EXPECT_EQ(sent.rtp.front().timestamp, 10u);
    EXPECT_EQ(sent.rtp.back().timestamp, 20u);
    EXPECT_TRUE(sent.rtp.back().marker);
    EXPECT_EQ(board.sender.AccessUnits(), 2u);
}

TEST(SimStreamSender, TheOutputsTtlAndDscpGoOnEveryPacketAndASenderReportFollowsOnceASecond)
{
    CBoard board;
    CReceiver media;
    CReceiver control;
    board.sender.Reset();
    CSimStreamSender::Output_t output = LoopbackOutput(media.Port(), control.Port());
    output.ttl = 5;
    output.dscp = 34;
    board.sender.SetOutput(output);
    board.ProgramOutput(97, 0xABCDEF01, true);
    board.encoder.Start(true);
    // Six steps of half a second. The first report goes with the first packets at 0.5 s and the
    // next ones follow at 1.5 s and 2.5 s, three in all.
    for (int second = 0; second < 3; ++second)
    {
        board.encoder.PutAccessUnit(Unit(Codec_e::Hevc, 4000, uint8_t(second)), uint32_t(second) * 90000);
        board.Step(1000000000ull / 2);
        board.encoder.PutAccessUnit(Unit(Codec_e::Hevc, 4000, uint8_t(second)),
                                    uint32_t(second) * 90000 + 45000);
        board.Step(1000000000ull / 2);
    }
    const Sent_t sent = Collect(media);
    ASSERT_FALSE(sent.datagrams.empty());
    for (const auto& d : sent.datagrams)
    {
        EXPECT_EQ(d.ttl, 5);
        // The DSCP is the upper six bits of the TOS byte, so 34 is seen as 136.
        EXPECT_EQ(d.tos, 34 << 2);
    }

    const std::vector<CReceiver::Datagram_t> reports = control.Take();
    ASSERT_EQ(reports.size(), 3u) << "one at the first packets, then one a second";
    uint32_t lastPackets = 0;
    for (const auto& r : reports)
    {
        const std::vector<uint8_t>& p = r.bytes;
        ASSERT_GE(p.size(), 40u);
        EXPECT_EQ(p[1], 200);
        EXPECT_EQ((uint32_t(p[4]) << 24 | uint32_t(p[5]) << 16 | uint32_t(p[6]) << 8 | p[7]), 0xABCDEF01u);
        // Bytes 20 to 23 of a sender report are its packet count. It runs over the whole stream
        // and is not started afresh, so each report must show more than the one before.
        const uint32_t packets = uint32_t(p[20]) << 24 | uint32_t(p[21]) << 16 | uint32_t(p[22]) << 8 | p[23];
        EXPECT_GT(packets, lastPackets);
        lastPackets = packets;
        EXPECT_EQ(p[29], 202);
        // Byte 37 is the length of the CNAME, whose text starts at byte 38. The name is the
        // output's source address in dotted form.
        EXPECT_EQ(std::string(p.begin() + 38, p.begin() + 38 + p[37]), "127.0.0.1");
        EXPECT_EQ(r.tos, 34 << 2);
    }
}

TEST(SimStreamSender, AnOutputWhoseSourceAddressIsNotOnThisHostSaysSoAndSendsNothing)
{
    CBoard board;
    CReceiver receiver;
    board.sender.Reset();
    CSimStreamSender::Output_t output = LoopbackOutput(receiver.Port());
    output.source = 0xC0000201;  // 192.0.2.1, documentation only: never an address of this host
    board.sender.SetOutput(output);
    board.ProgramOutput(96, 1, true);
    board.encoder.Start(false);
    board.encoder.PutAccessUnit(Unit(Codec_e::H264, 3000, 1), 1);
    board.Step();
    EXPECT_FALSE(board.sender.Sending());
    // The port 0 in the message leaves the choice of source port to the system; it is the address
    // that the bind fails on.
    EXPECT_NE(board.sender.Error().find("cannot bind to 192.0.2.1:0"), std::string::npos)
        << board.sender.Error();
    // An output that cannot send must not hold up the encoder: the ring is read to the end all the
    // same.
    EXPECT_EQ(board.Reg(CSimStreamSender::kRingReadPos), board.Reg(CSimStreamSender::kRingWritePos));
    EXPECT_TRUE(receiver.Take().empty());
}
}  // namespace
