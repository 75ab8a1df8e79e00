// Lt86121exControlHal on the output stage's chip model on a simulated bus 0: the command mailbox,
// the audio InfoFrame, the reset line and the +5 V switch on a traced GPIO tree, and the firmware
// update through the chip's flash controller.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../../support/IntelHex.h"
#include "../LogCapture.h"
#include "BridgeChipTestSupport.h"
#include "GpioTestSupport.h"
#include "Lt86121exChip.h"
#include "Lt86121exControlHal.h"
#include "Path.h"
#include "TimelineSupport.h"
#include "VideoHalTestSupport.h"

namespace
{
using Hal = Lt86121exControlHal;
using Bytes = std::vector<uint8_t>;

constexpr unsigned kResetGpio = 420;  // EMIO 8
constexpr unsigned kSupplyGpio = 341; // MIO 7
constexpr const char* kFlashFile = "/var/lib/korvalen-sim/i2c/i2c-0-0x4d.flash";

// Brings up the HAL against a traced bus and then forgets what the constructor did, so that each
// test sees just the accesses and log lines of its own calls.
class Lt86121exControlHalTest : public ::testing::Test
{
protected:
    Lt86121exControlHalTest()
    {
        for (const char* folder : {"/tmp", "/srv/lontium", "/var/lib/korvalen-sim/i2c"})
            std::filesystem::create_directories(QW::Path::Resolve(folder));
        m_Root.Export(kResetGpio, "out", "0");
        {
            // The constructor waits while it pulses the reset line, so it runs on the manual
            // clock. The scope ends with this block, because the tests that need a clock set up
            // their own.
            QW::Clock::CManualScope clock;
            // Built here and not among the member initialisers, since the reset pin must be
            // exported before the constructor drives it.
            RunPassingWaits([this] { m_Hal = std::make_unique<Hal>(m_I2c, m_Gpio); });
        }
        m_Bus.Clear();
        m_Log = std::make_unique<LogCapture>("kvz.lt86121excontrolhal");
    }

    // One access reads like "W E0.B4=03": the direction, the page, the register and the value. The
    // tests cut these strings by position, so a change of the format breaks them.
    std::vector<std::string> Accesses() const { return m_Bus.Accesses(Hal::LT86121EX_I2C_ADDR, Hal::HOME_PAGE); }
    // The writes into the mailbox 0xB0..0xD1, in order.
    std::vector<std::string> MailboxWrites() const
    {
        std::vector<std::string> writes;
        for (const std::string& access : Accesses())
        {
            // In "W E0.B4=03" characters 5 and 6 are the register number in hex. The text from
            // character 5 on, "B4=03", is what the expectations compare.
            const unsigned reg = std::stoul(access.substr(5, 2), nullptr, 16);
            if (access[0] == 'W' && reg >= 0xB0 && reg <= 0xD1)
                writes.push_back(access.substr(5));
        }
        return writes;
    }
    // The 34 zero writes that clear the mailbox: four header registers, 0xB0 to 0xB3, and thirty
    // payload registers, 0xB4 to 0xD1.
    static std::vector<std::string> Cleared()
    {
        std::vector<std::string> writes;
        for (unsigned reg = 0xB0; reg <= 0xD1; ++reg)
        {
            char text[8];
            std::snprintf(text, sizeof text, "%02X=00", reg);
            writes.push_back(text);
        }
        return writes;
    }
    // The header is the characters 'W', 'F', the command and ':'. For command '9' the third write
    // is "B2=39".
    static std::vector<std::string> Header(char command)
    {
        char text[8];
        std::snprintf(text, sizeof text, "B2=%02X", unsigned(uint8_t(command)));
        return {"B0=57", "B1=46", text, "B3=3A"};
    }
    // Takes its first argument by value, so the caller's vector stays as it was and calls can be
    // nested.
    template <class T>
    static std::vector<T> Join(std::vector<T> a, const std::vector<T>& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }

    GpioTest::CGpioRoot m_Root;
    ChipTest::CTracedBus m_Bus{0};
    // The bus owns the chip and this is only a reference into it, so m_Bus must stay declared
    // before m_Chip. The last two arguments are the version the chip reports, 1.0, which the
    // firmware tests compare with file names.
    CLt86121exChip& m_Chip =
        m_Bus.Attach(Hal::LT86121EX_I2C_ADDR, std::make_unique<CLt86121exChip>(QW::Path::Resolve(kFlashFile), 1, 0));
    I2cCommunicator m_I2c{"/dev/i2c-0"};
    GpioController m_Gpio;
    std::unique_ptr<Hal> m_Hal;
    std::unique_ptr<LogCapture> m_Log;  // from after the constructor's lines
};

TEST_F(Lt86121exControlHalTest, AnAudioModeCommandClearsTheMailboxThenWritesItsHeaderAndOneByte)
{
    const uint8_t mode = 3;
    EXPECT_TRUE(m_Hal->Config(Hal::LT86121EX_CMD_AUDIO_MODE, &mode));
    // The whole mailbox is cleared before the header goes in, so no byte of a longer earlier
    // command can stay behind a short payload.
    EXPECT_EQ(MailboxWrites(), Join(Join(Cleared(), Header('9')), std::vector<std::string>{"B4=03"}));
    const std::vector<std::string> accesses = Accesses();
    // Guards the iterator arithmetic below, which takes 3 entries from the front and 37 from the
    // back.
    ASSERT_GE(accesses.size(), 3u + 34u);
    // The handshake: select the home page, ask for access with 0xDE=01, and go on once 0xAE reads
    // back 01.
    EXPECT_EQ(std::vector<std::string>(accesses.begin(), accesses.begin() + 3),
              (std::vector<std::string>{"W E0.FF=E0", "W E0.DE=01", "R E0.AE=01"}));
    // The end of the write, then the 34 response registers.
    const std::vector<std::string> tail(accesses.end() - 37, accesses.end());
    // 0xDE=02 ends the write and the chip answers with 02 in 0xAE. Entries 3 to 36 are the
    // response registers, 0x85 to 0xA6.
    EXPECT_EQ(tail[0], "W E0.DE=02");
    EXPECT_EQ(tail[1], "R E0.AE=02");
    EXPECT_EQ(tail[3], "R E0.85=41");
    EXPECT_EQ(tail.back().substr(0, 7), "R E0.A6");
    // The chip takes 30 payload bytes whatever the command, so a one-byte command arrives with 29
    // zeros after it.
    Bytes payload(30, 0);
    payload[0] = 3;
    EXPECT_EQ(m_Chip.Commands(), (std::vector<CLt86121exChip::Command_t>{{'9', payload}}));
    const std::vector<std::string> lines = m_Log->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "DEBUG Config LT86121EX success, get the response data:");
    // The prefix "DEBUG " and four response bytes make 18 characters. The third byte, 39, is the
    // command '9' coming back.
    EXPECT_EQ(lines[1].substr(0, 18), "DEBUG 41 4B 39 3A ");
}

TEST_F(Lt86121exControlHalTest, EachCommandWritesItsOwnPayload)
{
    LtCommon::HdrMetaData_t hdr{};
    // Each byte has its own value, so a payload that is shifted or cut short shows in the
    // comparison.
    for (size_t i = 0; i < LtCommon::HDR_INFOFRAME_SIZE; ++i)
        hdr.bytes[i] = static_cast<uint8_t>(0xA0 + i);
    Bytes avi(31);
    for (size_t i = 0; i < avi.size(); ++i)
        avi[i] = static_cast<uint8_t>(i + 1);
    const uint8_t rate = 0x0B;
    const uint8_t convert = 2;

    EXPECT_TRUE(m_Hal->Config(Hal::LT86121EX_CMD_HDR_OFF, nullptr));
    EXPECT_TRUE(m_Hal->Config(Hal::LT86121EX_CMD_HDR_ON, &hdr));
    EXPECT_TRUE(m_Hal->Config(Hal::LT86121EX_CMD_AVI_INFOFRAME, &avi));
    EXPECT_TRUE(m_Hal->Config(Hal::LT86121EX_CMD_AUDIO_SAMPLE_RATE, &rate));
    EXPECT_TRUE(m_Hal->Config(Hal::LT86121EX_CMD_COLOR_CONVERT, &convert));
    // '5' is no command with a known payload. The call still succeeds, but the byte behind the
    // pointer is left out and thirty zeros arrive.
    EXPECT_TRUE(m_Hal->Config(static_cast<Hal::Lt86121exCommand_e>('5'), &convert)) << "sent without a payload";

    const std::vector<CLt86121exChip::Command_t>& commands = m_Chip.Commands();
    ASSERT_EQ(commands.size(), 6u);
    EXPECT_EQ(commands[0], (CLt86121exChip::Command_t{'8', Bytes(30, 0)}));
    EXPECT_EQ(commands[1].payload, Bytes(hdr.bytes, hdr.bytes + 30)) << "byte 29 in 0xD1";
    // An AVI packet fills the payload, and its 31st byte is not written past it.
    EXPECT_EQ(commands[2].payload, Bytes(avi.begin(), avi.begin() + 30));
    EXPECT_EQ(commands[3], (CLt86121exChip::Command_t{'3', Join(Bytes{0x0B}, Bytes(29, 0))}));
    EXPECT_EQ(commands[4].payload[0], 2);
    EXPECT_EQ(commands[5], (CLt86121exChip::Command_t{'5', Bytes(30, 0)}));
    const std::vector<std::string> lines = m_Log->Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "WARN ConfigAviPacket: 31 bytes given, the first 30 are sent"),
              lines.end());
}

TEST_F(Lt86121exControlHalTest, ASilentChipTimesOutAfter51PollsAndNothingIsWritten)
{
    m_Chip.SetSilent(true);
    GpioTest::CTimeline timeline(m_Root);
    // Starts as true so that the check below can pass only if Config really returned false.
    bool result = true;
    timeline.Run([&] { result = m_Hal->Config(Hal::LT86121EX_CMD_AUDIO_MODE, "\x03"); });
    EXPECT_FALSE(result);
    // 51 polls with 10 ms each make 510 ms of manual time.
    EXPECT_EQ(timeline.ElapsedMs(), 510u);
    const std::vector<std::string> accesses = Accesses();
    EXPECT_EQ(std::count(accesses.begin(), accesses.end(), "R E0.AE=00"), 51);
    // The two writes are the page selection and the access request. With no ready answer the call
    // ends there, before the mailbox is touched.
    EXPECT_EQ(accesses.size(), 2u + 51u);
    EXPECT_TRUE(MailboxWrites().empty());
    EXPECT_TRUE(m_Chip.Commands().empty());
    EXPECT_EQ(m_Log->Lines(),
              std::vector<std::string>{"ERROR SetI2cCommunication: Lt86121ex i2c not ready[value=0], return."});
}

TEST_F(Lt86121exControlHalTest, ACommandWithoutItsPayloadIsRefused)
{
    EXPECT_FALSE(m_Hal->Config(Hal::LT86121EX_CMD_AUDIO_SAMPLE_RATE, nullptr));
    EXPECT_FALSE(m_Hal->Config(Hal::LT86121EX_CMD_HDR_ON, nullptr));
    // The missing payload is noticed before the handshake, so the bus sees nothing at all.
    EXPECT_TRUE(Accesses().empty());
    EXPECT_EQ(m_Log->Lines(), (std::vector<std::string>{"ERROR Config: command '3' needs a payload, nothing is sent",
                                                       "ERROR Config: command '7' needs a payload, nothing is sent"}));
}

TEST_F(Lt86121exControlHalTest, TheAudioInfoFrameGoesIntoPageEbWithALineEachByte)
{
    LtCommon::AudioInfoFrame_u frame{};
    for (size_t i = 0; i < LtCommon::AUDIO_INFOFRAME_SIZE; ++i)
        frame.bytes[i] = static_cast<uint8_t>(0x10 + i);
    m_Hal->WriteAudioInfoFrame(frame);
    const std::array<uint8_t, 14> written = m_Chip.AudioInfoFrame();
    EXPECT_EQ(Bytes(written.begin(), written.end()), Bytes(frame.bytes, frame.bytes + 14));
    const std::vector<std::string> accesses = Accesses();
    // Access is opened with 0xEE=01 before the page is changed, and closed with 0xEE=00 only after
    // the home page is selected again. The 14 bytes fill 0xB1 to 0xBE, which is why the last log
    // line names register "Be" with 0x10 + 13 = 0x1d.
    EXPECT_EQ(accesses.front(), "W E0.EE=01");
    EXPECT_EQ(accesses[1], "W E0.FF=EB");
    EXPECT_EQ(accesses[2], "W EB.B1=10");
    EXPECT_EQ(accesses.back(), "W E0.EE=00");
    const std::vector<std::string> lines = m_Log->Lines();
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines.front(), "DEBUG Config LT86121EX audio infoframe success, EBB1=0x10");
    EXPECT_EQ(lines.back(), "DEBUG Config LT86121EX audio infoframe success, EBBe=0x1d");
}

TEST_F(Lt86121exControlHalTest, StatusAndChipIdReadsOfTheUncalledOperations)
{
    EXPECT_TRUE(m_Hal->VerifyChipId());
    // The one value 0x05 answers both calls: it counts as plugged in and as an HDCP 2.x sink.
    m_Chip.Set(Hal::HOME_PAGE, Hal::HOT_PLUG_STATUS_REG, 0x05);
    EXPECT_TRUE(m_Hal->GetHotPlugStatus());
    EXPECT_EQ(m_Hal->GetDownstreamHdcpType(), LtCommon::DOWNSTREAM_HDCP_2X);
    // Changes the third byte of the chip id, so 0x1901e2 turns into 0x1901e3 and the check has to
    // fail on its last byte alone.
    m_Chip.Set(Hal::CHIP_ID_PAGE, 2, 0xE3);
    EXPECT_FALSE(m_Hal->VerifyChipId());
    EXPECT_EQ(m_Log->Lines(),
              (std::vector<std::string>{"DEBUG LT86121EX chip ID = 0x1901e2 is correct",
                                        "ERROR LT86121EX chip ID = 0x1901e3 is incorrect, check with Reset timing or "
                                        "I2C communication"}));
    // Clears the mailbox and sends no header after it, so the chip is given no command.
    m_Hal->WipeData();
    EXPECT_EQ(MailboxWrites(), Cleared());
}

// Builds its own HAL outside the fixture, because the log and the pin traces must already be in
// place when the constructor runs.
TEST(Lt86121exControlHalPins, TheConstructorPulsesTheResetAndSwitchesTheSupplyOn)
{
    GpioTest::CGpioRoot root;
    ChipTest::CTracedBus bus(0);
    I2cCommunicator i2c("/dev/i2c-0");
    GpioController gpio;
    LogCapture log("kvz.lt86121excontrolhal");
    GpioTest::CTimeline timeline(root);
    timeline.TracePin("reset", kResetGpio);
    timeline.TracePin("5v", kSupplyGpio);
    std::unique_ptr<Hal> hal;
    timeline.Run(
        [&]
        {
            hal = std::make_unique<Hal>(i2c, gpio);
            hal->SetHdmi5vPower(ENABLE_OFF);
            // A value of 0 has to switch the supply off just as ENABLE_OFF does.
            hal->SetHdmi5vPower(static_cast<Enable_e>(0));
            hal->SetHdmi5vPower(ENABLE_ON);
            hal->Disable();
        });
    // The supply pin is active low: the log lines enabled, disabled, disabled, enabled match the
    // levels 0, 1, 1, 0. The first of them comes from the constructor.
    EXPECT_EQ(timeline.Events(), (std::vector<std::string>{"0 reset=0", "100 reset=1", "200 reset=0", "200 5v=0",
                                                           "200 5v=1", "200 5v=1", "200 5v=0"}));
    EXPECT_EQ(timeline.ElapsedMs(), 200u);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "DEBUG Set HDMI 5V type:1, num:7, enabled", "DEBUG Set HDMI 5V type:1, num:7, disabled",
                               "DEBUG Set HDMI 5V type:1, num:7, disabled", "DEBUG Set HDMI 5V type:1, num:7, enabled"}));
    EXPECT_TRUE(bus.Accesses(Hal::LT86121EX_I2C_ADDR, Hal::HOME_PAGE).empty()) << "no chip id check, no update";
}

// A firmware file in "/srv/lontium/" programmed through the chip's flash controller.
class Lt86121exFirmwareTest : public Lt86121exControlHalTest
{
protected:
    static Bytes Image(size_t size)
    {
        // The bytes step by 7 modulo 256: 3, 10, 17 and so on, with 255 at index 36 and 6 at index
        // 37. No value comes twice within 256 bytes, so a block written to a wrong place shows.
        Bytes image(size);
        for (size_t i = 0; i < size; ++i)
            image[i] = static_cast<uint8_t>(i * 7 + 3);
        return image;
    }
    static void PutHex(const std::string& name, const Bytes& image)
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before Update reads it.
        std::ofstream(QW::Path::Resolve(std::string(Hal::LONTIUM_FOLDER) + name), std::ios::binary)
            << TestSupport::IntelHex(image);
    }
    // Runs the update on the manual clock and keeps what it prints, since its progress goes to
    // standard output and not to the log.
    void Update()
    {
        QW::Clock::CManualScope clock;
        testing::internal::CaptureStdout();
        RunPassingWaits([this] { m_Hal->UpdateFirmware(); });
        m_Printed = testing::internal::GetCapturedStdout();
    }
    static bool TempImageExists()
    {
        std::error_code ec;
        // symlink_status looks at the link itself, so even a link to a missing target counts as a
        // leftover. The error code overload keeps an absent file from throwing.
        return std::filesystem::symlink_status(QW::Path::Resolve(Hal::TEMP_IMAGE), ec).type() !=
               std::filesystem::file_type::not_found;
    }

    std::string m_Printed;
};

TEST_F(Lt86121exFirmwareTest, AnotherVersionIsProgrammedVerifiedAndTheChipRestarted)
{
    const Bytes image = Image(100);
    // The version is taken from the name: V1.3 differs from the 1.0 the chip reports, and that
    // starts the update.
    PutHex("LT86121EX_V1.3_20240101.hex", image);
    Update();
    EXPECT_EQ(m_Chip.FlashBytes(0, 100), image) << m_Printed;
    // The bytes behind the image stay at 0xFF, the erased state of the flash.
    EXPECT_EQ(m_Chip.FlashBytes(100, 28), Bytes(28, 0xFF));
    EXPECT_NE(m_Printed.find("lt86121ex firmware current version=1.0, try to update the new firmware!\n"),
              std::string::npos);
    EXPECT_NE(m_Printed.find("fw check ok"), std::string::npos);
    EXPECT_FALSE(TempImageExists());
    // The restart after a verified programming: the reset line last went high.
    EXPECT_EQ(m_Root.File(kResetGpio, "value"), "1");
}

TEST_F(Lt86121exFirmwareTest, TheRunningVersionIsNotProgrammedAgain)
{
    PutHex("LT86121EX_V1.0_20240101.hex", Image(64));
    Update();
    // The versions match, so the flash is neither erased nor written.
    EXPECT_TRUE(m_Chip.FlashOps().empty());
    EXPECT_NE(m_Printed.find("lt86121ex firmware current version=1.0, it is the latest already!\n"),
              std::string::npos);
    EXPECT_FALSE(TempImageExists());
}

TEST_F(Lt86121exFirmwareTest, ALinkPlantedAtTheTemporaryImageIsNotFollowed)
{
    const std::string target = QW::Path::Resolve("/var/lib/korvalen-sim/target");
    std::ofstream(target) << "keep";
    // The link must be in place before the update starts. The version 2.0 differs from the chip's,
    // so the update does go on to use the temporary path.
    std::filesystem::create_symlink(target, QW::Path::Resolve(Hal::TEMP_IMAGE));
    PutHex("LT86121EX_V2.0_x.hex", Image(40));
    Update();
    std::ifstream kept(target);
    std::string text;
    kept >> text;
    // The target keeps its text while the flash gets the image, so the update replaced the link
    // instead of writing through it.
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(m_Chip.FlashBytes(0, 40), Image(40));
    EXPECT_FALSE(TempImageExists());
}
}  // namespace
