// The SDP builder's text (RFC 4566 lines, the ST 2110 attributes and their order) and the parser
// that reads it back, with the descriptions it must leave out.

#include "Sdp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using Vzm::Sdp;

// User, id, version and address together form the "o=" line that the tests compare.
Sdp::SessionInfo_t Session()
{
    Sdp::SessionInfo_t session;
    session.sessionName = "enc1";
    session.sessionId = "1804289383";
    session.sessionVersion = "1";
    session.originAddress = "192.168.1.10";
    session.originUser = "username";
    return session;
}

Sdp::VideoInfo_t Video(uint32_t pathIndex = 0)
{
    Sdp::VideoInfo_t info;
    info.port = "5004";
    info.payloadType = "112";
    info.destinationAddress = pathIndex == 0 ? "239.192.1.1" : "239.192.2.1";
    info.ttl = "32";
    info.sourceAddress = "192.168.1.10";
    info.sampling = Sdp::SAMPLING_YCBCR_422;
    info.depth = "10";
    info.width = "1920";
    info.height = "1080";
    info.exactFrameRate = "60000/1001";
    info.colorimetry = Sdp::COLORIMETRY_BT709;
    info.refClockKind = Sdp::REF_CLOCK_LOCAL_MAC;
    info.refClock = "00-11-22-33-44-55";
    info.pathIndex = pathIndex;
    info.mediaLabel = "IPMX";
    info.pixelClock = "148351648";
    info.vTotal = "1125";
    info.hTotal = "2200";
    // These codes choose the attribute lines after "a=fmtp:" and their order. The five codes give
    // four lines in the video text, starting with "a=ts-refclk:" for 0.
    info.attributeCodes = {0, 1, 2, 3, 4};
    return info;
}

// Payload type, sample rate, bit depth and channel count are left at their defaults, which the
// builder writes as payload 97 and L24/48000/2.
Sdp::AudioInfo_t Audio(uint32_t pathIndex = 0)
{
    Sdp::AudioInfo_t info;
    info.port = "5006";
    info.destinationAddress = "239.192.1.2";
    info.ttl = "32";
    info.sourceAddress = "192.168.1.10";
    info.channelOrder = {Sdp::AUDIO_CHANNEL_GROUP_ST};
    info.packetTime = Sdp::AUDIO_PACKET_TIME_125US;
    info.refClockKind = Sdp::REF_CLOCK_LOCAL_MAC;
    info.refClock = "00-11-22-33-44-55";
    info.pathIndex = pathIndex;
    // Six codes give six lines in this order. With 0 at the end, "a=ts-refclk:" comes last here,
    // while it comes first in the video text.
    info.attributeCodes = {1, 2, 5, 3, 4, 0};
    return info;
}

// Splits a message into lines without their CR LF. A bare CR or LF is no line end here and stays
// inside the line, where a test can find it.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        const size_t end = text.find("\r\n", start);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value; the break below ends the loop instead.
        EXPECT_NE(end, std::string::npos) << "a line without CR LF: " << text.substr(start);
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

TEST(SdpTest, TheVideoTextHasTheSessionAndOneDescriptionPerRecordInOrder)
{
    Sdp sdp(Session());
    // Turning redundancy off does not reduce the output: both video records are still written.
    sdp.SetRedundancy(false);
    sdp.AddVideoInfo(Video(0));
    sdp.AddVideoInfo(Video(1));
    // Added so that the last check can show that the video text leaves audio out.
    sdp.AddAudioInfo(Audio());
    const std::vector<std::string> lines = Lines(sdp.GetVideoMessage());
    const std::vector<std::string> expected = {
        "v=0",
        "o=username 1804289383 1 IN IP4 192.168.1.10",
        "s=enc1",
        "t=0 0",
        "m=video 5004 RTP/AVP 112",
        "i=IPMX",
        "c=IN IP4 239.192.1.1/32",
        "a=source-filter: incl IN IP4 239.192.1.1 192.168.1.10",
        "a=rtpmap:112 raw/90000",
        "a=fmtp:112 sampling=YCbCr-4:2:2; width=1920; height=1080; exactframerate=60000/1001; depth=10; "
        "TCS=SDR; colorimetry=BT709; PM=2110GPM; SSN=ST2110-20:2017; TP=2110TPN; packetmode=0; "
        "pixelclock=148351648; vtotal=1125; htotal=2200;",
        "a=ts-refclk:localmac=00-11-22-33-44-55",
        "a=mediaclk:direct=0",
        "a=sendonly",
        "a=mid:primary",
    };
    // The list has 4 session lines and 10 lines for one description. Two descriptions share the
    // session lines: 14 * 2 - 4 = 24. Being fatal, the check also guards the indexing below.
    ASSERT_EQ(lines.size(), expected.size() * 2 - 4);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]);
    // The second description starts at index 14 with "m=" and 15 with "i=", which puts its
    // connection at 16.
    EXPECT_EQ(lines[16], "c=IN IP4 239.192.2.1/32");
    EXPECT_EQ(lines.back(), "a=mid:secondary");
    EXPECT_EQ(sdp.GetVideoMessage().find("m=audio"), std::string::npos);
}

TEST(SdpTest, TheAudioTextCarriesTheSt2110PcmFormat)
{
    Sdp sdp(Session());
    sdp.AddVideoInfo(Video());
    sdp.AddAudioInfo(Audio(0));
    Sdp::AudioInfo_t second = Audio(1);
    // Without codes the description ends after "a=fmtp:"; the lines up to there do not depend on
    // the codes.
    second.attributeCodes.clear();
    second.destinationAddress = "10.0.0.99";  // unicast: no TTL
    sdp.AddAudioInfo(second);
    const std::vector<std::string> lines = Lines(sdp.GetAudioMessage());
    const std::vector<std::string> expected = {
        "v=0",
        "o=username 1804289383 1 IN IP4 192.168.1.10",
        "s=enc1",
        "t=0 0",
        "m=audio 5006 RTP/AVP 97",
        "c=IN IP4 239.192.1.2/32",
        "a=source-filter: incl IN IP4 239.192.1.2 192.168.1.10",
        "a=rtpmap:97 L24/48000/2",
        "a=fmtp:97 channel-order=SMPTE2110.(ST)",
        "a=mediaclk:direct=0",
        "a=ptime:0.125",
        "a=maxptime:0.125",
        "a=sendonly",
        "a=mid:primary",
        "a=ts-refclk:localmac=00-11-22-33-44-55",
        "m=audio 5006 RTP/AVP 97",
        "c=IN IP4 10.0.0.99",
        "a=source-filter: incl IN IP4 10.0.0.99 192.168.1.10",
        "a=rtpmap:97 L24/48000/2",
        "a=fmtp:97 channel-order=SMPTE2110.(ST)",
    };
    EXPECT_EQ(lines, expected);
    // GetMessage holds both kinds, unlike the two texts for one kind.
    EXPECT_NE(sdp.GetMessage().find("m=video"), std::string::npos);
    EXPECT_NE(sdp.GetMessage().find("m=audio"), std::string::npos);
}

TEST(SdpTest, NoFieldBreaksALineAndAnEmptyNameIsABlank)
{
    Sdp::SessionInfo_t session = Session();
    session.sessionName = "";
    // CR and LF are removed and the rest is kept, so the text joins up to "usera=injected" within
    // the "o=" line instead of starting an attribute of its own.
    session.originUser = "user\r\na=injected";
    Sdp sdp(session);
    Sdp::VideoInfo_t video = Video();
    // A bare LF is tried as well, since many parsers take it for a line end. Lines would not split
    // there, which is why the loop below searches each line for either character.
    video.width = "1920\nb=AS:1";
    sdp.AddVideoInfo(video);
    const std::string text = sdp.GetVideoMessage();
    const std::vector<std::string> lines = Lines(text);
    EXPECT_EQ(lines[1], "o=usera=injected 1804289383 1 IN IP4 192.168.1.10");
    // SDP does not allow an empty session name, so a single blank stands in for it.
    EXPECT_EQ(lines[2], "s= ");
    for (const std::string& line : lines)
        EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    EXPECT_EQ(text.find("\r\nb=AS"), std::string::npos);
}

TEST(SdpTest, ThePictureTextsFollowTheRateAndScan)
{
    struct Case_t
    {
        uint32_t num, den;
        Vzm::PictureInfo_t::ScanType_e scan;
        const char* rate;
        const char* interlace;
        const char* segmented;
    };
    // A rate that divides evenly is written as a whole number, 50000/1000 as 50, and 60000/1001
    // stays a ratio. 0/0 gives "0" without a division by zero. An empty text means that the scan
    // type does not call for the attribute.
    const Case_t cases[] = {
        {60000, 1001, Vzm::PictureInfo_t::SCAN_TYPE_PROGRESSIVE, "60000/1001", "", ""},
        {50000, 1000, Vzm::PictureInfo_t::SCAN_TYPE_INTERLACED, "50", "interlace", ""},
        {24000, 1000, Vzm::PictureInfo_t::SCAN_TYPE_PROGRESSIVE_SEGMENTED, "24", "", "segmented"},
        {0, 0, Vzm::PictureInfo_t::SCAN_TYPE_UNKNOWN, "0", "", ""},
    };
    for (const Case_t& c : cases)
    {
        Vzm::PictureInfo_t picture;
        picture.frameRateNum = c.num;
        picture.frameRateDen = c.den;
        picture.scanType = c.scan;
        EXPECT_EQ(Sdp::TranslateFrameRate(picture), c.rate);
        EXPECT_EQ(Sdp::GetInterlace(picture), c.interlace);
        EXPECT_EQ(Sdp::GetSegmented(picture), c.segmented);
    }
}

TEST(SdpTest, TheParserReadsBackWhatTheBuilderWrote)
{
    Sdp sdp(Session());
    sdp.AddVideoInfo(Video(0));
    // The second record departs from the first in scan, sampling, colorimetry and HDR, so a parser
    // that returned fixed values or mixed up the two descriptions would fail.
    Sdp::VideoInfo_t second = Video(1);
    second.interlace = "interlace";
    second.sampling = Sdp::SAMPLING_RGB;
    second.colorimetry = Sdp::COLORIMETRY_BT2020;
    // Carried by the TCS parameter of "a=fmtp:", which reads SDR for the first record.
    second.hdr = 1;
    sdp.AddVideoInfo(second);
    sdp.AddAudioInfo(Audio(0));
    Sdp::AudioInfo_t audio = Audio(1);
    // Leaves out "a=mid:" although the path index is 1, so the parser has to find the index by
    // position.
    audio.attributeCodes.clear();
    audio.channelCount = Sdp::AUDIO_CHANNEL_COUNT_8;
    audio.bitDepth = Sdp::AUDIO_BIT_DEPTH_16;
    audio.sampleRate = Sdp::AUDIO_SAMPLE_RATE_96000;
    sdp.AddAudioInfo(audio);

    Sdp parsed;
    // The key-exchange lines the generator adds are skipped.
    std::string text = sdp.GetMessage();
    // Put in the middle of a description, so the parser has to skip the line and go on reading the
    // same description after it.
    text.insert(text.find("a=fmtp:"), "a=hkep:10000 IN IP4 192.168.1.10\r\n");
    EXPECT_TRUE(parsed.SetMessage(text));
    EXPECT_EQ(parsed.GetSessionInfo().originAddress, "192.168.1.10");
    EXPECT_EQ(parsed.GetSessionInfo().sessionName, "enc1");
    // A list of its own, kept in a local, so that the reference to its first element below stays
    // valid through the checks.
    const std::list<Sdp::VideoInfo_t> videos = parsed.GetVideoInfo();
    ASSERT_EQ(videos.size(), 2u);
    const Sdp::VideoInfo_t& first = videos.front();
    EXPECT_EQ(first.port, "5004");
    EXPECT_EQ(first.payloadType, "112");
    EXPECT_EQ(first.destinationAddress, "239.192.1.1");
    EXPECT_EQ(first.ttl, "32");
    EXPECT_EQ(first.sourceAddress, "192.168.1.10");
    EXPECT_EQ(first.pathIndex, 0u);
    EXPECT_EQ(first.sampling, uint32_t(Sdp::SAMPLING_YCBCR_422));
    EXPECT_EQ(first.depth, "10");
    EXPECT_EQ(first.width, "1920");
    EXPECT_EQ(first.height, "1080");
    EXPECT_EQ(first.exactFrameRate, "60000/1001");
    EXPECT_EQ(first.colorimetry, uint32_t(Sdp::COLORIMETRY_BT709));
    // The first record has no scan attribute, so the second one's "interlace" must not spill over
    // into it.
    EXPECT_EQ(first.interlace, "");
    EXPECT_EQ(first.hTotal, "2200");
    EXPECT_EQ(first.vTotal, "1125");
    EXPECT_EQ(first.pixelClock, "148351648");
    EXPECT_EQ(first.mediaLabel, "IPMX");
    EXPECT_EQ(videos.back().pathIndex, 1u);
    EXPECT_EQ(videos.back().interlace, "interlace");
    EXPECT_EQ(videos.back().sampling, uint32_t(Sdp::SAMPLING_RGB));
    EXPECT_EQ(videos.back().colorimetry, uint32_t(Sdp::COLORIMETRY_BT2020));
    EXPECT_EQ(videos.back().hdr, 1u);

    const std::list<Sdp::AudioInfo_t> audios = parsed.GetAudioInfo();
    ASSERT_EQ(audios.size(), 2u);
    EXPECT_EQ(audios.front().destinationAddress, "239.192.1.2");
    EXPECT_EQ(audios.front().port, "5006");
    EXPECT_EQ(audios.front().pathIndex, 0u);
    // Rate, depth and channel count were not set on this record; they come back from the
    // "L24/48000/2" that the defaults produced.
    EXPECT_EQ(audios.front().sampleRate, uint32_t(Sdp::AUDIO_SAMPLE_RATE_48000));
    EXPECT_EQ(audios.front().bitDepth, uint32_t(Sdp::AUDIO_BIT_DEPTH_24));
    EXPECT_EQ(audios.front().channelCount, uint32_t(Sdp::AUDIO_CHANNEL_COUNT_2));
    // The text "0.125" in milliseconds maps back to the code for 125 microseconds.
    EXPECT_EQ(audios.front().packetTime, uint32_t(Sdp::AUDIO_PACKET_TIME_125US));
    EXPECT_EQ(audios.front().channelOrder, std::list<uint32_t>{Sdp::AUDIO_CHANNEL_GROUP_ST});
    // Without "a=mid:" the second description of a kind is the second path.
    EXPECT_EQ(audios.back().pathIndex, 1u);
    EXPECT_EQ(audios.back().channelCount, uint32_t(Sdp::AUDIO_CHANNEL_COUNT_8));
    EXPECT_EQ(audios.back().bitDepth, uint32_t(Sdp::AUDIO_BIT_DEPTH_16));
    EXPECT_EQ(audios.back().sampleRate, uint32_t(Sdp::AUDIO_SAMPLE_RATE_96000));
}

// What another sender writes: LF line ends, the session's connection, a JPEG XS encoding and an
// audio description of ST 2110-30 with 1 ms packets.
TEST(SdpTest, TheParserReadsOtherSendersDescriptions)
{
    // The video part has no "c=" of its own and takes the session's, while the audio part's own
    // "c=" takes precedence. The parameters are separated by ";" without a blank, come in another
    // order than the builder's, and include a "profile" that the parser has to pass over.
    const std::string text =
        "v=0\n"
        "o=- 123 1 IN IP4 10.0.0.5\n"
        "s=Camera 1\n"
        "c=IN IP4 239.10.0.1/64\n"
        "t=0 0\n"
        "m=video 50000 RTP/AVP 96\n"
        "a=rtpmap:96 jxsv/90000\n"
        "a=fmtp:96 packetmode=0;profile=High444.12;sampling=YCbCr-4:4:4;width=3840;height=2160;"
        "exactframerate=50;depth=12;colorimetry=BT2100;TCS=PQ\n"
        "m=audio 50002 RTP/AVP 97\n"
        "c=IN IP4 239.10.0.2/64\n"
        "a=rtpmap:97 L24/48000/6\n"
        "a=ptime:1\n"
        "m=application 50004 RTP/AVP 100\n"
        "a=rtpmap:100 smpte291/90000\n";
    Sdp sdp;
    // The "m=application" part is of neither kind. It is left out without making the whole message
    // fail.
    EXPECT_TRUE(sdp.SetMessage(text));
    ASSERT_EQ(sdp.GetVideoInfo().size(), 1u);
    const Sdp::VideoInfo_t video = sdp.GetVideoInfo().front();
    EXPECT_EQ(video.destinationAddress, "239.10.0.1");
    EXPECT_EQ(video.ttl, "64");
    // No "a=source-filter:" line was given, and that is no reason to drop the description.
    EXPECT_EQ(video.sourceAddress, "");
    EXPECT_EQ(video.sampling, uint32_t(Sdp::SAMPLING_YCBCR_444));
    EXPECT_EQ(video.width, "3840");
    EXPECT_EQ(video.depth, "12");
    EXPECT_EQ(video.exactFrameRate, "50");
    EXPECT_EQ(video.colorimetry, uint32_t(Sdp::COLORIMETRY_BT2100));
    // TCS=PQ is read as HDR.
    EXPECT_EQ(video.hdr, 1u);
    ASSERT_EQ(sdp.GetAudioInfo().size(), 1u);
    const Sdp::AudioInfo_t audio = sdp.GetAudioInfo().front();
    EXPECT_EQ(audio.destinationAddress, "239.10.0.2");
    EXPECT_EQ(audio.channelCount, uint32_t(Sdp::AUDIO_CHANNEL_COUNT_6));
    EXPECT_EQ(audio.packetTime, uint32_t(Sdp::AUDIO_PACKET_TIME_1MS));
    // Paths are counted for each kind separately: this is the second media part but the first
    // audio one.
    EXPECT_EQ(audio.pathIndex, 0u);
}

TEST(SdpTest, AMalformedDescriptionIsLeftOutAndTheOthersStay)
{
    const std::string good =
        "m=video 5004 RTP/AVP 112\r\nc=IN IP4 239.1.1.1/32\r\na=rtpmap:112 raw/90000\r\n"
        "a=fmtp:112 width=1920; height=1080\r\n";
    // Some cases sit beyond a numeric limit: 70000 is over the 65535 of a port, 300 over the 255
    // of a TTL, and the 20-digit width does not fit even 64 bits. Others lack a line or name
    // something the parser does not take.
    const struct
    {
        const char* what;
        // Starts with "m=" and ends with CR LF, so that the good description appended after it
        // begins on its own line.
        std::string description;
    } cases[] = {
        {"port beyond 16 bits",
         "m=video 70000 RTP/AVP 112\r\nc=IN IP4 239.1.1.1\r\na=rtpmap:112 raw/90000\r\n"},
        {"port not a number", "m=video 50x4 RTP/AVP 112\r\nc=IN IP4 239.1.1.1\r\na=rtpmap:112 raw/90000\r\n"},
        {"no connection", "m=video 5004 RTP/AVP 112\r\na=rtpmap:112 raw/90000\r\n"},
        {"address not IPv4", "m=video 5004 RTP/AVP 112\r\nc=IN IP4 239.1.1\r\na=rtpmap:112 raw/90000\r\n"},
        {"IPv6", "m=video 5004 RTP/AVP 112\r\nc=IN IP6 ff3e::1\r\na=rtpmap:112 raw/90000\r\n"},
        {"TTL out of range",
         "m=video 5004 RTP/AVP 112\r\nc=IN IP4 239.1.1.1/300\r\na=rtpmap:112 raw/90000\r\n"},
        {"other encoding", "m=video 5004 RTP/AVP 112\r\nc=IN IP4 239.1.1.1\r\na=rtpmap:112 H264/90000\r\n"},
        {"no rtpmap", "m=video 5004 RTP/AVP 112\r\nc=IN IP4 239.1.1.1\r\n"},
        {"rtpmap of another payload",
         "m=video 5004 RTP/AVP 112\r\nc=IN IP4 239.1.1.1\r\na=rtpmap:96 raw/90000\r\n"},
        {"width too large",
         "m=video 5004 RTP/AVP 112\r\nc=IN IP4 239.1.1.1\r\na=rtpmap:112 raw/90000\r\n"
         "a=fmtp:112 width=99999999999999999999\r\n"},
        {"frame rate not a ratio",
         "m=video 5004 RTP/AVP 112\r\nc=IN IP4 239.1.1.1\r\na=rtpmap:112 raw/90000\r\n"
         "a=fmtp:112 exactframerate=60/1/2\r\n"},
        {"audio channels not a number",
         "m=audio 5006 RTP/AVP 97\r\nc=IN IP4 239.1.1.2\r\na=rtpmap:97 L24/48000/x\r\n"},
        {"audio encoding", "m=audio 5006 RTP/AVP 97\r\nc=IN IP4 239.1.1.2\r\na=rtpmap:97 opus/48000/2\r\n"},
        {"line too long",
         "m=video 5004 RTP/AVP 112\r\nc=IN IP4 239.1.1.1\r\na=rtpmap:112 raw/90000\r\na=fmtp:112 "
         "width=1920; " +
             std::string(2000, 'x') + "\r\nc=IN IP4 300.1.1.1\r\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Sdp sdp;
        // The bad description stands between two good ones. Finding both shows that the parser
        // neither stops at the error nor lets it damage the description before or after it.
        EXPECT_TRUE(sdp.SetMessage("v=0\r\n" + good + c.description + good));
        EXPECT_EQ(sdp.GetVideoInfo().size(), 2u);
        // Makes the audio cases count too: a wrongly accepted one would not change the number of
        // videos.
        EXPECT_TRUE(sdp.GetAudioInfo().empty());
    }
    Sdp sdp;
    EXPECT_FALSE(sdp.SetMessage(""));
    // The explicit length of 27 keeps the NUL in the string: 24 characters, the NUL, CR and LF.
    // Built from the literal alone, the string would end before the NUL. Such a message is refused
    // as a whole, unlike a single bad description.
    EXPECT_FALSE(sdp.SetMessage(std::string("m=video 5004 RTP/AVP 112\0\r\n", 27)));
    std::string many = "v=0\r\n";
    for (int i = 0; i < 40; ++i)
        many += good;
    // Reaching the limit is no error: the list stops at MAX_DESCRIPTIONS and the message still
    // counts as read.
    EXPECT_TRUE(sdp.SetMessage(many));
    EXPECT_EQ(sdp.GetVideoInfo().size(), Sdp::MAX_DESCRIPTIONS);
}

TEST(SdpTest, PacketTimesAndChannelCountsHaveTheirCodes)
{
    const struct
    {
        const char* ptime;
        // An empty text stands for an rtpmap without a channel count, which means one channel.
        const char* channels;
        uint32_t packetTime;
        uint32_t channelCount;
    } cases[] = {
        {"0.125", "1", Sdp::AUDIO_PACKET_TIME_125US, Sdp::AUDIO_CHANNEL_COUNT_1},
        {"0.25", "4", Sdp::AUDIO_PACKET_TIME_250US, Sdp::AUDIO_CHANNEL_COUNT_4},
        {"0.333", "16", Sdp::AUDIO_PACKET_TIME_333US, Sdp::AUDIO_CHANNEL_COUNT_16},
        {"4", "64", Sdp::AUDIO_PACKET_TIME_4MS, Sdp::AUDIO_CHANNEL_COUNT_64},
        {"2", "3", Sdp::AUDIO_PACKET_TIME_UNKNOWN, Sdp::AUDIO_CHANNEL_COUNT_UNKNOWN},
        {"fast", "", Sdp::AUDIO_PACKET_TIME_UNKNOWN, Sdp::AUDIO_CHANNEL_COUNT_1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.ptime);
        Sdp sdp;
        // The slash is added only together with a count, giving "L16/44100" for one without and
        // "L16/44100/4" for four channels.
        const std::string channels = *c.channels != '\0' ? std::string("/") + c.channels : "";
        sdp.SetMessage("m=audio 5006 RTP/AVP 97\r\nc=IN IP4 239.1.1.2\r\na=rtpmap:97 L16/44100" + channels +
                       "\r\na=ptime:" + c.ptime + "\r\n");
        // A value without a code, such as 2 ms, 3 channels or the text "fast", gives UNKNOWN and
        // keeps the description. A channel count that is no number, the "x" of the test above,
        // drops it.
        ASSERT_EQ(sdp.GetAudioInfo().size(), 1u);
        EXPECT_EQ(sdp.GetAudioInfo().front().packetTime, c.packetTime);
        EXPECT_EQ(sdp.GetAudioInfo().front().channelCount, c.channelCount);
        EXPECT_EQ(sdp.GetAudioInfo().front().sampleRate, uint32_t(Sdp::AUDIO_SAMPLE_RATE_44100));
        EXPECT_EQ(sdp.GetAudioInfo().front().bitDepth, uint32_t(Sdp::AUDIO_BIT_DEPTH_16));
    }
}
}  // namespace
