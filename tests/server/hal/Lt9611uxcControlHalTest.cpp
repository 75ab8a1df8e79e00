// Lt9611uxcControlHal on the transmitter's chip model on a simulated bus 0, with its reset line on
// a traced GPIO tree; the placeholder and a display's EDID read by edid-decode.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../../support/CommandRun.h"
#include "../../support/IntelHex.h"
#include "../../support/TempFolder.h"
#include "../LogCapture.h"
#include "BridgeChipTestSupport.h"
#include "GpioTestSupport.h"
#include "Lt9611uxcChip.h"
#include "Lt9611uxcControlHal.h"
#include "Path.h"
#include "TimelineSupport.h"
#include "lt9611uxc_driver.h"
#include "VideoHalTestSupport.h"

namespace
{
using Hal = Lt9611uxcControlHal;
using Edid_t = std::vector<uint8_t>;

// A board path: the tests pass it through QW::Path::Resolve before writing, while the chip model
// is constructed with the plain string. Both sides must use the same path, or an EDID written by a
// test does not reach the chip.
constexpr const char* kDisplayEdid = "/var/lib/korvalen-sim/i2c/i2c-0-0x2b.display-edid";
// EMIO numbers follow the 78 MIO pins that start at GPIO 334, so EMIO 12 is 334 + 78 + 12 = 424.
constexpr unsigned kResetGpio = 424;  // EMIO 12

// The placeholder made into another display's: vendor "KVZ", name "DSP", block 0's checksum mended.
Edid_t DisplayEdid()
{
    // Both 128-byte blocks are copied, but only block 0 is changed below, so block 1 keeps a
    // checksum that still fits.
    Edid_t edid(Hal::PLACEHOLDER_EDID.begin(), Hal::PLACEHOLDER_EDID.end());
    // An EDID counts A as 1, so K, V and Z are 11, 22 and 26: the bits 01011 10110 11010 behind a
    // leading 0 make 0x2EDA, stored high byte first.
    edid[8] = 0x2E;  // K V Z in 5-bit letters
    edid[9] = 0xDA;
    // The name's text starts five bytes into the descriptor at 0x6C. The placeholder's name has
    // three letters too, so the bytes that end and pad the text can stay as they are.
    edid[0x71] = 'D';
    edid[0x72] = 'S';
    edid[0x73] = 'P';
    uint8_t sum = 0;
    // Byte 127 is the checksum itself and stays out of the sum.
    for (size_t i = 0; i < 127; ++i)
        sum = static_cast<uint8_t>(sum + edid[i]);
    // The negated sum makes the whole block add up to zero modulo 256: a sum of 0x30 gives 0xD0,
    // and 0x30 + 0xD0 is 0x100.
    edid[127] = static_cast<uint8_t>(-sum);
    return edid;
}

// A transmitter HAL on a traced bus with its chip model attached. The members depend on their
// order: the GPIO root comes first because the later ones work on the board under it, the chip is
// attached before the communicator opens the bus, and m_Hal comes last so that it is destroyed
// before the objects it was given.
class Lt9611uxcControlHalTest : public ::testing::Test
{
protected:
    // The HAL is built here and not as a member initialiser, because its constructor waits on the
    // reset line and needs the manual clock to pass those waits. The clock's scope ends with this
    // body. Clearing the trace afterwards lets a test compare the accesses of its own calls from
    // index 0.
    Lt9611uxcControlHalTest()
    {
        // An ofstream makes no folders, so without this PutDisplayEdid would write nothing and
        // report nothing.
        std::filesystem::create_directories(QW::Path::Resolve("/var/lib/korvalen-sim/i2c"));
        QW::Clock::CManualScope clock;
        RunPassingWaits([this] { m_Hal = std::make_unique<Hal>(m_I2c, m_Gpio); });
        m_Bus.Clear();
    }

    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next readout. The chip model takes up a changed file at that readout, without
    // being attached again.
    void PutDisplayEdid(const Edid_t& edid)
    {
        std::ofstream(QW::Path::Resolve(kDisplayEdid), std::ios::binary)
            .write(reinterpret_cast<const char*>(edid.data()), std::streamsize(edid.size()));
    }
    static Edid_t Bytes(const QW::CSlice<uint8_t>& slice) { return Edid_t(slice.begin(), slice.end()); }
    // The chip's trace in order, one string an access: R or W, then page.register=value in hex. A
    // page switch is listed under the page it leaves, as in "W B0.FF=80".
    std::vector<std::string> Accesses() const { return m_Bus.Accesses(Hal::LT9611UXC_I2C_ADDR, Hal::HOME_PAGE); }

    GpioTest::CGpioRoot m_Root;
    ChipTest::CTracedBus m_Bus{0};
    CLt9611uxcChip& m_Chip = m_Bus.Attach(Hal::LT9611UXC_I2C_ADDR, std::make_unique<CLt9611uxcChip>(kDisplayEdid));
    I2cCommunicator m_I2c{"/dev/i2c-0"};
    GpioController m_Gpio;
    LogCapture m_Log{"kvz.lt9611uxccontrolhal"};
    std::unique_ptr<Hal> m_Hal;
};

// The trace shows the frame's order: the length 2 goes to 0x41, the bytes 40 04 to 0x42 and 0x43,
// and only then is 0x24 written. The first two and last two accesses enter, select the page, go
// back to page 80 and leave.
TEST_F(Lt9611uxcControlHalTest, SetCecPowerSendsImageViewOnBetweenEnterAndLeave)
{
    m_Hal->SetCecPower(Hal::LT9611UXC_ENABLE);
    EXPECT_EQ(Accesses(), (std::vector<std::string>{"W 80.EE=01", "W 80.FF=B0", "W B0.41=02", "W B0.42=40",
                                                    "W B0.43=04", "W B0.24=40", "W B0.FF=80", "W 80.EE=00"}));
    // The model must have seen the leave as well; a chip left entered would carry that state into
    // the next sequence.
    EXPECT_FALSE(m_Chip.IsEntered());
}

TEST_F(Lt9611uxcControlHalTest, EachCecOperationSendsItsFrame)
{
    // LT9611UXC_ENABLE is not the value 1: the cast 1 below gives the other power frame, 40 36,
    // and the cast 5 gives the other mute frame, 40 44 66. Code that passes a plain 1 therefore
    // does not switch on.
    m_Hal->SetCecPower(Hal::LT9611UXC_ENABLE);
    m_Hal->SetCecPower(static_cast<Hal::Enable_e>(1));
    m_Hal->SetCecAudioMute(Hal::LT9611UXC_ENABLE);
    m_Hal->SetCecAudioMute(static_cast<Hal::Enable_e>(5));
    m_Hal->SetCecCustomCommand({0x4F, 0x82});
    // Sixteen bytes is the upper limit, so this frame must go out whole.
    const Edid_t longest(16, 0x11);
    m_Hal->SetCecCustomCommand(longest);
    EXPECT_EQ(m_Chip.SentCecFrames(), (std::vector<Edid_t>{{0x40, 0x04},
                                                           {0x40, 0x36},
                                                           {0x40, 0x44, 0x65},
                                                           {0x40, 0x44, 0x66},
                                                           {0x4F, 0x82},
                                                           longest}));
    // Accepted frames log nothing, which leaves the log to refusals.
    EXPECT_TRUE(m_Log.Lines().empty());
}

// The two sizes just outside the range of 1 to 16. The refusal comes before the sequence is
// entered, so not even the enter and leave writes reach the bus.
TEST_F(Lt9611uxcControlHalTest, ACecFrameOfNoByteOrOverSixteenWritesNothing)
{
    m_Hal->SetCecCustomCommand({});
    m_Hal->SetCecCustomCommand(Edid_t(17, 0x22));
    EXPECT_TRUE(Accesses().empty());
    EXPECT_TRUE(m_Chip.SentCecFrames().empty());
    EXPECT_EQ(m_Log.Lines(),
              (std::vector<std::string>{
                  "ERROR SetCecCustomCommand: a CEC frame of 0 bytes is refused, a frame holds 1 to 16 bytes",
                  "ERROR SetCecCustomCommand: a CEC frame of 17 bytes is refused, a frame holds 1 to 16 bytes"}));
}

TEST_F(Lt9611uxcControlHalTest, ThePlaceholderGivesAnEmptySliceAndADisplaysEdidItsBytes)
{
    // No display file: the chip answers its placeholder.
    const QW::CSlice<uint8_t> none = m_Hal->GetDownstreamEdid();
    // An empty slice is how the HAL reports that only the placeholder was read.
    EXPECT_EQ(none.Length(), 0u);
    const std::vector<std::string> accesses = Accesses();
    // 517 accesses: two to enter and select page B0, one write to 0x0B, 256 pairs of address write
    // and data read, and two to go back to page 80 and leave.
    ASSERT_EQ(accesses.size(), 2u + 1u + 2u * 256u + 2u);
    EXPECT_EQ(accesses[2], "W B0.0B=10");
    EXPECT_EQ(accesses[3], "W B0.0A=00");
    EXPECT_EQ(accesses[4], "R B0.B0=00");
    // Pair i starts at index 3 + 2 * i, so the address write of the last byte, i = 255, is at 513,
    // which is 5 + 2 * 254.
    EXPECT_EQ(accesses[5 + 2 * 254], "W B0.0A=FF");
    EXPECT_EQ(accesses.back(), "W 80.EE=00");

    struct Case_t
    {
        const char* what;
        Edid_t display;
        bool empty;
    };
    Edid_t oneByte(Hal::PLACEHOLDER_EDID.begin(), Hal::PLACEHOLDER_EDID.end());
    // Offset 200 lies in block 1, so the comparison with the placeholder has to cover both blocks.
    // The flipped bit also breaks that block's checksum, and the bytes are still handed on: the
    // HAL does not judge an EDID's checksums.
    oneByte[200] ^= 0x01;
    const Case_t cases[] = {
        {"the placeholder itself", Edid_t(Hal::PLACEHOLDER_EDID.begin(), Hal::PLACEHOLDER_EDID.end()), true},
        {"one byte off the placeholder", oneByte, false},
        {"a display's own", DisplayEdid(), false},
    };
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Written anew in each round on the same HAL, so a result kept from an earlier readout
        // would show up as a wrong EDID.
        PutDisplayEdid(c.display);
        const QW::CSlice<uint8_t> edid = m_Hal->GetDownstreamEdid();
        EXPECT_EQ(Bytes(edid), c.empty ? Edid_t() : c.display);
    }
}

// Failed reads are not turned into an error value. The EDID comes back as 256 zeros, which differ
// from the placeholder and so are not replaced by the empty slice, and the status is 0, the same
// as a chip with nothing to report. A caller has to recognise the zeros itself.
TEST(Lt9611uxcControlHalAbsent, AChipThatDoesNotAnswerGivesZerosForTheControllerToJudge)
{
    GpioTest::CGpioRoot root;
    ChipTest::CTracedBus bus(0);  // no chip at 0x2B
    I2cCommunicator i2c("/dev/i2c-0");
    GpioController gpio;
    std::unique_ptr<Hal> hal;
    {
        // The manual clock is needed only while the constructor waits, so its scope ends before
        // the reads.
        QW::Clock::CManualScope clock;
        RunPassingWaits([&] { hal = std::make_unique<Hal>(i2c, gpio); });
    }
    // The bus code reports a failed access on standard output and not in the log, so the output is
    // captured around the two reads.
    testing::internal::CaptureStdout();
    const QW::CSlice<uint8_t> edid = hal->GetDownstreamEdid();
    const uint8_t status = hal->GetMipiRxCrcFifoStatus();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Edid_t(edid.begin(), edid.end()), Edid_t(256, 0));
    EXPECT_EQ(status, 0);
    // The report may be long after a readout of 256 bytes, so a failure shows only its first 200
    // characters.
    EXPECT_NE(printed.find("i2c0_read address[0x2b]"), std::string::npos) << printed.substr(0, 200);
}

TEST_F(Lt9611uxcControlHalTest, MipiStatusReadsAndClearsOnPageD0AndPackingSwitchesOnPageB0)
{
    m_Chip.SetMipiRxStatus(0x24);
    EXPECT_EQ(m_Hal->GetMipiRxCrcFifoStatus(), 0x24);
    m_Hal->ClearMipiRxCrcFifoStatus();
    EXPECT_EQ(m_Hal->GetMipiRxCrcFifoStatus(), 0);
    m_Hal->PackageYuv444ToRgb888(Hal::LT9611UXC_ENABLE);
    EXPECT_TRUE(m_Chip.IsYuv444Packed());
    m_Hal->PackageYuv444ToRgb888(static_cast<Hal::Enable_e>(3));
    EXPECT_FALSE(m_Chip.IsYuv444Packed());
    const std::vector<std::string> accesses = Accesses();
    const std::vector<std::string> expected = {
        "W 80.EE=01", "W 80.FF=D0", "R D0.97=24", "W D0.FF=80", "W 80.EE=00",
        "W 80.EE=01", "W 80.FF=D0", "W D0.0A=3F", "W D0.0A=03", "W D0.FF=80", "W 80.EE=00",
        "W 80.EE=01", "W 80.FF=D0", "R D0.97=00", "W D0.FF=80", "W 80.EE=00",
        "W 80.EE=01", "W 80.FF=B0", "W B0.2B=01", "W B0.FF=80", "W 80.EE=00",
        "W 80.EE=01", "W 80.FF=B0", "W B0.2B=00", "W B0.FF=80", "W 80.EE=00",
    };
    EXPECT_EQ(accesses, expected);
}

TEST_F(Lt9611uxcControlHalTest, TimingBytesGoToPageD0FromRegister0D)
{
    const Hal::VideoTiming_t timing{2200, 1920, 88, 44, 1125, 1080, 4, 5};
    // The bytes run vertical before horizontal, high byte first: 1125 is 04 65, 1080 is 04 38,
    // 2200 is 08 98 and 1920 is 07 80. The 5 takes a single byte, then 44, 4 and 88 take two each,
    // 15 in all. Index 9 is the high byte of the fourth field, so 0xF345 gives F3 masked to 03
    // below.
    const Edid_t bytes = {0x04, 0x65, 0x04, 0x38, 0x08, 0x98, 0x07, 0x80, 0x05, 0x00, 0x2C, 0x00, 0x04, 0x00, 0x58};
    EXPECT_EQ(Hal::TranslateTimingToRegData(timing), bytes);
    // Only the low four bits of the high bytes of sync and porches count.
    EXPECT_EQ(Hal::TranslateTimingToRegData({0, 0, 0x1234, 0xF345, 0, 0, 0xA1FF, 0x0177})[9], 0x03);

    m_Hal->SetVideoTiming(timing);
    // The 15 bytes fill registers 0x0D to 0x1B.
    for (size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(m_Chip.Get(Hal::MIPI_PAGE, uint8_t(0x0D + i)), bytes[i]) << i;
    EXPECT_EQ(m_Chip.Get(Hal::CEC_EDID_PAGE, 0x28), 0x80);
    EXPECT_FALSE(m_Chip.IsEntered());
}

// The id is put together from three registers with register 2 as its lowest byte, so 0x94 there
// turns 0x170493 into 0x170494.
TEST_F(Lt9611uxcControlHalTest, ChipIdIsCheckedOnPage81)
{
    EXPECT_TRUE(m_Hal->VerifyChipId());
    m_Chip.Set(Hal::CHIP_ID_PAGE, 2, 0x94);
    EXPECT_FALSE(m_Hal->VerifyChipId());
    EXPECT_EQ(m_Log.Lines(),
              (std::vector<std::string>{"DEBUG LT9611UX Chip ID = 0x170493 is correct",
                                        "ERROR LT9611UX Chip ID = 0x170494 is incorrect, check with Reset timing or "
                                        "I2C communication"}));
    // Register 0xFF holds the selected page. Reading the home page here shows that a failed check
    // also goes back to it, which later accesses rely on.
    uint8_t page = 0;
    EXPECT_EQ(m_Hal->ReadRegister(0xFF, &page), 0);
    EXPECT_EQ(page, Hal::HOME_PAGE);
    EXPECT_EQ(m_Hal->ReadRegister(0xFF, nullptr), -1);
}

// A readout depends on the chip staying entered and on page B0 across all its address and data
// pairs. The packing call selects pages and leaves the chip by itself, so if it got in between,
// the next read would hit another page's register. Equal bytes in all rounds mean the two
// sequences exclude each other.
TEST_F(Lt9611uxcControlHalTest, AnEdidReadOutIsNotBrokenByAnotherThreadsSequence)
{
    const Edid_t display = DisplayEdid();
    PutDisplayEdid(display);
    std::atomic<bool> reading{true};
    std::atomic<unsigned> passes{0};
    std::thread packing(
        [&]
        {
            while (reading)
            {
                m_Hal->PackageYuv444ToRgb888(Hal::LT9611UXC_ENABLE);
                ++passes;
            }
        });
    // Waits for the first finished pass, so that the other thread is known to be running before
    // the readouts start.
    while (passes == 0)
        std::this_thread::yield();
    // EXPECT and not ASSERT: an ASSERT would return from the test with the thread still joinable,
    // and destroying it then ends the whole program.
    for (int round = 0; round < 5; ++round)
        EXPECT_EQ(Bytes(m_Hal->GetDownstreamEdid()), display) << round;
    // The flag must fall before the join, as the thread loops until it does, and the join must
    // come before the locals it refers to go away.
    reading = false;
    packing.join();
    EXPECT_TRUE(m_Chip.IsYuv444Packed());
}

// The firmware update of "/srv/lontium/" through the chip's own flash procedure; the model has no
// flash, so a programming it is given reads back wrong.
class Lt9611uxcFirmwareTest : public Lt9611uxcControlHalTest
{
protected:
    Lt9611uxcFirmwareTest()
    {
        for (const char* folder : {"/tmp", "/srv/lontium"})
            std::filesystem::create_directories(QW::Path::Resolve(folder));
    }
    // Writes an Intel HEX file whose data is size bytes of 0x5A. With such uniform data the
    // version can come only from the file's name, and programmed bytes are easy to count in the
    // trace.
    static void PutHex(const std::string& name, size_t size)
    {
        std::ofstream(QW::Path::Resolve(std::string(Hal::LONTIUM_FOLDER) + name), std::ios::binary)
            << TestSupport::IntelHex(Edid_t(size, 0x5A));
    }
    // Runs the call on the manual clock, letting its waits pass, and returns what it printed. The
    // update reports its course there, so the tests compare this text.
    template <class Call>
    std::string Printed(Call&& call)
    {
        QW::Clock::CManualScope clock;
        testing::internal::CaptureStdout();
        RunPassingWaits(std::forward<Call>(call));
        return testing::internal::GetCapturedStdout();
    }
    // Counts the writes to register 5A of page 80, which the block erase uses; zero means that the
    // flash was left alone. rfind with position 0 matches only at the start of the string.
    size_t FlashCommands() const
    {
        size_t count = 0;
        for (const std::string& access : Accesses())
            count += access.rfind("W 80.5A=", 0) == 0 ? 1 : 0;
        return count;
    }
    // symlink_status looks at the entry itself, so a link left behind would count as existing even
    // if its target is gone.
    static bool TempImageExists()
    {
        std::error_code ec;
        return std::filesystem::symlink_status(QW::Path::Resolve(Hal::TEMP_IMAGE), ec).type() !=
               std::filesystem::file_type::not_found;
    }
};

// The V1.0.0 in the file's name equals the version the chip reports, so the update stops before
// the flash and removes its temporary image.
TEST_F(Lt9611uxcFirmwareTest, TheRunningVersionIsNotProgrammedAgain)
{
    PutHex("LT9611UXC_DSI_V1.0.0_20240101.hex", 64);
    const std::string printed = Printed([this] { m_Hal->UpdateFirmware(); });
    EXPECT_NE(printed.find("LT9611UX_Version:133: fw version=0x00-0x10\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("LT9611UX firmware current version=1.0.0, it is the latest already!\n"),
              std::string::npos);
    EXPECT_EQ(FlashCommands(), 0u);
    EXPECT_FALSE(TempImageExists());
}

TEST_F(Lt9611uxcFirmwareTest, AnImageTooLargeForTheChipIsRefusedBeforeTheErase)
{
    // One byte over the region of 24576. The check has to come before the erase, or the chip would
    // lose its firmware to an image that cannot be written.
    PutHex("LT9611UXC_DSI_V1.0.1_big.hex", LT9611UXC_MAX_IMAGE + 1);
    const std::string printed = Printed([this] { m_Hal->UpdateFirmware(); });
    EXPECT_NE(printed.find("try to update the new firmware!\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Error: an image of 24577 bytes does not fit its region of 24576 bytes!\n"),
              std::string::npos);
    EXPECT_EQ(FlashCommands(), 0u) << "nothing erased";
    EXPECT_FALSE(TempImageExists());
}

// A page holds 32 bytes, so 40 bytes take two pages and the second is filled up with 64 - 40 = 24
// bytes of FF. The temporary image goes away after a failed verification too.
TEST_F(Lt9611uxcFirmwareTest, AnotherVersionIsErasedProgrammedPageByPageAndVerified)
{
    PutHex("LT9611UXC_DSI_V2.1.3_x.hex", 40);
    const std::string printed = Printed([this] { m_Hal->UpdateFirmware(); });
    EXPECT_NE(printed.find("\r\nLT9611UXC Chip ID:17, 4, 93\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("page = 2\nfilesize = 40\n"), std::string::npos);
    EXPECT_NE(printed.find("\nFirmware Upgrade Fail!"), std::string::npos) << "the model keeps no flash";
    const std::vector<std::string> accesses = Accesses();
    EXPECT_EQ(std::count(accesses.begin(), accesses.end(), "W 80.5A=01"), 1) << "one block erase";
    EXPECT_EQ(std::count(accesses.begin(), accesses.end(), "W 80.59=5A"), 40);
    EXPECT_EQ(std::count(accesses.begin(), accesses.end(), "W 80.59=FF"), 24) << "the last page padded";
    EXPECT_EQ(std::count(accesses.begin(), accesses.end(), "W 81.08=BF"), 4) << "a write enable a page, two reads";
    EXPECT_FALSE(TempImageExists());
}

// 768 pages of 32 bytes are 24576, and one byte more rounds up to page 769. The null data pointer
// shows that the size is checked before the data is touched, and nothing reaches the bus.
TEST_F(Lt9611uxcFirmwareTest, ThePageProceduresRefuseMoreThan768Pages)
{
    const std::string printed = Printed(
        [this]
        {
            LT9611UX_WriteData(nullptr, LT9611UXC_MAX_IMAGE + 1);
            EXPECT_FALSE(LT9611UX_IsUpgradeSuccess(LT9611UXC_MAX_IMAGE + 1));
        });
    EXPECT_EQ(printed, "page = 769\nfilesize = 24577\n\nFile size is out of range!\nRead size is out of range!");
    EXPECT_TRUE(Accesses().empty());
}

// The constructor holds the line low for 100 ms and waits another 100 ms after raising it. Disable
// lowers it at 200 without waiting, and Enable repeats the whole pulse, which is why 200 reset=0
// stands twice. The last wait ends at 400.
TEST(Lt9611uxcControlHalReset, TheConstructorPulsesTheResetLineAndDisableHoldsIt)
{
    GpioTest::CGpioRoot root;
    ChipTest::CTracedBus bus(0);
    I2cCommunicator i2c("/dev/i2c-0");
    GpioController gpio;
    std::unique_ptr<Hal> hal;
    GpioTest::CTimeline timeline(root);
    timeline.TracePin("reset", kResetGpio);
    timeline.Run(
        [&]
        {
            hal = std::make_unique<Hal>(i2c, gpio);
            hal->Disable();
            hal->Enable();
        });
    EXPECT_EQ(timeline.Events(),
              (std::vector<std::string>{"0 reset=0", "100 reset=1", "200 reset=0", "200 reset=0", "300 reset=1"}));
    EXPECT_EQ(timeline.ElapsedMs(), 400u);
    EXPECT_TRUE(bus.Accesses(Hal::LT9611UXC_I2C_ADDR, Hal::HOME_PAGE).empty()) << "no chip id check, no update";
}

// edid-decode, the real reader of EDIDs, finds both blocks of the placeholder sound, and reads the
// display's EDID as the transmitter handed it on.
TEST(Lt9611uxcEdidPeer, EdidDecodeReadsThePlaceholderAndTheDisplaysEdid)
{
    TestSupport::CTempFolder scratch;
    ASSERT_FALSE(scratch.Path().empty());
    // Writes the EDID to a scratch file, the same one for each call, and runs edid-decode on it.
    // The stream is closed before the command starts, so the tool sees the whole file.
    const auto decode = [&](const Edid_t& edid)
    {
        const std::filesystem::path file = scratch.Path() / "edid.bin";
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(edid.data()), std::streamsize(edid.size()));
        return TestSupport::RunCommand({"edid-decode", file.string()}, scratch.Path());
    };
    const TestSupport::CommandResult placeholder =
        decode(Edid_t(Hal::PLACEHOLDER_EDID.begin(), Hal::PLACEHOLDER_EDID.end()));
    EXPECT_EQ(placeholder.status, 0) << placeholder.err;
    EXPECT_NE(placeholder.out.find("Manufacturer: XXX\n"), std::string::npos) << placeholder.out;
    EXPECT_NE(placeholder.out.find("Display Product Name: 'AAA'\n"), std::string::npos);
    EXPECT_NE(placeholder.out.find("Block 1, CTA-861 Extension Block:"), std::string::npos);
    // The last bytes of the two blocks. edid-decode adds the words "should be" when a checksum is
    // wrong, hence the search for them below.
    EXPECT_NE(placeholder.out.find("Checksum: 0x7a\n"), std::string::npos);
    EXPECT_NE(placeholder.out.find("Checksum: 0xea\n"), std::string::npos);
    EXPECT_EQ(placeholder.out.find("should be"), std::string::npos) << "a checksum error";

    GpioTest::CGpioRoot root;
    ChipTest::CTracedBus bus(0);
    bus.Attach(Hal::LT9611UXC_I2C_ADDR, std::make_unique<CLt9611uxcChip>(kDisplayEdid));
    std::filesystem::create_directories(QW::Path::Resolve("/var/lib/korvalen-sim/i2c"));
    const Edid_t display = DisplayEdid();
    std::ofstream(QW::Path::Resolve(kDisplayEdid), std::ios::binary)
        .write(reinterpret_cast<const char*>(display.data()), std::streamsize(display.size()));
    I2cCommunicator i2c("/dev/i2c-0");
    GpioController gpio;
    std::unique_ptr<Hal> hal;
    {
        QW::Clock::CManualScope clock;
        RunPassingWaits([&] { hal = std::make_unique<Hal>(i2c, gpio); });
    }
    const QW::CSlice<uint8_t> read = hal->GetDownstreamEdid();
    const TestSupport::CommandResult decoded = decode(Edid_t(read.begin(), read.end()));
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    // The tool reads the letters back from 0x2EDA, which confirms the packing in DisplayEdid
    // independently of the HAL.
    EXPECT_NE(decoded.out.find("Manufacturer: KVZ\n"), std::string::npos) << decoded.out;
    EXPECT_NE(decoded.out.find("Display Product Name: 'DSP'\n"), std::string::npos);
    EXPECT_EQ(decoded.out.find("should be"), std::string::npos) << "a checksum error";
}
}  // namespace
