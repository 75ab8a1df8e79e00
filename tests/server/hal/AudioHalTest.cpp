// The audio HALs: the analog port's direction switch on a traced GPIO tree, the registers on a
// recording store, and the Dante sample area mapped from a board's sparse "/dev/mem".

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../LogCapture.h"
#include "AnalogAudioHal.h"
#include "DanteAudioHal.h"
#include "GpioTestSupport.h"
#include "RecordingMemAdapter.h"
#include "TimelineSupport.h"

namespace
{
using Write_t = RecordingMemAdapter::Write_t;

// MIO 10, MIO 25 and EMIO 5 as sysfs numbers.
constexpr unsigned kDirectionGpio = 344;
constexpr unsigned kCodecResetGpio = 359;
// The MIO numbers start at 334 (334 + 10 = 344, 334 + 25 = 359) and the EMIO numbers 78 further
// on, so EMIO 5 is 334 + 78 + 5 = 417.
constexpr unsigned kMuteGpio = 417;

// Pin changes and register writes land in one timeline, so a test can check their order against
// each other as well as their times. The members build on one another from the top down: the
// timeline needs the root, and the HAL needs the memory and the GPIO controller.
class AnalogAudioHalTest : public ::testing::Test
{
protected:
    AnalogAudioHalTest()
    {
        // The names given here are the ones that appear in the event strings, as in "50
        // direction=1".
        m_Timeline.TracePin("mute", kMuteGpio);
        m_Timeline.TracePin("direction", kDirectionGpio);
        m_Timeline.TracePin("reset", kCodecResetGpio);
        m_Timeline.TraceWindow(m_Mem);
    }

    GpioTest::CGpioRoot m_Root;
    GpioTest::CTimeline m_Timeline{m_Root};
    RecordingMemAdapter m_Mem;
    GpioController m_Gpio;
    AnalogAudioHal m_Hal{m_Mem, m_Gpio};
};

TEST_F(AnalogAudioHalTest, TheDirectionSwitchesMutedThenResetsTheCodecAndSetsTheOutputSwitch)
{
    m_Timeline.Run([this] { m_Hal.SetDirectionAsInput(); });
    // The direction changes in the middle of a 100 ms mute, 50 ms after it starts. The codec reset
    // is then driven 0, 1, 0 with 100 ms before the rise, and the output switch is written last.
    EXPECT_EQ(m_Timeline.Events(),
              (std::vector<std::string>{"0 mute=1", "50 direction=1", "100 mute=0", "100 reset=0", "200 reset=1",
                                        "200 reset=0", "200 [0x90644]=0x8"}));
    EXPECT_EQ(m_Timeline.ElapsedMs(), 200u);
}

TEST_F(AnalogAudioHalTest, AnOutputIsSwitchedOnOnlyForOne)
{
    m_Timeline.Run(
        [this]
        {
            m_Hal.SetDirectionAsOutput(ENABLE_ON);
            m_Hal.SetDirectionAsOutput(ENABLE_OFF);
            // Zero is neither ENABLE_ON nor ENABLE_OFF, so it checks that the switch tests for
            // ENABLE_ON and does not take every other value as on.
            m_Hal.SetDirectionAsOutput(static_cast<Enable_e>(0));
        });
    std::vector<std::string> directions;
    for (const std::string& event : m_Timeline.Events())
    {
        if (event.find("direction") != std::string::npos)
            directions.push_back(event);
    }
    // Each call takes 200 ms and moves the pin 50 ms in, hence 50, 250 and 450. The pin goes to 0
    // whatever the enable argument is; only the register value differs.
    EXPECT_EQ(directions, (std::vector<std::string>{"50 direction=0", "250 direction=0", "450 direction=0"}));
    EXPECT_EQ(m_Mem.WritesTo(AnalogAudioHal::REG_OUTPUT_CONTROL), (std::vector<uint32_t>{9, 8, 8}));
}

TEST_F(AnalogAudioHalTest, StatusSourceVolumeAndSwitchRegisters)
{
    EXPECT_EQ(m_Hal.GetInputStatus(), ENABLE_OFF);
    m_Mem.SetWord(AnalogAudioHal::REG_INPUT_STATUS, 0x10);
    EXPECT_EQ(m_Hal.GetInputStatus(), ENABLE_ON);
    EXPECT_EQ(m_Hal.GetOutputStatus(), ENABLE_OFF);
    m_Mem.SetWord(AnalogAudioHal::REG_OUTPUT_STATUS, 1);
    EXPECT_EQ(m_Hal.GetOutputStatus(), ENABLE_ON);

    // Drops what was recorded so far, so that the list below holds just the writes of the seven
    // calls that follow.
    m_Mem.ClearRecord();
    m_Hal.SetAudioSource(INPUT_AUDIO_SOURCE_IP, AUDIO_CODEC_TYPE_COMPRESSED);
    m_Hal.SetAudioSource(INPUT_AUDIO_SOURCE_DANTE, AUDIO_CODEC_TYPE_PCM);
    m_Hal.SetOutputVolume(200);
    m_Hal.OpenAudioOutput();
    m_Hal.CloseAudioOutput();
    m_Hal.SetOutputChipRegisters(ENABLE_ON);
    m_Hal.SetOutputChipRegisters(static_cast<Enable_e>(7));
    // The first two values carry both source and codec type: compressed IP gives 5, Dante PCM
    // gives 2. The switch register holds 9 for on and 8 for off, and the out-of-range enable 7
    // counts as off.
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{0x90648, 5},
                                                     {0x90648, 2},
                                                     {0x90650, 200},
                                                     {0x90644, 9},
                                                     {0x90644, 8},
                                                     {0x90644, 9},
                                                     {0x90644, 8}}));
}

// A board whose "/dev/mem" is a sparse file reaching past the Dante sample area.
class DanteAudioHalTest : public ::testing::Test
{
protected:
    static constexpr uint64_t kAreaEnd = DanteAudioHal::SAMPLE_AREA_PHYSICAL + DanteAudioHal::SAMPLE_AREA_SIZE;

    // Runs as the initialiser of m_MemMade, where an ASSERT cannot end the test, so it reports
    // failure by its result and the tests that need the area assert on that.
    static bool MakeMem()
    {
        ::mkdir(QW::Path::Resolve("/dev").c_str(), 0755);
        const int fd = ::open(QW::Path::Resolve("/dev/mem").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        // ftruncate sets the length without storing data, so a file of nearly 3 GB costs almost no
        // disk space and reads as zeros until written.
        const bool sized = fd >= 0 && ::ftruncate(fd, off_t(kAreaEnd + 4096)) == 0;
        ::close(fd);
        return sized;
    }

    // The words of the file from a byte offset of the area, read past the mapping.
    std::vector<int32_t> FileWords(uint32_t byteOffset, size_t count)
    {
        std::vector<int32_t> words(count);
        const int fd = ::open(m_Root("/dev/mem").c_str(), O_RDONLY | O_CLOEXEC);
        // The words start at zero, as an untouched area does, so a failed or short read shows in
        // the byte count and not in the contents.
        EXPECT_EQ(::pread(fd, words.data(), count * 4, off_t(DanteAudioHal::SAMPLE_AREA_PHYSICAL + byteOffset)),
                  ssize_t(count * 4));
        ::close(fd);
        return words;
    }

    // The vector is destroyed on return, so the slice must hold its own copy of the samples.
    static QW::CSlice<int32_t> Samples(std::vector<int32_t> values)
    {
        return QW::CSlice<int32_t>::Copy(values.data(), values.size());
    }

    // Must come before m_MemMade: members are initialised in this order, and MakeMem resolves
    // "/dev/mem" through the root that this one puts in place.
    QW::Path::CScopedRoot m_Root;
    bool m_MemMade = MakeMem();
    LogCapture m_Log{"korvalen.DanteAudioHal"};
    RecordingMemAdapter m_Mem;
};

TEST_F(DanteAudioHalTest, SamplesGoIntoTheAreaAtTheirOffsetAndComeBack)
{
    ASSERT_TRUE(m_MemMade);
    DanteAudioHal hal(m_Mem);
    ASSERT_TRUE(hal.IsMapped());
    hal.WriteAudioInputData(8, Samples({1, -2, 0x7FFFFFFF}));
    // Offsets are in bytes, so 8 is word 2. Reading from byte 4 takes in one word on either side
    // of the three samples, and both must still be zero.
    EXPECT_EQ(FileWords(4, 5), (std::vector<int32_t>{0, 1, -2, 0x7FFFFFFF, 0}));
    QW::CSlice<int32_t> read(2);
    hal.ReadAudioData(12, read);
    EXPECT_EQ(std::vector<int32_t>(read.begin(), read.end()), (std::vector<int32_t>{-2, 0x7FFFFFFF}));

    // The last words of the area are reachable.
    hal.WriteAudioInputData(DanteAudioHal::SAMPLE_AREA_SIZE - 8, Samples({5, 6}));
    // The two samples fill 0x3FFF8 to 0x3FFFF, ending exactly at the area's size of 0x40000, which
    // the bounds check has to accept.
    EXPECT_EQ(FileWords(DanteAudioHal::SAMPLE_AREA_SIZE - 8, 2), (std::vector<int32_t>{5, 6}));
    EXPECT_TRUE(m_Log.Lines().empty());
}

TEST_F(DanteAudioHalTest, AnUnalignedOffsetOrAnAccessPastTheAreaTouchesNothing)
{
    ASSERT_TRUE(m_MemMade);
    DanteAudioHal hal(m_Mem);
    hal.WriteAudioInputData(2, Samples({1, 2}));
    EXPECT_EQ(FileWords(0, 2), (std::vector<int32_t>{0, 0}));
    // One sample past the end, and counts that would wrap round.
    hal.WriteAudioInputData(DanteAudioHal::SAMPLE_AREA_SIZE - 4, Samples({7, 8}));
    // The offset is 4-aligned, but adding the 4 bytes of the sample gives 0 in 32 bits, so an end
    // computed in that width would seem to lie inside the area.
    hal.WriteAudioInputData(0xFFFFFFFC, Samples({9}));
    // The 7 would have fitted in the last word; that it is absent shows a refused call writes
    // nothing, not even the part in range.
    EXPECT_EQ(FileWords(DanteAudioHal::SAMPLE_AREA_SIZE - 4, 1), (std::vector<int32_t>{0}));
    // Filled with -1 because the area holds zeros, so a read that did take place would show.
    QW::CSlice<int32_t> read = Samples({-1, -1});
    hal.ReadAudioData(DanteAudioHal::SAMPLE_AREA_SIZE - 4, read);
    hal.ReadAudioData(6, read);
    EXPECT_EQ(std::vector<int32_t>(read.begin(), read.end()), (std::vector<int32_t>{-1, -1}));
    // The first refusal is logged, the others are not (the bridge threads call many times a second).
    EXPECT_EQ(m_Log.Lines(), std::vector<std::string>{"ERROR WriteAudioInputData(): 2 samples at offset 0x2 refused "
                                                      "(area of 0x40000 bytes, 4-aligned offsets only)"});
}

// Uses no fixture, as the fixture would create "/dev/mem"; under this empty root the mapping fails
// and the HAL still has to be usable.
TEST(DanteAudioHalUnmapped, WithoutTheDeviceEverySampleAccessDoesNothing)
{
    QW::Path::CScopedRoot root;
    LogCapture log("korvalen.DanteAudioHal");
    RecordingMemAdapter mem;
    DanteAudioHal hal(mem);
    EXPECT_FALSE(hal.IsMapped());
    EXPECT_EQ(log.Lines(),
              std::vector<std::string>{"ERROR DanteAudioHal(): cannot map 0x40000 bytes at physical 0xb0000000"});
    int32_t value = 3;
    hal.WriteAudioInputData(0, QW::CSlice<int32_t>(&value, 1));
    QW::CSlice<int32_t> read(&value, 1);
    hal.ReadAudioData(0, read);
    EXPECT_EQ(value, 3);
    hal.SetOutputVolume(9);
    EXPECT_EQ(mem.WritesTo(DanteAudioHal::REG_OUTPUT_VOLUME), std::vector<uint32_t>{9}) << "registers still work";
}

TEST_F(DanteAudioHalTest, MetadataAndMasterClockAreLoadedByTheirStrobes)
{
    DanteAudioHal hal(m_Mem);
    m_Mem.ClearRecord();
    // The second register packs two 16-bit halves: 0x1234 goes on top and the low half of 0xABCDEF
    // below it, giving 0x1234CDEF, with 0xAB dropped.
    hal.WriteAudioInputMetadata(7, 0x1234, 0xABCDEF);
    hal.SetAudioInputMclk(48000);
    hal.SetAudioInputReferenceTimestamp(0x55AA);
    hal.SetAudioSource(INPUT_AUDIO_SOURCE_ANALOG, AUDIO_CODEC_TYPE_PCM);
    hal.SetAudioSource(INPUT_AUDIO_SOURCE_TONE, AUDIO_CODEC_TYPE_PCM);
    hal.SetOutputVolume(255);
    // The data registers are written before their strobe goes 0, 1, 0. The master clock is 512
    // times the sample rate: 48000 * 512 = 24576000. The reference timestamp, source and volume
    // take effect without a strobe.
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{0x90754, 7},
                                                     {0x90758, 0x1234CDEF},
                                                     {0x90750, 0},
                                                     {0x90750, 1},
                                                     {0x90750, 0},
                                                     {0x90770, 24576000},
                                                     {0x90774, 148500000},
                                                     {0x90778, 0},
                                                     {0x90778, 1},
                                                     {0x90778, 0},
                                                     {0x9075c, 0x55AA},
                                                     {0x907a0, 3},
                                                     {0x907a0, 6},
                                                     {0x907a8, 255}}));
    m_Mem.SetWord(DanteAudioHal::REG_EPOCH_TIMESTAMP, 123456789);
    EXPECT_EQ(hal.GetEpochNsTimestamp(), 123456789u);
}
}  // namespace
