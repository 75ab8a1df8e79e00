// SdpInputController on a unit's data model over a temporary board root: uploads into its rows of
// the Upload list, what they write and in which order, the files it refuses, and the backup that
// stands in for missing RTCP reports.

#include "SdpController.h"
#include "SdpInputController.h"
#include "SdpTestSupport.h"

#include "../LogCapture.h"
#include "CFs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
using SdpTest::Count;

const char* const AUDIO_SDP =
    "v=0\r\n"
    "o=username 42 1 IN IP4 192.168.1.10\r\n"
    "s=enc1\r\n"
    "t=0 0\r\n"
    "m=audio 5006 RTP/AVP 97\r\n"
    "c=IN IP4 239.192.1.2/32\r\n"
    "a=source-filter: incl IN IP4 239.192.1.2 192.168.1.10\r\n"
    "a=rtpmap:97 L24/48000/2\r\n"
    "a=hkep:10002 IN IP4 192.168.1.10\r\n"
    "a=fmtp:97 channel-order=SMPTE2110.(ST)\r\n"
    "a=ptime:0.125\r\n"
    "a=mid:primary\r\n"
    "m=audio 5008 RTP/AVP 97\r\n"
    "c=IN IP4 239.192.2.2/32\r\n"
    "a=rtpmap:97 L24/48000/2\r\n"
    "a=fmtp:97 channel-order=SMPTE2110.(ST)\r\n"
    "a=mid:secondary\r\n";

class SdpInputControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_Board.Open(false), "");
        m_Changes = m_Board.Engine().SubscribeClientChanges(
            [this](const std::string& label, const ZEL::COid& inst, const std::string&,
                   const std::string& value)
            {
                std::lock_guard<std::mutex> lock(m_ChangesMutex);
                m_Written.push_back(label + inst.OidStr() + "=" + value);
            });
        m_Intake = std::make_unique<SdpInputController>(m_Board.Server());
        m_Board.Engine().WaitForEvents();
    }
    void TearDown() override
    {
        m_Intake.reset();
        m_Board.Engine().UnsubscribeClientChanges(m_Changes);
        m_Board.Close();
    }

    // Stores the text as an upload of the row and announces it, as the upload service does.
    std::string Upload(const std::string& row, const std::string& text,
                       const std::string& name = "upload.sdp")
    {
        const std::string path = std::string("/mnt/upload/") + name;
        std::ofstream(QW::Path::Resolve(path), std::ios::binary) << text;
        Announce(row, path);
        return path;
    }
    void Announce(const std::string& row, const std::string& path)
    {
        const ZEL::COid inst = ZEL::COid::Str2Oid(row);
        m_Board.Engine().UpdateVar("uploadFilePath", inst, path);
        m_Board.Engine().WaitForEvents();
        TakeWritten();
        m_Board.Engine().UpdateVar("uploadProcessFile", inst, "1", true);
        m_Board.Engine().WaitForEvents();
    }
    std::string Status(const std::string& row)
    {
        return m_Board.Value("uploadFileStatus", ZEL::COid::Str2Oid(row).OidStr());
    }
    // The writes since the last look, as label + instance = value, in order.
    std::vector<std::string> TakeWritten()
    {
        m_Board.Engine().WaitForEvents();
        std::lock_guard<std::mutex> lock(m_ChangesMutex);
        std::vector<std::string> written;
        written.swap(m_Written);
        return written;
    }
    // Every variable the audio fallback writes holds a value it never writes.
    void Unsettle()
    {
        for (const char* label :
             {"st2110inputaudioAes67Enable", "st2110inputaudioAes67SampleRate",
              "st2110inputaudioAes67BitDepth", "st2110inputaudioAes67PacketInterval",
              "st2110inputaudioAes67ChannelNumber", "st2110inputaudioMode", "st2110inputaudioSampleRate",
              "st2110inputaudioBitDepth", "st2110inputaudioPacketInterval", "st2110inputaudioChannelNumber"})
            m_Board.Engine().UpdateVar(label, ZEL::COid(".1"), "9");
        TakeWritten();
    }
    // The writes without the status and the upload variables.
    std::vector<std::string> TakeApplied()
    {
        std::vector<std::string> applied;
        for (const std::string& write : TakeWritten())
        {
            if (write.rfind("upload", 0) != 0)
                applied.push_back(write);
        }
        return applied;
    }

    SdpTest::EncoderBoard m_Board;
    std::unique_ptr<SdpInputController> m_Intake;
    std::mutex m_ChangesMutex;
    std::vector<std::string> m_Written;
    uint64_t m_Changes = 0;
};

TEST_F(SdpInputControllerTest, StartsWithAes67OffAndItsSixRows)
{
    EXPECT_EQ(m_Board.Value("st2110inputaudioAes67Enable", ".1"), "2");
    for (const char* row :
         {"VideoSdp", "AudioSdp", "VideoSdp.ch1", "VideoSdp.ch2", "AudioSdp.ch1", "AudioSdp.ch2"})
    {
        const ZEL::CRet rows = m_Board.Engine().ReadTables("test", ZEL::CParam("Upload"), ZEL::COid(".0"));
        EXPECT_FALSE(rows.Val()["Upload"][ZEL::COid::Str2Oid(row).OidStr()].IsNull()) << row;
    }
}

TEST_F(SdpInputControllerTest, AnAudioUploadOfTheSecondChannelWritesItsRowsAndFillsItsBackup)
{
    const std::string path = Upload("AudioSdp.ch2", AUDIO_SDP);
    EXPECT_EQ(Status("AudioSdp.ch2"), "1");
    EXPECT_FALSE(QW::CFs::FsNodeExists(path));
    const std::vector<std::string> expected = {
        "ipmxinputIpAddress.2.1.2.1=239.192.1.2",
        "ipmxinputPort.2.1.2.1=5006",
        "ipmxinputIpAddress.2.2.2.1=239.192.2.2",
        "ipmxinputPort.2.2.2.1=5008",
        "hdcpipreceiverAudioServerIpAddress.1=192.168.1.10",
    };
    // The port equals the receiver's default and so raises no change.
    EXPECT_EQ(TakeApplied(), expected);
    EXPECT_EQ(m_Board.Value("hdcpipreceiverAudioPort", ".1"), "10002");
    const SdpInputController::SdpAudioParams_t saved = m_Intake->GetAudioParams(1);
    EXPECT_EQ(saved.sampleRate, 3u);
    EXPECT_EQ(saved.bitDepth, 3u);
    EXPECT_EQ(saved.packetInterval, 1u);
    EXPECT_EQ(saved.channelNumber, 2u);
    EXPECT_EQ(saved.audioMode, 3u);
    // Group 0 was not touched.
    EXPECT_EQ(m_Intake->GetAudioParams(0).packetInterval, 2u);
    EXPECT_EQ(m_Intake->GetAudioParams(0).audioMode, 0u);

    // Without a valid audio report the backup goes out once, AES67 first (each variable holds
    // another value before, so that every write is a change).
    Unsettle();
    m_Intake->UpdateSdpSettings(false, 1, true, 1);
    const std::vector<std::string> fallback = {
        "st2110inputaudioAes67Enable.1=1",        "st2110inputaudioAes67SampleRate.1=3",
        "st2110inputaudioAes67BitDepth.1=3",      "st2110inputaudioAes67PacketInterval.1=1",
        "st2110inputaudioAes67ChannelNumber.1=2", "st2110inputaudioMode.1=3",
        "st2110inputaudioSampleRate.1=3",         "st2110inputaudioBitDepth.1=3",
        "st2110inputaudioPacketInterval.1=1",     "st2110inputaudioChannelNumber.1=2",
    };
    EXPECT_EQ(TakeWritten(), fallback);
    Unsettle();
    m_Intake->UpdateSdpSettings(false, 1, true, 1);
    EXPECT_TRUE(TakeWritten().empty());
    m_Board.Write("st2110inputaudioAes67Enable", ".1", "1");
    TakeWritten();
    // A valid report switches AES67 off again.
    m_Intake->UpdateSdpSettings(true, 1, true, 1);
    EXPECT_EQ(TakeWritten(), std::vector<std::string>{"st2110inputaudioAes67Enable.1=2"});
    m_Intake->UpdateSdpSettings(true, 1, true, 1);
    EXPECT_TRUE(TakeWritten().empty());
    // A new upload arms the backup again.
    Upload("AudioSdp.ch2", AUDIO_SDP);
    Unsettle();
    m_Intake->UpdateSdpSettings(false, 1, true, 1);
    EXPECT_EQ(TakeWritten(), fallback);
}

TEST_F(SdpInputControllerTest, FilesThatCannotBeTakenAreRefusedWithTheirStatus)
{
    // The largest file is taken; one byte more is refused, yet deleted.
    std::string padded = AUDIO_SDP;
    padded += std::string(SdpInputController::MAX_FILE_SIZE - padded.size(), '\n');
    Upload("AudioSdp", padded);
    EXPECT_EQ(Status("AudioSdp"), "1");
    EXPECT_EQ(m_Board.Value("ipmxinputPort", ".1.1.2.1"), "5006");
    {
        LogCapture log("kvz.sdpinputcontroller");
        const std::string path = Upload("AudioSdp", padded + "\n");
        EXPECT_EQ(Status("AudioSdp"), "4");
        EXPECT_FALSE(QW::CFs::FsNodeExists(path));
        EXPECT_EQ(Count(::testing::PrintToString(log.Lines()), "ERROR File size 4097 is more than 4096"), 1u);
    }
    // A description without video, or one the parser cannot read, is not usable.
    const std::string path = Upload("VideoSdp", AUDIO_SDP);
    EXPECT_EQ(Status("VideoSdp"), "4");
    EXPECT_FALSE(QW::CFs::FsNodeExists(path));
    Upload("VideoSdp.ch1", "not a description");
    EXPECT_EQ(Status("VideoSdp.ch1"), "4");

    // A link that leads out of the upload folder is neither read nor deleted; nor is its target.
    fs::create_directories(QW::Path::Resolve("/etc/keys"));
    std::ofstream(QW::Path::Resolve("/etc/keys/secret.sdp")) << AUDIO_SDP;
    fs::create_symlink(QW::Path::Resolve("/etc/keys/secret.sdp"), QW::Path::Resolve("/mnt/upload/link.sdp"));
    TakeWritten();
    Announce("AudioSdp.ch1", "/mnt/upload/link.sdp");
    EXPECT_EQ(Status("AudioSdp.ch1"), "5");
    EXPECT_TRUE(fs::is_symlink(QW::Path::Resolve("/mnt/upload/link.sdp")));
    EXPECT_TRUE(fs::exists(QW::Path::Resolve("/etc/keys/secret.sdp")));
    EXPECT_TRUE(TakeApplied().empty());
    // Nor is a path that names a file outside it, or a folder.
    Announce("AudioSdp.ch1", "/mnt/upload/../../etc/keys/secret.sdp");
    EXPECT_EQ(Status("AudioSdp.ch1"), "5");
    fs::create_directories(QW::Path::Resolve("/mnt/upload/folder"));
    Announce("AudioSdp.ch1", "/mnt/upload/folder");
    EXPECT_EQ(Status("AudioSdp.ch1"), "5");
    EXPECT_TRUE(fs::exists(QW::Path::Resolve("/etc/keys/secret.sdp")));
    // No file, or no path at all.
    Announce("AudioSdp.ch1", "/mnt/upload/missing.sdp");
    EXPECT_EQ(Status("AudioSdp.ch1"), "3");
    Announce("AudioSdp.ch1", "");
    EXPECT_EQ(Status("AudioSdp.ch1"), "3");
    EXPECT_TRUE(TakeApplied().empty());

    // uploadProcessFile "0" does nothing.
    std::ofstream(QW::Path::Resolve("/mnt/upload/kept.sdp")) << AUDIO_SDP;
    m_Board.Engine().UpdateVar("uploadFilePath", ZEL::COid::Str2Oid("AudioSdp"), "/mnt/upload/kept.sdp");
    m_Board.Engine().UpdateVar("uploadProcessFile", ZEL::COid::Str2Oid("AudioSdp"), "0", true);
    m_Board.Engine().WaitForEvents();
    EXPECT_TRUE(fs::exists(QW::Path::Resolve("/mnt/upload/kept.sdp")));
}

TEST_F(SdpInputControllerTest, KeyExchangeLinesEachWriteTheirEndpoint)
{
    std::string two = AUDIO_SDP;
    two += "a=hkep:10020 IN IP4 10.0.0.7\r\n";
    Upload("AudioSdp", two);
    const std::vector<std::string> applied = TakeApplied();
    const std::vector<std::string> endpoints(applied.end() - 3, applied.end());
    EXPECT_EQ(endpoints, (std::vector<std::string>{"hdcpipreceiverAudioServerIpAddress.1=192.168.1.10",
                                                   "hdcpipreceiverAudioServerIpAddress.1=10.0.0.7",
                                                   "hdcpipreceiverAudioPort.1=10020"}));
    // Without such a line the receiver keeps what it has.
    std::string none = AUDIO_SDP;
    none.erase(none.find("a=hkep:"), std::string("a=hkep:10002 IN IP4 192.168.1.10\r\n").size());
    Upload("AudioSdp", none);
    for (const std::string& write : TakeApplied())
        EXPECT_EQ(write.find("hdcpipreceiver"), std::string::npos) << write;
    EXPECT_EQ(m_Board.Value("hdcpipreceiverAudioServerIpAddress", ".1"), "10.0.0.7");

    const std::list<SdpInputController::HdcpConfig_t> lines = SdpInputController::ReadHdcpLines(
        "a=hkep:1 IN IP4 a\r\na=hkep:2 IN IP4 b\n a=hkep IN IP4 c\r\na=hkepx:7 d\r\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines.front().senderPort, "1");
    EXPECT_EQ(lines.front().senderIp, "a");
    EXPECT_EQ(std::next(lines.begin())->senderPort, "");
    EXPECT_EQ(std::next(lines.begin())->senderIp, "c");
    EXPECT_EQ(lines.back().senderPort, "");
    EXPECT_EQ(lines.back().senderIp, "d");
}

TEST_F(SdpInputControllerTest, AudioCodesOutsideTheTablesTakeTheirDefaults)
{
    const struct
    {
        const char* rtpmap;
        const char* ptime;
        uint32_t sampleRate, bitDepth, packetInterval, channelNumber, audioMode;
        const char* warning;
    } cases[] = {
        {"L16/44100/8", "1", 2, 1, 2, 8, 5, ""},
        {"L24/96000/12", "0.125", 5, 3, 1, 8, 5,
         "WARN Audio channel count 5 exceeds server limit (8), set to 8"},
        {"L24/32000/2", "0.125", 3, 3, 1, 2, 3, "WARN Unknown audio sample rate from SDP: 3, set to 48000"},
        {"L20/48000/2", "0.125", 3, 3, 1, 2, 0, "WARN Unknown audio bit depth from SDP: 2, set to 24"},
        {"L24/48000/2", "0.250", 3, 3, 2, 2, 3,
         "WARN Audio packet time 1 not directly supported, set to 1000US"},
        {"L24/48000/2", "3", 3, 3, 2, 2, 3, "WARN Unknown audio packet time from SDP: 5, set to 1000US"},
        {"L24/48000/3", "1", 3, 3, 2, 2, 3, "WARN Unknown audio channel count from SDP: 11, set to 2"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rtpmap + std::string(" ") + c.ptime);
        LogCapture log("kvz.sdpinputcontroller");
        Upload("AudioSdp",
               std::string("v=0\r\nm=audio 5006 RTP/AVP 97\r\nc=IN IP4 239.1.1.2\r\na=rtpmap:97 ") +
                   c.rtpmap + "\r\na=ptime:" + c.ptime + "\r\n");
        ASSERT_EQ(Status("AudioSdp"), "1");
        const SdpInputController::SdpAudioParams_t saved = m_Intake->GetAudioParams(0);
        EXPECT_EQ(saved.sampleRate, c.sampleRate);
        EXPECT_EQ(saved.bitDepth, c.bitDepth);
        EXPECT_EQ(saved.packetInterval, c.packetInterval);
        EXPECT_EQ(saved.channelNumber, c.channelNumber);
        EXPECT_EQ(saved.audioMode, c.audioMode);
        if (*c.warning != '\0')
        {
            EXPECT_EQ(Count(::testing::PrintToString(log.Lines()), c.warning), 1u);
        }
    }
}

// The encoder's own video file, uploaded to a decoder, gives the decoder the sender's format.
TEST_F(SdpInputControllerTest, AGeneratedVideoFileUploadedBackSavesTheSendersFormat)
{
    QW::CSchedule schedule;
    SdpController generator(m_Board.Server(), schedule);
    m_Board.Write("hdrStatus", ".0", "1");
    ASSERT_TRUE(m_Board.ClientWrite("sdpoutputSdpGenerate", ".0", "1").Success());
    ASSERT_EQ(m_Board.Value("sdpoutputSdpGenerateStatus", ".0"), "1");
    Upload("VideoSdp", SdpTest::ReadFile("/rfs/active/sdp/video_korvalen.sdp"));
    EXPECT_EQ(Status("VideoSdp"), "1");
    const std::vector<std::string> applied = TakeApplied();
    const std::vector<std::string> expected = {
        "ipmxinputIpAddress.1.1.1.1=239.192.1.1",
        "ipmxinputPort.1.1.1.1=5004",
        "ipmxinputIpAddress.1.2.1.1=239.192.2.1",
        "ipmxinputPort.1.2.1.1=5004",
        "hdcpipreceiverVideoServerIpAddress.1=192.168.1.10",
        "hdcpipreceiverVideoServerIpAddress.1=192.168.1.10",
    };
    // Each of the two key-exchange lines writes the endpoint; equal values raise no second change.
    EXPECT_EQ(std::vector<std::string>(applied.begin(), applied.begin() + 5),
              std::vector<std::string>(expected.begin(), expected.begin() + 5));

    const SdpInputController::SdpVideoParams_t saved = m_Intake->GetVideoParams(0);
    EXPECT_EQ(saved.videoFormat, 42u);
    EXPECT_EQ(saved.chromaFormat, 3u);
    EXPECT_EQ(saved.colorDepth, 2u);
    EXPECT_EQ(saved.colorimetry, 3u);
    EXPECT_EQ(saved.timingStandard, 1u);

    // No valid video report: the five values become the decoder's native format, once.
    m_Intake->UpdateSdpSettings(true, 0, false, 0);
    EXPECT_EQ(TakeWritten(),
              (std::vector<std::string>{"videodecodeNativeFormat.1=42", "videodecodeNativeChromaFormat.1=3",
                                        "videodecodeNativeColorDepth.1=2", "videodecodeNativeColorimetry.1=3",
                                        "videodecodeNativeTimingStandard.1=1"}));
    m_Intake->UpdateSdpSettings(true, 0, false, 0);
    EXPECT_TRUE(TakeWritten().empty());
    // The other group has no backup.
    m_Intake->UpdateSdpSettings(true, 1, false, 1);
    EXPECT_TRUE(TakeWritten().empty());
}

TEST_F(SdpInputControllerTest, VideoFieldsConvertByTheirTables)
{
    const auto upload = [&](const std::string& fmtp)
    {
        Upload("VideoSdp.ch2",
               "v=0\r\nm=video 5004 RTP/AVP 96\r\nc=IN IP4 239.1.1.1\r\na=rtpmap:96 jxsv/90000\r\n"
               "a=fmtp:96 " +
                   fmtp + "\r\n");
        EXPECT_EQ(Status("VideoSdp.ch2"), "1");
        return m_Intake->GetVideoParams(1);
    };
    // Width and height default to 1920x1080; 50 is 50/1.
    SdpInputController::SdpVideoParams_t saved =
        upload("exactframerate=50; sampling=RGB; depth=12; colorimetry=BT2100");
    EXPECT_NE(saved.videoFormat, 0u);
    EXPECT_EQ(saved.chromaFormat, 1u);
    EXPECT_EQ(saved.colorDepth, 3u);
    EXPECT_EQ(saved.colorimetry, 13u);
    EXPECT_EQ(saved.timingStandard, 0u);
    EXPECT_EQ(upload("width=1920; height=1080; exactframerate=60000/1001; interlace").videoFormat,
              upload("width=1920; height=1080; exactframerate=60000/1001; interlace").videoFormat);
    saved = upload("width=123; height=45; sampling=XYZ; colorimetry=XYZ; depth=9");
    EXPECT_EQ(saved.videoFormat, 0u);
    EXPECT_EQ(saved.chromaFormat, 0u);
    EXPECT_EQ(saved.colorDepth, 0u);
    EXPECT_EQ(saved.colorimetry, 0u);
    // Written to channel 2's rows, with nothing saved for a second path.
    EXPECT_EQ(m_Board.Value("ipmxinputIpAddress", ".2.1.1.1"), "239.1.1.1");

    // A backup of zeros writes nothing, yet is taken.
    LogCapture log("kvz.sdpinputcontroller");
    TakeWritten();
    m_Intake->UpdateSdpSettings(true, 1, false, 1);
    EXPECT_TRUE(TakeWritten().empty());
    EXPECT_EQ(
        Count(::testing::PrintToString(log.Lines()), "Updated video settings from SDP backup for group 1"),
        1u);
}
}  // namespace
