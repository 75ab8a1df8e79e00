// SdpController on an encoder's data model over a temporary board root: the files it writes and
// the addresses it publishes, the four edits of the builder's texts, the path records as rows and
// adapters change, and sdp-transform (the npm package) reading every file it writes.

#include "SdpController.h"
#include "SdpTestSupport.h"

#include "../../support/NpmPeers.h"
#include "../LogCapture.h"
#include "CFs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace
{
using SdpTest::Count;
using SdpTest::ReadFile;

// Runs SdpController on an encoder's data model and checks the session descriptions it makes, both
// as text in its builder and as files below /rfs/active/sdp. A test sets variables, calls Start to
// build the controller, and then either reads the live configuration and builder texts or calls
// Generate and reads the files. Generate returns the published status, where "1" means written and
// "2" means failed. Variables set before Start are there when the controller is constructed, while
// later ones have to reach it as changes. Video() and Audio() ask the controller for the file
// name, so they need a started controller.
class SdpControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_Board.Open(), "");
        // The b=AS checks rest on this value: 1999999 / 1000 is cut to 1999 and not rounded to
        // 2000.
        m_Board.Engine().UpdateVar("videoencodeOutBitrateStatus", ".1", "1999999");
    }
    void TearDown() override
    {
        // The controller was built on the board's server and goes before the board is closed.
        m_Controller.reset();
        m_Board.Close();
    }

    void Start()
    {
        m_Controller = std::make_unique<SdpController>(m_Board.Server(), m_Schedule);
        m_Board.Engine().WaitForEvents();
    }
    // A refused write is recorded with EXPECT and the status is still returned, so the caller's
    // own check reports as well.
    std::string Generate()
    {
        EXPECT_TRUE(m_Board.ClientWrite("sdpoutputSdpGenerate", ".0", "1").Success());
        return m_Board.Value("sdpoutputSdpGenerateStatus", ".0");
    }
    void Set(const std::string& label, const std::string& inst, const std::string& value)
    {
        m_Board.Write(label, inst, value);
    }
    std::string Video() { return ReadFile("/rfs/active/sdp/video_" + m_Controller->GetFileName()); }
    std::string Audio() { return ReadFile("/rfs/active/sdp/audio_" + m_Controller->GetFileName()); }

    SdpTest::EncoderBoard m_Board;
    QW::CSchedule m_Schedule;
    std::unique_ptr<SdpController> m_Controller;
};

TEST_F(SdpControllerTest, AnUnsetHostNameGivesTheDefaultFilesAndAddresses)
{
    for (const char* host : {"", "(none)"})
    {
        SCOPED_TRACE(host);
        Set("networksettingsHostnameNew", ".0", host);
        Start();
        EXPECT_EQ(Generate(), "1");
        for (const char* name : {"video_korvalen.sdp", "audio_korvalen.sdp"})
        {
            const std::string text = ReadFile(std::string("/rfs/active/sdp/") + name);
            EXPECT_NE(text.find("m="), std::string::npos) << name;
            EXPECT_EQ(ReadFile(std::string("/rfs/active/sdp/") + name + ".txt"), text);
        }
        EXPECT_EQ(m_Board.Value("sdpoutputVideoSdpUrl", ".0"), "/sdp/video_korvalen.sdp");
        EXPECT_EQ(m_Board.Value("sdpoutputAudioSdpUrl", ".0"), "/sdp/audio_korvalen.sdp");
        // The session is still named by the raw text.
        EXPECT_NE(Video().find(std::string("\r\ns=") + (*host == '\0' ? " " : host) + "\r\n"),
                  std::string::npos);
        // The session name is fixed when a controller starts, so the second host name needs a new
        // one. The reset also ends the old controller before the next pass changes the variable
        // under it.
        m_Controller.reset();
    }
}

TEST_F(SdpControllerTest, HostNamesThatAreNoPlainFileNameGiveTheDefault)
{
    // A rejected name is replaced as a whole and not cleaned up: "enc 1" gives the default and not
    // enc1.sdp. Slashes have to be refused because the name becomes part of a path, and line
    // breaks and spaces because it also ends up in a published address.
    const struct
    {
        const char* host;
        const char* file;
    } cases[] = {{"enc1", "enc1.sdp"},
                 {"enc-1_a.b", "enc-1_a.b.sdp"},
                 {"../etc", "korvalen.sdp"},
                 {"a/b", "korvalen.sdp"},
                 {"enc 1", "korvalen.sdp"},
                 {"enc\r\n1", "korvalen.sdp"},
                 {"\xc3\xa9t\xc3\xa9", "korvalen.sdp"}};
    for (const auto& c : cases)
        EXPECT_EQ(SdpController::FileNameOf(c.host), c.file) << c.host;

    Set("networksettingsHostnameNew", ".0", "a");
    Start();
    ASSERT_EQ(Generate(), "1");
    Set("networksettingsHostnameNew", ".0", "b");
    ASSERT_EQ(Generate(), "1");
    // A changed host name adds a second set of files and leaves the first set where it was; the
    // published address moves to the new one.
    for (const char* name :
         {"video_a.sdp", "audio_a.sdp.txt", "video_b.sdp", "audio_b.sdp", "video_b.sdp.txt"})
        EXPECT_TRUE(QW::CFs::FsNodeExists(std::string("/rfs/active/sdp/") + name)) << name;
    EXPECT_EQ(m_Board.Value("sdpoutputVideoSdpUrl", ".0"), "/sdp/video_b.sdp");
    // The session keeps the name it started with.
    EXPECT_NE(Video().find("\r\ns=a\r\n"), std::string::npos);
}

TEST_F(SdpControllerTest, TheVideoFileCarriesTheBandwidthKeyExchangeAndJpegXsNames)
{
    // "drawing" contains "raw", the RTP encoding name of uncompressed video, so a plain
    // replacement of those letters throughout the text would also damage the session name.
    Set("networksettingsHostnameNew", ".0", "drawing");
    Start();
    ASSERT_EQ(Generate(), "1");
    const std::string video = Video();
    EXPECT_EQ(Count(video, "m=video "), 2u);
    // The text has one section for each of the two paths. This count fixes the line's place
    // directly before the source filter, and the bare count of b=AS: after it shows that the line
    // appears nowhere else. The key exchange lines are checked in the same two steps.
    EXPECT_EQ(Count(video, "b=AS:1999\r\na=source-filter:"), 2u);
    EXPECT_EQ(Count(video, "b=AS:"), 2u);
    EXPECT_EQ(Count(video, "a=hkep:10000 IN IP4 192.168.1.10\r\na=fmtp:"), 2u);
    EXPECT_EQ(Count(video, "a=hkep:"), 2u);
    EXPECT_EQ(Count(video, "a=rtpmap:112 jxsv/90000\r\n"), 2u);
    EXPECT_EQ(Count(video, "SSN=ST2110-22:2022;"), 2u);
    EXPECT_EQ(Count(video, "SSN=ST2110-20:2017;"), 0u);
    // Only the encoding is renamed: the host name keeps its letters.
    EXPECT_NE(video.find("\r\ns=drawing\r\n"), std::string::npos);
    EXPECT_EQ(m_Board.Value("sdpoutputVideoSdpUrl", ".0"), "/sdp/video_drawing.sdp");
    // 1920x1080 at 60000/1000 with the totals 2200 x 1125.
    EXPECT_EQ(Count(video, "pixelclock=148500000; vtotal=1125; htotal=2200;"), 2u);
    EXPECT_NE(video.find("a=ts-refclk:localmac=00-11-22-33-44-55"), std::string::npos);

    const std::string audio = Audio();
    // Audio gets the key exchange line with its own port, but neither the bandwidth nor the JPEG
    // XS names.
    EXPECT_EQ(Count(audio, "a=hkep:10002 IN IP4 192.168.1.10\r\na=fmtp:"), 2u);
    EXPECT_EQ(Count(audio, "b=AS:"), 0u);
    EXPECT_EQ(Count(audio, "jxsv"), 0u);

    // An unreadable bitrate is 0.
    m_Board.Engine().UpdateVar("videoencodeOutBitrateStatus", ".1", "");
    ASSERT_EQ(Generate(), "1");
    EXPECT_EQ(Count(Video(), "b=AS:0\r\n"), 2u);
}

TEST_F(SdpControllerTest, TheFormatAndColourFollowTheEncoderAndTheHdmiInput)
{
    Start();
    // Takes the first path's fmtp line straight from the builder, so no file has to be generated
    // between changes. A text without that line would make substr throw.
    const auto fmtp = [&]()
    {
        const std::string text = m_Controller->GetBuilder().GetVideoMessage();
        const size_t at = text.find("a=fmtp:");
        return text.substr(at, text.find("\r\n", at) - at);
    };
    EXPECT_NE(
        fmtp().find("sampling=YCbCr-4:2:2; width=1920; height=1080; exactframerate=60; depth=10; TCS=SDR; "
                    "colorimetry=BT709;"),
        std::string::npos)
        << fmtp();
    // The rows run in order on one controller and their changes add up. The last row depends on
    // the one before it: SDR is also the starting state, so it proves something only after PQ was
    // set. The closing semicolon in each part makes the whole value match and not just its
    // beginning.
    const struct
    {
        const char* label;
        const char* inst;
        const char* value;
        const char* part;
    } cases[] = {
        {"videoencodeOutputChromaFormat", ".1", "1", "sampling=RGB;"},
        {"videoencodeOutputChromaFormat", ".1", "0", "sampling=YCbCr-4:2:0;"},
        {"videoencodeOutputChromaFormat", ".1", "4", "sampling=YCbCr-4:4:4;"},
        {"videoencodeOutputColorDepth", ".1", "3", "depth=12;"},
        {"hdmiinputVideoColorimetry", ".1", "10", "colorimetry=BT2020;"},
        {"hdmiinputVideoColorimetry", ".1", "2", "colorimetry=BT601;"},
        {"hdmiinputVideoColorimetry", ".1", "0", "colorimetry=UNSPECIFIED;"},
        {"hdrStatus", ".0", "1", "TCS=PQ;"},
        {"hdrStatus", ".0", "2", "TCS=SDR;"},
    };
    for (const auto& c : cases)
    {
        Set(c.label, c.inst, c.value);
        EXPECT_NE(fmtp().find(c.part), std::string::npos) << c.label << " " << c.value << ": " << fmtp();
    }
    // Several input codes share one SDP name: the constant-luminance variant of BT2020 becomes
    // plain BT2020, and a colorimetry with no counterpart becomes UNSPECIFIED.
    EXPECT_EQ(SdpController::GetTranslatedColorimetry(COLORIMETRY_BT2020_CYCC),
              uint32_t(Vzm::Sdp::COLORIMETRY_BT2020));
    EXPECT_EQ(SdpController::GetTranslatedColorimetry(COLORIMETRY_OPRGB),
              uint32_t(Vzm::Sdp::COLORIMETRY_UNSPECIFIED));
}

TEST_F(SdpControllerTest, AudioPathsAreDescribedWhileTheySend)
{
    Start();
    const SdpController::Config_t& config = m_Controller->GetConfig();
    ASSERT_EQ(config.audio.size(), 2u);
    // Each audio record sends on one path: the first on path 0 and the second on path 1.
    EXPECT_TRUE(config.audio[0].paths[0].enable);
    EXPECT_FALSE(config.audio[0].paths[1].enable);
    EXPECT_TRUE(config.audio[1].paths[1].enable);
    EXPECT_EQ(config.video.paths[1].destinationAddress.GetIp(), "239.192.2.1");

    std::list<Vzm::Sdp::AudioInfo_t> audios;
    // Parses the builder's current audio text with a fresh parser and leaves the result in audios
    // for the checks after it. The size is asserted before front() or back() is used, since those
    // are undefined on an empty list.
    const auto described = [&]()
    {
        Vzm::Sdp parsed;
        parsed.SetMessage(m_Controller->GetBuilder().GetAudioMessage());
        audios = parsed.GetAudioInfo();
        return audios.size();
    };
    ASSERT_EQ(described(), 2u);
    EXPECT_EQ(audios.front().destinationAddress, "239.192.1.2");
    EXPECT_EQ(audios.front().pathIndex, 0u);
    EXPECT_EQ(audios.back().destinationAddress, "239.192.2.2");
    EXPECT_EQ(audios.back().pathIndex, 1u);

    Set("ipmxoutputState", ".1.1.2.1", "2");
    ASSERT_EQ(described(), 1u);
    EXPECT_EQ(audios.front().destinationAddress, "239.192.2.2");
    // The remaining stream keeps path index 1; it does not move up to 0 when the first path stops.
    EXPECT_EQ(audios.front().pathIndex, 1u);
    Set("ipmxoutputState", ".1.1.2.1", "1");
    EXPECT_EQ(described(), 2u);

    // A path that is off at start-up is not described either.
    m_Controller.reset();
    Set("ipmxoutputState", ".1.2.2.1", "0");
    Start();
    ASSERT_EQ(described(), 1u);
    EXPECT_EQ(audios.front().destinationAddress, "239.192.1.2");
}

TEST_F(SdpControllerTest, RowAndAdapterChangesReachTheRecords)
{
    Start();
    // A reference into the live configuration, so the later checks see each change without asking
    // again. It is valid only as long as this controller exists.
    const SdpController::PathConfig_t& video1 = m_Controller->GetConfig().video.paths[0];
    EXPECT_EQ(video1.adapterAddress.GetIp(), SdpTest::ETH0);
    EXPECT_EQ(video1.hkepAddress.GetIp(), SdpTest::ETH0);
    EXPECT_EQ(video1.hkepPort, 10000);
    EXPECT_EQ(m_Controller->GetConfig().audio[0].paths[0].hkepPort, 10002);
    // The second audio record holds no key exchange port of its own, yet both sections of the
    // audio file carry the line, as the counts at the end show.
    EXPECT_EQ(m_Controller->GetConfig().audio[1].paths[1].hkepPort, 0);

    Set("ipmxoutputDestinationPort", ".2.1.1.1", "7000");
    Set("ipmxoutputDestinationPort", ".1.1.1.1", "70000");
    // The port is held in 16 bits: 70000 - 65536 = 4464.
    EXPECT_EQ(video1.destinationPort, 4464);
    Set("ipmxoutputDestinationIpAddress", ".1.1.1.1", "239.192.9.9");
    EXPECT_NE(
        m_Controller->GetBuilder().GetVideoMessage().find("m=video 4464 RTP/AVP 112\r\ni=IPMX\r\nc=IN IP4 "
                                                          "239.192.9.9/32"),
        std::string::npos);

    // Moving the row to connector 3 brings that adapter's address and MAC into the record, and the
    // key exchange address moves along.
    Set("ipmxoutputConnector", ".1.1.1.1", "3");
    EXPECT_EQ(video1.adapterAddress.GetIp(), "172.16.5.20");
    EXPECT_EQ(video1.hkepAddress.GetIp(), "172.16.5.20");
    EXPECT_EQ(video1.adapterMac.ToString(true), "00-1A-2B-3C-4D-03");

    // An adapter without an address leaves the records; a new one reaches every path on it.
    Set("networkadapterIpAddress", ".3", "0.0.0.0");
    EXPECT_EQ(video1.adapterAddress.GetIp(), "172.16.5.20");
    Set("networkadapterIpAddress", ".1", "192.168.1.11");
    EXPECT_EQ(m_Controller->GetConfig().video.paths[1].adapterAddress.GetIp(), "192.168.1.11");
    EXPECT_EQ(m_Controller->GetConfig().audio[1].paths[0].adapterAddress.GetIp(), "192.168.1.11");
    // The new address also reached a path that is not sending.
    EXPECT_FALSE(m_Controller->GetConfig().audio[1].paths[0].enable);
    EXPECT_EQ(video1.adapterAddress.GetIp(), "172.16.5.20");

    Set("hdcpipsenderVideoPort", ".1", "10010");
    Set("hdcpipsenderAudioPort", ".1", "10012");
    ASSERT_EQ(Generate(), "1");
    // Both sections name the first path's address, although the second video path is on the
    // adapter with 192.168.1.11.
    EXPECT_EQ(Count(Video(), "a=hkep:10010 IN IP4 172.16.5.20\r\n"), 2u);
    EXPECT_EQ(Count(Audio(), "a=hkep:10012 IN IP4 192.168.1.11\r\n"), 2u);
}

TEST_F(SdpControllerTest, WithoutTheFolderNothingIsWrittenAndTheRequestEndsWithTwo)
{
    Start();
    // The first request succeeds, so the "2" below comes from the removed folder and not from the
    // setup.
    ASSERT_EQ(Generate(), "1");
    // std::filesystem takes a path as it stands, so the board path is resolved to the temporary
    // root first.
    std::filesystem::remove_all(QW::Path::Resolve("/rfs/active/sdp"));
    LogCapture log("kvz.sdpcontroller");
    EXPECT_EQ(Generate(), "2");
    // The failed request must not create the folder again.
    EXPECT_FALSE(QW::CFs::FsNodeExists("/rfs/active/sdp"));
    bool logged = false;
    for (const std::string& line : log.Lines())
        logged = logged || line == "ERROR Generate SDP Files failed";
    EXPECT_TRUE(logged);
    EXPECT_EQ(m_Board.Value("sdpoutputVideoSdpUrl", ".0"), "/sdp/video_korvalen.sdp");
    EXPECT_EQ(m_Board.Value("sdpoutputAudioSdpUrl", ".0"), "/sdp/audio_korvalen.sdp");
}

TEST_F(SdpControllerTest, InsertFieldPutsTheLineBeforeEveryKey)
{
    EXPECT_EQ(SdpController::InsertField("a=x\r\na=x\r\n", "a=x", "b\r\n"), "b\r\na=x\r\nb\r\na=x\r\n");
    // Overlapping matches count: the key is found at 0 and again at 1, so a dash goes before each
    // of the first two letters. The search therefore goes on one character after the start of a
    // match and not after its end.
    EXPECT_EQ(SdpController::InsertField("aaa", "aa", "-"), "-a-aa");
    EXPECT_EQ(SdpController::InsertField("", "a", "-"), "");
    EXPECT_EQ(SdpController::InsertField("xyz", "a", "-"), "xyz");
}

// sdp-transform, the npm package scripts/setup installs, reads every file the generator writes.
TEST_F(SdpControllerTest, SdpTransformReadsEveryGeneratedFile)
{
    Set("networksettingsHostnameNew", ".0", "enc1");
    Start();
    ASSERT_EQ(Generate(), "1");
    const std::filesystem::path scratch = QW::Path::Resolve("/tmp");
    std::filesystem::create_directories(scratch);
    std::vector<std::string> names;
    // Video and audio alternate in this list, and the loop below relies on it to tell them apart
    // by an even or odd position.
    for (const char* name : {"video_enc1.sdp", "audio_enc1.sdp", "video_enc1.sdp.txt", "audio_enc1.sdp.txt"})
        names.push_back(QW::Path::Resolve(std::string("/rfs/active/sdp/") + name));
    const TestSupport::CommandResult read = TestSupport::RunCommand(TestSupport::SdpTransformRead(names), scratch);
    ASSERT_EQ(read.status, 0) << "node with sdp-transform in " << TestSupport::kNpmModules
                              << " (scripts/setup installs both): " << read.err;
    const nlohmann::json files = nlohmann::json::parse(read.out);
    // The sizes are asserted before elements are used because the parsed values are const, and
    // operator[] on a const json is undefined for a missing key or index.
    ASSERT_EQ(files.size(), 4u);
    for (size_t f = 0; f < files.size(); ++f)
    {
        SCOPED_TRACE(names[f]);
        const nlohmann::json& sdp = files[f];
        EXPECT_EQ(sdp["version"], 0);
        EXPECT_EQ(sdp["origin"]["username"], "username");
        EXPECT_EQ(sdp["origin"]["address"], SdpTest::ETH0);
        EXPECT_EQ(sdp["origin"]["ipVer"], 4);
        EXPECT_EQ(sdp["name"], "enc1");
        ASSERT_EQ(sdp["media"].size(), 2u);
        const bool video = f % 2 == 0;
        for (size_t m = 0; m < 2; ++m)
        {
            const nlohmann::json& media = sdp["media"][m];
            EXPECT_EQ(media["type"], video ? "video" : "audio");
            EXPECT_EQ(media["port"], video ? 5004 : 5006);
            EXPECT_EQ(media["protocol"], "RTP/AVP");
            EXPECT_EQ(media["sourceFilter"]["filterMode"], "incl");
            EXPECT_EQ(media["sourceFilter"]["srcList"], SdpTest::ETH0);
            // The third number follows the section and the last one the kind of media, so the
            // second section of an audio file has 239.192.2.2.
            EXPECT_EQ(media["sourceFilter"]["destAddress"],
                      std::string(m == 0 ? "239.192.1." : "239.192.2.") + (video ? "1" : "2"));
            // The parser leaves the /32 suffix on the connection address, while the source filter
            // has the bare address.
            EXPECT_EQ(media["connection"]["ip"],
                      media["sourceFilter"]["destAddress"].get<std::string>() + "/32");
            ASSERT_EQ(media["rtp"].size(), 1u);
            if (video)
            {
                EXPECT_EQ(media["rtp"][0]["codec"], "jxsv");
                EXPECT_EQ(media["rtp"][0]["rate"], 90000);
                ASSERT_EQ(media["bandwidth"].size(), 1u);
                EXPECT_EQ(media["bandwidth"][0]["type"], "AS");
                EXPECT_EQ(media["bandwidth"][0]["limit"], 1999);
                EXPECT_NE(media["fmtp"][0]["config"].get<std::string>().find("SSN=ST2110-22:2022;"),
                          std::string::npos);
                EXPECT_EQ(media["mid"], m == 0 ? "primary" : "secondary");
            }
            else
            {
                EXPECT_EQ(media["rtp"][0]["codec"], "L24");
                EXPECT_EQ(media["rtp"][0]["rate"], 48000);
                // For audio, sdp-transform reports the channel count of the rtpmap line under
                // "encoding".
                EXPECT_EQ(media["rtp"][0]["encoding"], 2);
                // contains is used here because the key is expected to be absent.
                EXPECT_FALSE(media.contains("bandwidth"));
                EXPECT_EQ(media["fmtp"][0]["config"], "channel-order=SMPTE2110.(ST)");
            }
        }
        if (!video)
        {
            // The packet time is in milliseconds, so 0.125 stands for 125 microseconds.
            EXPECT_EQ(sdp["media"][0]["ptime"], 0.125);
        }
    }
}
}  // namespace
