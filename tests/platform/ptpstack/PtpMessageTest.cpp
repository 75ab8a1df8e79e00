/*
 * Exercises the message parser, the Delay_Req writer, the frame builder and the dataset comparison
 * as plain functions, with no port or thread running. Octets from the support builders go through
 * ParseMessage and the resulting fields are compared with the values put in. Sending is checked
 * the other way round: a frame from BuildEventFrame is read back through ReadFrame. The comparison
 * tests start from one common dataset, change a few fields, and look only at the sign of the
 * result.
 */
#include "PtpBestMaster.h"
#include "PtpFrame.h"
#include "PtpMessage.h"

#include "../../support/PtpMessages.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using namespace PtpStack;
namespace Ptp = TestSupport::Ptp;

TEST(PtpMessageTest, ReadsTheFieldsOfEachMessageTheStackUses)
{
    // The fields get values that differ from one another, priority1 100 and priority2 99 for
    // instance, so two fields read from each other's place would show.
    Ptp::Announce_t a;
    a.header.source = Ptp::MasterPort(7);
    a.header.sequenceId = 0x1234;
    a.header.domain = 5;
    a.header.flags = FLAG_PTP_TIMESCALE | FLAG_UTC_OFFSET_VALID;
    a.currentUtcOffset = 37;
    a.priority1 = 100;
    a.clockClass = 248;
    a.clockAccuracy = 0xFE;
    a.variance = 0xFFFF;
    a.priority2 = 99;
    a.grandmaster = Ptp::MasterPort(9).clockIdentity;
    a.stepsRemoved = 3;
    a.timeSource = 0xA0;
    // One Message_t takes all three parses below, so a header field left over from the message
    // before would fail the next checks.
    Message_t m;
    const std::vector<uint8_t> announce = Ptp::Announce(a);
    ASSERT_EQ(announce.size(), ANNOUNCE_LENGTH);
    ASSERT_EQ(ParseMessage(announce.data(), announce.size(), m), Parse_e::OK);
    EXPECT_EQ(m.header.messageType, MSG_ANNOUNCE);
    EXPECT_EQ(m.header.domainNumber, 5);
    EXPECT_EQ(m.header.flags, FLAG_PTP_TIMESCALE | FLAG_UTC_OFFSET_VALID);
    EXPECT_EQ(m.header.source, Ptp::MasterPort(7));
    EXPECT_EQ(m.header.sequenceId, 0x1234);
    // The test sets no interval, so this is the builder's default. It is a power of two, 2^-2 s =
    // 250 ms, and a negative one shows that the octet is read as signed.
    EXPECT_EQ(m.header.logMessageInterval, -2);
    EXPECT_EQ(m.announce.currentUtcOffset, 37);
    EXPECT_EQ(m.announce.grandmasterPriority1, 100);
    EXPECT_EQ(m.announce.grandmasterQuality, (ClockQuality_t{248, 0xFE, 0xFFFF}));
    EXPECT_EQ(m.announce.grandmasterPriority2, 99);
    EXPECT_EQ(m.announce.grandmasterIdentity, Ptp::MasterPort(9).clockIdentity);
    EXPECT_EQ(m.announce.stepsRemoved, 3);
    EXPECT_EQ(m.announce.timeSource, 0xA0);

    // The seconds do not fit in 32 bits: 0x12 belongs in the upper 16 bits of the 48-bit field and
    // 0x3456789A in the lower 32. 999999999 is the largest nanoseconds value allowed. Corrections
    // are nanoseconds times 2^16, so this one is -5 ns and must keep its sign.
    const std::vector<uint8_t> sync = Ptp::Sync(Ptp::MasterPort(1), 9, Ptp::Stamp(0x123456789AULL, 999999999), true,
                                                -(int64_t{5} << 16));
    ASSERT_EQ(ParseMessage(sync.data(), sync.size(), m), Parse_e::OK);
    EXPECT_EQ(m.header.flags, FLAG_TWO_STEP);
    EXPECT_EQ(m.header.correction, -(int64_t{5} << 16));
    EXPECT_EQ(m.timestamp, Ptp::Stamp(0x123456789AULL, 999999999));

    const std::vector<uint8_t> resp =
        Ptp::DelayResp(Ptp::MasterPort(1), 4, Ptp::Stamp(11, 50000), Ptp::MasterPort(3), 2);
    ASSERT_EQ(ParseMessage(resp.data(), resp.size(), m), Parse_e::OK);
    EXPECT_EQ(m.timestamp, Ptp::Stamp(11, 50000));
    EXPECT_EQ(m.requesting, Ptp::MasterPort(3));
    EXPECT_EQ(m.header.logMessageInterval, 2);
}

TEST(PtpMessageTest, RefusesWhatIsNoWellFormedVersion2Message)
{
    const std::vector<uint8_t> sync = Ptp::Sync(Ptp::MasterPort(1), 1, Ptp::Stamp(1), false);
    const std::vector<uint8_t> announce = Ptp::AnnounceOf(1, 128);
    struct Case_t
    {
        const char* what;
        std::vector<uint8_t> bytes;
        // Handed to the parser in place of bytes.size(), so a cut message needs no cut vector.
        size_t length;
        Parse_e expected;
    };
    std::vector<Case_t> cases;
    cases.push_back({"header cut", sync, HEADER_LENGTH - 1, Parse_e::TOO_SHORT});
    cases.push_back({"body cut", sync, SYNC_LENGTH - 1, Parse_e::TOO_SHORT});
    // Octet 1 holds the major version in its low four bits and the minor version in the high four.
    // So 0x01 is refused as version 1, while 0x12 below is version 2 with minor version 1 and
    // passes.
    std::vector<uint8_t> v1 = sync;
    v1[1] = 1;
    cases.push_back({"version 1", v1, v1.size(), Parse_e::BAD_VERSION});
    std::vector<uint8_t> minor = sync;
    minor[1] = 0x12;  // IEEE 1588-2019: minor version 1
    cases.push_back({"minor version 1", minor, minor.size(), Parse_e::OK});
    std::vector<uint8_t> shortAnnounce = announce;
    // Low octet of the message length field. The buffer still holds the whole Announce, so only
    // the claimed length is too small for the type.
    shortAnnounce[3] = SYNC_LENGTH;
    cases.push_back({"Announce claiming 44 octets", shortAnnounce, shortAnnounce.size(), Parse_e::BAD_LENGTH});
    std::vector<uint8_t> nanos = sync;
    // The nanoseconds start at octet 40, after 34 octets of header and 6 of seconds. 1e9 is the
    // first value out of range.
    nanos[40] = 0x3B;  // 0x3B9ACA00 = 1e9
    nanos[41] = 0x9A;
    nanos[42] = 0xCA;
    nanos[43] = 0x00;
    cases.push_back({"a second of nanoseconds", nanos, nanos.size(), Parse_e::BAD_TIMESTAMP});
    std::vector<uint8_t> padded = sync;
    // The buffer may be longer than the message: its length field says where it ends, and what
    // follows is ignored.
    padded.resize(200, 0xEE);
    cases.push_back({"padding after the message", padded, padded.size(), Parse_e::OK});
    std::vector<uint8_t> reserved = sync;
    reserved[0] = 0x05;  // a reserved type: only its header is read
    reserved[3] = HEADER_LENGTH;
    cases.push_back({"reserved type", reserved, HEADER_LENGTH, Parse_e::OK});
    for (const Case_t& c : cases)
    {
        Message_t m;
        EXPECT_EQ(ParseMessage(c.bytes.data(), c.length, m), c.expected) << c.what;
    }
    Message_t m;
    // With length 0 the parser has to refuse before it reads through the pointer.
    EXPECT_EQ(ParseMessage(nullptr, 0, m), Parse_e::TOO_SHORT);
}

TEST(PtpMessageTest, BuildsTheDelayReqFrameWithBothChecksums)
{
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x0a, 0x0b, 0x0c};
    const PortIdentity_t me{ClockIdentityFromMac(mac), 1};
    // The identity is the MAC with FF FE put between its third and fourth octets.
    EXPECT_EQ(me.clockIdentity, (ClockIdentity_t{0x02, 0x00, 0x00, 0xFF, 0xFE, 0x0a, 0x0b, 0x0c}));
    uint8_t back[6] = {};
    ASSERT_TRUE(MacFromClockIdentity(me.clockIdentity, back));
    EXPECT_EQ(std::vector<uint8_t>(back, back + 6), std::vector<uint8_t>(mac, mac + 6));
    // Octets 3 and 4 are 4 and 5 here, not FF FE, so no MAC can be taken back out.
    EXPECT_FALSE(MacFromClockIdentity(ClockIdentity_t{1, 2, 3, 4, 5, 6, 7, 8}, back));

    uint8_t message[SYNC_LENGTH];
    WriteDelayReq(message, 127, me, 0xBEEF, Ptp::Stamp(11, 5));
    uint8_t frame[500];
    // One octet short: 14 of Ethernet, 20 of IP and 8 of UDP make 42, and with the 44 of the
    // message the frame needs 86.
    EXPECT_EQ(BuildEventFrame(frame, FRAME_OVERHEAD + SYNC_LENGTH - 1, mac, 0x0A000001, 7, message, SYNC_LENGTH), 0U)
        << "a frame that does not fit is not written";
    const size_t length = BuildEventFrame(frame, sizeof(frame), mac, 0x0A000001, 7, message, SYNC_LENGTH);
    ASSERT_EQ(length, 86U);
    const Ptp::SentFrame_t sent = Ptp::ReadFrame(frame, length);
    EXPECT_EQ(std::vector<uint8_t>(sent.dstMac, sent.dstMac + 6),
              (std::vector<uint8_t>{0x01, 0x00, 0x5E, 0x00, 0x01, 0x81}));
    EXPECT_EQ(std::vector<uint8_t>(sent.srcMac, sent.srcMac + 6), std::vector<uint8_t>(mac, mac + 6));
    EXPECT_EQ(sent.etherType, 0x0800);
    // A TTL of 1 keeps routers from passing the frame on.
    EXPECT_EQ(sent.ttl, 1);
    EXPECT_EQ(sent.tos, 0xB8);
    EXPECT_EQ(sent.protocol, 17);
    EXPECT_EQ(sent.srcIp, 0x0A000001U);
    EXPECT_EQ(sent.dstIp, 0xE0000181U);
    EXPECT_EQ(sent.srcPort, 319);
    EXPECT_EQ(sent.dstPort, 319);
    EXPECT_TRUE(sent.ipChecksumOk);
    EXPECT_TRUE(sent.udpChecksumOk);
    ASSERT_EQ(sent.parse, Parse_e::OK);
    EXPECT_EQ(sent.message.header.messageType, MSG_DELAY_REQ);
    EXPECT_EQ(sent.message.header.domainNumber, 127);
    EXPECT_EQ(sent.message.header.source, me);
    EXPECT_EQ(sent.message.header.sequenceId, 0xBEEF);
    EXPECT_EQ(sent.message.header.control, CONTROL_DELAY_REQ);
    EXPECT_EQ(sent.message.header.logMessageInterval, LOG_INTERVAL_UNSPECIFIED);
    EXPECT_EQ(sent.message.timestamp, Ptp::Stamp(11, 5));
}

// One grandmaster's dataset, which each case changes in one field.
MasterDataset_t Base()
{
    MasterDataset_t d;
    d.priority1 = 128;
    d.quality = ClockQuality_t{6, 0x21, 0x4E5D};
    d.priority2 = 128;
    d.grandmaster = Ptp::MasterPort(5).clockIdentity;
    d.stepsRemoved = 1;
    d.sender = Ptp::MasterPort(5);
    d.receiver = PortIdentity_t{{0x02, 0, 0, 0xFF, 0xFE, 0, 0, 1}, 1};
    return d;
}

TEST(PtpMessageTest, BestMasterComparisonTakesTheFieldsInTheStandardsOrder)
{
    // Where a case makes a better in one field, it often makes a later field worse, so another
    // order of comparison would fail. Class 5 with accuracy 0xFE has to beat class 6 with accuracy
    // 0x21.
    struct Case_t
    {
        const char* what;
        void (*better)(MasterDataset_t&);  // makes a the better of two otherwise different grandmasters
    };
    const Case_t cases[] = {
        {"priority1", [](MasterDataset_t& a) { a.priority1 = 127; }},
        {"clock class before accuracy", [](MasterDataset_t& a) { a.quality = {5, 0xFE, 0xFFFF}; }},
        {"accuracy before variance", [](MasterDataset_t& a) { a.quality.clockAccuracy = 0x20; a.quality.offsetScaledLogVariance = 0xFFFF; }},
        {"variance before priority2", [](MasterDataset_t& a) { a.quality.offsetScaledLogVariance = 1; a.priority2 = 255; }},
        {"priority2 before identity", [](MasterDataset_t& a) { a.priority2 = 1; }},
    };
    for (const Case_t& c : cases)
    {
        MasterDataset_t a = Base();
        MasterDataset_t b = Base();
        b.grandmaster = Ptp::MasterPort(1).clockIdentity;  // b would win the identity tie-break
        b.sender = Ptp::MasterPort(1);
        c.better(a);
        // A negative result means the first argument is the better one; swapping the arguments
        // must turn the sign.
        EXPECT_LT(CompareDatasets(a, b), 0) << c.what;
        EXPECT_GT(CompareDatasets(b, a), 0) << c.what;
    }
    MasterDataset_t a = Base();
    MasterDataset_t b = Base();
    b.grandmaster = Ptp::MasterPort(6).clockIdentity;
    EXPECT_LT(CompareDatasets(a, b), 0) << "all else equal, the smaller identity";
}

TEST(PtpMessageTest, OneGrandmasterThroughTwoPathsPrefersTheShorterThenTheSmallerSender)
{
    MasterDataset_t near = Base();
    // The grandmaster is the same in both, so the path decides: first 3 steps against 1, then 2
    // against 1, then a tie.
    MasterDataset_t far = Base();
    far.stepsRemoved = 3;
    far.sender = Ptp::MasterPort(2);
    EXPECT_LT(CompareDatasets(near, far), 0);
    EXPECT_GT(CompareDatasets(far, near), 0);
    far.stepsRemoved = 2;
    EXPECT_LT(CompareDatasets(near, far), 0) << "one step more still loses";
    EXPECT_GT(CompareDatasets(far, near), 0);
    far.stepsRemoved = 1;
    // Now the sender decides, and far wins with port 2 against port 5.
    EXPECT_GT(CompareDatasets(near, far), 0) << "same length: the smaller sender identity";
    EXPECT_EQ(CompareDatasets(near, near), 0);
}
}  // namespace
