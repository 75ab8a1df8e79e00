// The receive path's RTP depacketiser on packets built by the test: the packet kinds of H.264 and
// HEVC, and what it drops (late, lost, broken and malformed packets), each drop counted.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RtpDepacketizer.h"

namespace
{
using Codec_e = CRtpDepacketizer::Codec_e;
constexpr Codec_e H264 = CRtpDepacketizer::CODEC_H264;
constexpr Codec_e HEVC = CRtpDepacketizer::CODEC_HEVC;

// The defaults let a case give just sequence and payload; packets that share the default time
// stamp belong to one frame.
struct Packet_t
{
    uint16_t sequence;
    std::string payload;
    bool marker = false;
    uint32_t timeStamp = 3000;
    uint32_t ssrc = 0x11223344;
};

std::string Rtp(const Packet_t& packet, uint8_t payloadType = 96)
{
    // The fixed 12-byte RTP header, high byte first. 0x80 is version 2 with no padding, extension
    // or CSRCs, and the marker is the top bit of the second byte. Sequence 258 goes out as 0x01
    // 0x02.
    std::string bytes = {char(0x80), char((packet.marker ? 0x80 : 0) | payloadType), char(packet.sequence >> 8),
                         char(packet.sequence), char(packet.timeStamp >> 24), char(packet.timeStamp >> 16),
                         char(packet.timeStamp >> 8), char(packet.timeStamp), char(packet.ssrc >> 24),
                         char(packet.ssrc >> 16), char(packet.ssrc >> 8), char(packet.ssrc)};
    return bytes + packet.payload;
}

// Puts the 16-bit size, high byte first, before a unit as aggregation packets need it: the 4-byte
// kSps gets 0x00 0x04. Sizes above 65535 do not fit.
std::string Length(const std::string& nal)
{
    return std::string{char(nal.size() >> 8), char(nal.size())} + nal;
}

struct Out_t
{
    std::string nal;
    bool endsFrame;
    bool operator==(const Out_t& other) const { return nal == other.nal && endsFrame == other.endsFrame; }
};

// GoogleTest finds this by argument lookup and uses it in failure messages, so a 3003-byte unit
// prints as its size and first byte. Adding 0 makes the byte an int, which prints as a number and
// not as a character.
void PrintTo(const Out_t& out, std::ostream* os)
{
    *os << "{" << out.nal.size() << " bytes, header 0x" << std::hex << (out.nal.empty() ? 0 : uint8_t(out.nal[0]) + 0)
        << (out.endsFrame ? ", ends frame" : "") << "}";
}

class RtpDepacketizerTest : public ::testing::Test
{
protected:
    void Push(const std::string& packet, Codec_e codec)
    {
        m_Depacketizer.Push(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), codec);
    }
    void PushAll(const std::vector<Packet_t>& packets, Codec_e codec)
    {
        for (const Packet_t& packet : packets)
            Push(Rtp(packet), codec);
    }

    // Declared before the depacketizer, whose callback writes to both vectors, so they outlive it.
    std::vector<Out_t> m_Out;
    std::vector<uint32_t> m_TimeStamps;
    CRtpDepacketizer m_Depacketizer{[this](const CRtpDepacketizer::Nal_t& nal)
                                    {
                                        // Copies the unit's bytes, so the checks do not depend on
                                        // how long nal.data stays valid.
                                        m_Out.push_back({std::string(reinterpret_cast<const char*>(nal.data), nal.size),
                                                         nal.endsFrame});
                                        m_TimeStamps.push_back(nal.timeStamp);
                                    }};
};

const std::string kIdr = std::string("\x65\x88\x84", 3) + std::string(3000, '\x5A');
// The explicit length is needed because of the zero byte: without it the string would end after
// 0x67 0x42.
const std::string kSps("\x67\x42\x00\x1F", 4);
const std::string kPps = "\x68\xCE\x3C\x80";
// HEVC: an IDR_W_RADL slice (type 19), a VPS (32) and an SPS (33), two-byte headers.
const std::string kHevcIdr = std::string("\x26\x01\xAF", 3) + std::string(3000, '\x3C');
const std::string kVps = "\x40\x01\x0C\x01";
const std::string kHevcSps = "\x42\x01\x01\x01";

struct Case_t
{
    const char* name;
    Codec_e codec;
    std::vector<Packet_t> packets;
    std::vector<Out_t> out;
};

TEST_F(RtpDepacketizerTest, TakesEveryPacketKindApartIntoWholeUnits)
{
    // The fragment cases leave out the unit's own header, which has to be rebuilt. For H.264,
    // indicator 0x7C gives the top three bits, 0x60, and FU header 0x85 (start, type 5) the rest:
    // 0x65, the first byte of kIdr. For HEVC, 0x93 is start plus type 19, and 19 shifted left by
    // one is 0x26. The data therefore starts at substr(1) and substr(2).
    const std::vector<Case_t> cases = {
        {"H.264 single NAL unit packets", H264, {{1, kSps}, {2, kIdr, true}}, {{kSps, false}, {kIdr, true}}},
        {"H.264 STAP-A", H264, {{1, "\x18" + Length(kSps) + Length(kPps), true}}, {{kSps, false}, {kPps, true}}},
        {"H.264 FU-A, the header rebuilt from indicator and FU header",
         H264,
         {{1, std::string("\x7C\x85", 2) + kIdr.substr(1, 1000)},
          {2, std::string("\x7C\x05", 2) + kIdr.substr(1001, 1000)},
          {3, std::string("\x7C\x45", 2) + kIdr.substr(2001), true}},
         {{kIdr, true}}},
        {"HEVC single NAL unit packets", HEVC, {{1, kVps}, {2, kHevcIdr, true}}, {{kVps, false}, {kHevcIdr, true}}},
        {"HEVC aggregation packet", HEVC,
         {{1, std::string("\x60\x01", 2) + Length(kVps) + Length(kHevcSps), true}},
         {{kVps, false}, {kHevcSps, true}}},
        {"HEVC FU, the type from the FU header, layer and TID from the payload header",
         HEVC,
         {{1, std::string("\x62\x01\x93", 3) + kHevcIdr.substr(2, 1500)},
          {2, std::string("\x62\x01\x53", 3) + kHevcIdr.substr(1502), true}},
         {{kHevcIdr, true}}},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Out.clear();
        // Every case numbers its packets from 1 again, so the sequence state of the case before
        // has to go first.
        m_Depacketizer.Reset();
        PushAll(c.packets, c.codec);
        EXPECT_EQ(m_Out, c.out);
        EXPECT_EQ(m_Depacketizer.Counts().damaged + m_Depacketizer.Counts().lost + m_Depacketizer.Counts().late, 0u);
    }
    EXPECT_EQ(m_TimeStamps.back(), 3000u);
}

struct Drop_t
{
    const char* name;
    Codec_e codec;
    std::vector<std::string> packets;  // whole datagrams
    std::vector<Out_t> out;
    // The rows list packets, nalUnits, lost, late, damaged and unsupported, in that order.
    CRtpDepacketizer::Counts_t counts;  // packets is not compared
};

// The indicator is fixed at 0x7C, FU-A. In fuHeader, 0x80 marks the start and 0x40 the end, so for
// type 5 the values are 0x85 start, 0x05 middle, 0x45 end and 0xC5 both at once.
std::string Fu(uint16_t sequence, uint8_t fuHeader, const std::string& bytes, bool marker = false, uint32_t ts = 3000)
{
    return Rtp({sequence, std::string{'\x7C', char(fuHeader)} + bytes, marker, ts});
}

TEST_F(RtpDepacketizerTest, DropsAndCountsWhatIsLateLostBrokenOrMalformed)
{
    const std::string a = "\x41\xE0\x01";
    const std::string b = "\x41\xE0\x02";
    const std::string c = "\x41\xE0\x03";
    // The last padding byte counts itself: 3 means all three bytes go, leaving b. The first header
    // byte becomes 0xA0, version 2 with the padding bit.
    std::string padded = Rtp({2, b + std::string("\0\0\x03", 3)});
    padded[0] = char(0xA0);
    // The extension is a 4-byte head whose length field, 1, counts 32-bit words, so 8 bytes are
    // stepped over before b.
    std::string extended = Rtp({3, std::string("\xBE\xDE\x00\x01\x10\x20\x30\x40", 8) + b});
    extended[0] = char(0x90);
    std::string withCsrc = Rtp({4, std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8) + b});
    withCsrc[0] = char(0x82);
    // The padding count 0x7F claims 127 bytes where the payload has 4.
    std::string badPadding = Rtp({2, b + "\x7F"});
    badPadding[0] = char(0xA0);
    std::string version1 = Rtp({2, b});
    version1[0] = char(0x40);
    // In the first row, packet 3 after 1 makes one lost; packet 2 arriving afterwards and the
    // second 3 are both late, and lost stays 1. In the second row the loss breaks the open unit
    // and its end then has no start, so damaged is 2. A STAP-A that overruns is dropped whole,
    // including the unit in it that was good.
    const std::vector<Drop_t> cases = {
        {"a late packet and a copy", H264, {Rtp({1, a}), Rtp({3, c}), Rtp({2, b}), Rtp({3, c})},
         {{a, false}, {c, false}}, {0, 2, 1, 2, 0, 0}},
        {"a fragmented unit broken by a loss; the next one whole", H264,
         {Fu(1, 0x85, "x"), Fu(3, 0x45, "z", true), Fu(4, 0x85, "p"), Fu(5, 0x05, "q"), Fu(6, 0x45, "r", true)},
         {{"\x65pqr", true}}, {0, 1, 1, 0, 2, 0}},
        {"fragments without a start", H264, {Fu(1, 0x05, "y"), Fu(2, 0x45, "z"), Rtp({3, a})}, {{a, false}},
         {0, 1, 0, 0, 2, 0}},
        {"a unit cut short by a single NAL unit packet", H264, {Fu(1, 0x85, "x"), Rtp({2, a}), Fu(3, 0x45, "z")},
         {{a, false}}, {0, 1, 0, 0, 2, 0}},
        {"start and end in one fragment", H264, {Fu(1, 0xC5, "x"), Rtp({2, a})}, {{a, false}}, {0, 1, 0, 0, 1, 0}},
        {"fragments of another type, or of another time", H264,
         {Fu(1, 0x85, "x"), Fu(2, 0x41, "y"), Fu(3, 0x85, "x"), Fu(4, 0x45, "y", false, 6000)}, {},
         {0, 0, 0, 0, 2, 0}},
        {"a STAP-A whose length overruns the packet", H264,
         {Rtp({1, "\x18" + Length(a) + std::string("\x00\x09\x41", 3)}), Rtp({2, "\x18"}), Rtp({3, b})},
         {{b, false}}, {0, 1, 0, 0, 2, 0}},
        {"an HEVC aggregation with a unit shorter than its header", HEVC,
         {Rtp({1, std::string("\x60\x01\x00\x01\x40", 5)})}, {}, {0, 0, 0, 0, 1, 0}},
        {"interleaved-mode and reserved kinds", H264,
         {Rtp({1, "\x19\x00"}), Rtp({2, "\x1A\x00"}), Rtp({3, "\x1D\x00"}), Rtp({4, "\x1F"}), Rtp({5, a})},
         {{a, false}}, {0, 1, 0, 0, 0, 4}},
        {"HEVC PACI", HEVC, {Rtp({1, std::string("\x64\x01\x00\x00", 4)})}, {}, {0, 0, 0, 0, 0, 1}},
        {"padding, a header extension and CSRCs are stepped over", H264, {padded, extended, withCsrc}, {{b, false}, {b, false}, {b, false}},
         {0, 3, 0, 0, 0, 0}},
        {"bad padding, a short header, another version", H264,
         {badPadding, Rtp({2, b}).substr(0, 11), version1, Rtp({2, ""})}, {}, {0, 0, 0, 0, 4, 0}},
    };
    for (const Drop_t& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRtpDepacketizer::Counts_t counts;
        std::vector<Out_t> out;
        // A new depacketizer for each case keeps counts and sequence numbers from running on into
        // the next.
        CRtpDepacketizer depacketizer([&](const CRtpDepacketizer::Nal_t& nal)
                                      { out.push_back({std::string(reinterpret_cast<const char*>(nal.data), nal.size), nal.endsFrame}); });
        for (const std::string& packet : c.packets)
            depacketizer.Push(reinterpret_cast<const uint8_t*>(packet.data()), packet.size(), c.codec);
        EXPECT_EQ(out, c.out);
        // Each datagram pushed is counted, even one too short for a header, so the size of the
        // list serves as the expected value and the rows hold 0 there.
        EXPECT_EQ(depacketizer.Counts().packets, c.packets.size());
        EXPECT_EQ(depacketizer.Counts().nalUnits, c.counts.nalUnits);
        EXPECT_EQ(depacketizer.Counts().lost, c.counts.lost);
        EXPECT_EQ(depacketizer.Counts().late, c.counts.late);
        EXPECT_EQ(depacketizer.Counts().damaged, c.counts.damaged);
        EXPECT_EQ(depacketizer.Counts().unsupported, c.counts.unsupported);
    }
}

TEST_F(RtpDepacketizerTest, ANewSenderOrASequenceStartedOverIsFollowed)
{
    const std::string a = "\x41\xE0\x01";
    Push(Rtp({100, a}), H264);
    // Leaves a unit open, start fragment without an end, for the change of sender to break.
    Push(Rtp({101, std::string("\x7C\x85x", 3)}), H264);
    // Another SSRC: its first packet is taken whatever its number, the unit under way is broken.
    Push(Rtp({7, a, false, 3000, 0x55667788}), H264);
    Push(Rtp({8, a, false, 3000, 0x55667788}), H264);
    // The same SSRC far behind: a sender that started over.
    Push(Rtp({60000, a, false, 3000, 0x55667788}), H264);
    Push(Rtp({60001, a, false, 3000, 0x55667788}), H264);
    // Packets 100, 7, 8, 60000 and 60001 each give one unit; the fragment 101 gives none and is
    // the one damaged. From 8, the number 60000 lies 5544 steps back in 16-bit arithmetic, and is
    // taken as a new start, not as late.
    EXPECT_EQ(m_Out.size(), 5u);
    EXPECT_EQ(m_Depacketizer.Counts().damaged, 1u);
    EXPECT_EQ(m_Depacketizer.Counts().lost, 0u);
    EXPECT_EQ(m_Depacketizer.Counts().late, 0u);
}

TEST_F(RtpDepacketizerTest, AUnitPastTheRingsReassemblyIsDropped)
{
    const std::string chunk(60000, 'x');
    uint16_t sequence = 1;
    Push(Rtp({sequence++, std::string("\x7C\x85", 2) + chunk}), H264);
    // size is the number of bytes pushed so far, starting with the first fragment. The loop ends
    // right after the fragment that takes the unit past kMaxNalSize; another middle fragment would
    // be counted as damaged on its own.
    for (size_t size = chunk.size(); size <= CRtpDepacketizer::kMaxNalSize; size += chunk.size())
        Push(Rtp({sequence++, std::string("\x7C\x05", 2) + chunk}), H264);
    Push(Rtp({sequence++, std::string("\x7C\x45", 2) + chunk, true}), H264);
    EXPECT_TRUE(m_Out.empty());
    EXPECT_EQ(m_Depacketizer.Counts().damaged, 2u) << "the unit, then its end without a start";
}
}  // namespace
