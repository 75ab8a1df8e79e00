// The compressed-audio ring writer on a private root's "/dev/mem" and the recording window: the
// slots it fills, the write offset it advances, the ADTS header of raw AAC, the capture records it
// joins to each unit, and its debug dump.

#include "AudioFragmentOutput.h"

#include "../LogCapture.h"
#include "AudioEncodeTestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace
{
using AudioEncodeTest::CBoardMemory;
using AudioEncodeTest::CWindow;
namespace Ring = CompressedAudioRing;

// Builds a unit whose bytes follow i * 7 + 1 modulo 256, so a shifted or reordered payload shows
// up in a comparison. The codec comes in as a plain number and is cast, which lets a table of
// cases list it. Here 4 leads to an added ADTS header, 2 passes as it is and 12 yields a block
// without payload.
Vzm::AudioAccessUnit Unit(uint32_t codec, size_t size, uint64_t pts, uint32_t rate = 48000)
{
    QW::CSlice<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + 1);
    Vzm::AudioCodecInfo_t info;
    info.codec = Vzm::AudioCodecInfo_t::Codec_e(codec);
    info.sampleRate = rate;
    return Vzm::AudioAccessUnit(Vzm::AccessUnit(bytes, Vzm::Pcr(pts)), info);
}

class AudioFragmentOutputTest : public ::testing::Test
{
protected:
    // Every test starts with the whole ring at 0xEE, the filler Written() relies on to tell fresh
    // bytes from untouched ones.
    AudioFragmentOutputTest()
    {
        EXPECT_TRUE(m_Memory.IsReady());
        m_Memory.FillRing(0xEE);
    }

    // The slot k as the FPGA would read it.
    std::vector<uint8_t> Slot(uint32_t k) const { return m_Memory.Ring(k * Ring::BLOCK_SIZE, Ring::BLOCK_SIZE); }
    // How many bytes of slot k the last block wrote: those before the untouched 0xEE tail.
    size_t Written(uint32_t k) const
    {
        // Scans back from the slot's end, so a block must not itself end in 0xEE. Byte 107 of a
        // Unit() is 0xEE (107 * 7 + 1 = 750, less 512 is 238): a headerless unit of 108 bytes
        // would count one byte short. A slot never written gives 0.
        const std::vector<uint8_t> slot = Slot(k);
        size_t length = slot.size();
        while (length > 0 && slot[length - 1] == 0xEE)
            --length;
        return length;
    }
    uint8_t Counter(uint32_t k) const { return Slot(k)[Ring::TX_COUNTER]; }

    // Members are destroyed in reverse order, so the writer goes first, while the ring, the
    // register window and the private root still exist.
    QW::Path::CScopedRoot m_Root;
    CBoardMemory m_Memory;
    CWindow m_Window;
    AudioFragmentOutput m_Output;
};

TEST_F(AudioFragmentOutputTest, StartResetsTheWritingSideInItsOrder)
{
    // The order matters as much as the values: 0x99050 is cleared first and set to 1 only after
    // the rest is in place. 0x200000 is the ring's size in bytes, 4096 slots of 512.
    m_Output.Start();
    EXPECT_EQ(m_Window.store.Writes(), (std::vector<RecordingMemAdapter::Write_t>{
                                           {0x99050, 0}, {0x99044, 8}, {0x99040, 0x79D00000}, {0x9904C, 512},
                                           {0x99054, 0x200000}, {0x99058, 0}, {0x99050, 1}}));
}

TEST_F(AudioFragmentOutputTest, ARawAacUnitGetsItsAdtsHeaderAndIsCutIntoThreeSlots)
{
    m_Output.Start();
    // The unit below has pts 0 and looks for the record one block later, at 90000, so this is the
    // one joined to it.
    m_Output.ReceiveTimestamp(90000, 0x11223344, 0x55667788, 0x99AABBCC);
    // Drops the writes of Start, whose reset of 0x99058 would otherwise head the list of offsets
    // checked below.
    m_Window.store.ClearRecord();
    // 1017 bytes and the 7 of the ADTS header make 1024, cut into 496 + 496 + 32. With 16 bytes of
    // block header each, the slots hold 512, 512 and 48.
    const Vzm::AudioAccessUnit unit = Unit(4, 1017, 0);
    m_Output.ReceiveAccessUnit(unit);

    EXPECT_EQ(m_Window.store.WritesTo(0x99058), (std::vector<uint32_t>{512, 1024, 1536}));
    const uint8_t flags[] = {0x60, 0xA0, 0xE0};
    const size_t lengths[] = {512, 512, 48};
    std::vector<uint8_t> payload;
    for (uint32_t k = 0; k < 3; ++k)
    {
        const std::vector<uint8_t> slot = Slot(k);
        EXPECT_EQ(slot[0], flags[k]);
        EXPECT_EQ(slot[1], k);
        EXPECT_EQ(slot[3], 0);
        EXPECT_EQ(Written(k), lengths[k]);
        EXPECT_EQ(std::vector<uint8_t>(slot.begin() + 4, slot.begin() + 16),
                  (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC}));
        payload.insert(payload.end(), slot.begin() + 16, slot.begin() + long(lengths[k]));
    }
    // Only differences are compared, since the counter runs on through the process and its start
    // depends on the tests run before. The cast keeps the step at 1 across 255 to 0.
    EXPECT_EQ(uint8_t(Counter(1) - Counter(0)), 1);
    EXPECT_EQ(uint8_t(Counter(2) - Counter(1)), 1);
    ASSERT_EQ(payload.size(), 1024u);
    // The frame length in the header counts the header too: 1024 >> 3 gives 0x80 in the fifth
    // byte, and the low three bits are zero, leaving 0x1F in the sixth.
    EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + 7),
              (std::vector<uint8_t>{0xFF, 0xF1, 0x0C, 0x80, 0x80, 0x1F, 0xFC}));
    EXPECT_EQ(std::vector<uint8_t>(payload.begin() + 7, payload.end()),
              std::vector<uint8_t>(unit.GetData(), unit.GetData() + unit.GetSize()));
}

TEST_F(AudioFragmentOutputTest, PayloadsAreCutAtEvery496Bytes)
{
    struct Case_t
    {
        uint32_t codec;
        size_t size;
        std::vector<uint8_t> flags;
        std::vector<size_t> written;  // bytes of each slot
    };
    // A unit that fits one block has flag 0x20; longer ones run 0x60, 0xA0, 0xE0 for first, middle
    // and last. 497 leaves one byte for the last block (16 + 1 = 17). 992 fills two blocks exactly
    // and is still closed by a last block of header alone, while 496 needs no such block.
    const Case_t cases[] = {
        {2, 300, {0x20}, {316}},
        {2, 496, {0x20}, {512}},
        {2, 497, {0x60, 0xE0}, {512, 17}},
        {2, 992, {0x60, 0xA0, 0xE0}, {512, 512, 16}},
        {12, 300, {0x20}, {16}},
    };
    m_Output.Start();
    // Runs on across the cases, as the writer does: the five units take 8 slots, so the offset
    // ends at 4096.
    uint32_t slot = 0;
    for (const Case_t& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.codec) + "/" + std::to_string(c.size));
        const Vzm::AudioAccessUnit unit = Unit(c.codec, c.size, 0);
        m_Output.ReceiveAccessUnit(unit);
        for (size_t i = 0; i < c.flags.size(); ++i, ++slot)
        {
            EXPECT_EQ(Slot(slot)[0], c.flags[i]);
            EXPECT_EQ(Written(slot), c.written[i]);
        }
        if (c.codec == 2 && c.size == 300)
        {
            EXPECT_EQ(Slot(slot - 1)[16], unit.GetData()[0]) << "no ADTS header";
        }
    }
    EXPECT_EQ(m_Window.store.Word(0x99058), slot * 512);
}

TEST_F(AudioFragmentOutputTest, TheWriteOffsetStaysOnTheSlotsOfTheRingAndTheCounterWraps)
{
    m_Output.Start();
    // The last slot starts at 0x1FFE00; 512 more reaches the ring's size, and the offset returns
    // to 0.
    m_Window.store.SetWord(0x99058, 4095 * 512);
    m_Output.ReceiveAccessUnit(Unit(2, 10, 0));
    EXPECT_EQ(Written(4095), 26u);
    EXPECT_EQ(m_Window.store.Word(0x99058), 0u);

    // Whatever the register reads, a block lands on a slot boundary inside the ring.
    m_Window.store.SetWord(0x99058, 0x12345);
    m_Output.ReceiveAccessUnit(Unit(2, 10, 0));
    EXPECT_EQ(Written(0x12200 / 512), 26u);
    EXPECT_EQ(m_Window.store.Word(0x99058), 0x12400u);
    m_Window.store.SetWord(0x99058, 0xFFFFFFFF);
    m_Output.ReceiveAccessUnit(Unit(2, 10, 0));
    EXPECT_EQ(Written(4095), 26u);
    EXPECT_EQ(m_Window.store.Word(0x99058), 0u);

    // 300 blocks: the 8-bit counter rises by one each time, 255 followed by 0.
    m_Output.Start();
    uint8_t previous = 0;
    bool wrapped = false;
    // 300 blocks in a row are sure to include the step from 255 to 0, whatever value the counter
    // starts at. Start has put the offset back to 0, so block k lies in slot k.
    for (uint32_t k = 0; k < 300; ++k)
    {
        m_Output.ReceiveAccessUnit(Unit(2, 4, 0));
        if (k > 0)
        {
            EXPECT_EQ(uint8_t(Counter(k) - previous), 1) << k;
        }
        wrapped |= k > 0 && previous == 255 && Counter(k) == 0;
        previous = Counter(k);
    }
    EXPECT_TRUE(wrapped);
}

TEST_F(AudioFragmentOutputTest, TheFirstBlockAfterTheProcessStartsCarriesCounterOneAndTheZeroRecord)
{
    // In this style the child runs the test binary anew for this test alone. A plain fork would
    // inherit the counter and fallback record left by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A fresh process: the counter and the fallback record live as long as it.
    EXPECT_EXIT(
        {
            m_Output.Start();
            m_Output.ReceiveAccessUnit(Unit(2, 10, 0));
            const std::vector<uint8_t> slot = Slot(0);
            const bool zero = std::all_of(slot.begin() + 4, slot.begin() + 16, [](uint8_t b) { return b == 0; });
            std::exit(slot[2] == 1 && zero ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(AudioFragmentOutputTest, AUnitTakesTheRecordOneBlockAfterItsOwnPtsElseTheOldest)
{
    using Info = AudioFragmentOutput::TimestampInfo_t;
    m_Output.Start();
    for (uint32_t k = 0; k < 3; ++k)
        m_Output.ReceiveTimestamp(k * 90000, 10 + k, 20 + k, 30 + k);
    // A unit with pts 90000 is written with the record of 180000.
    m_Output.ReceiveAccessUnit(Unit(2, 10, 90000));
    const std::vector<uint8_t> slot = Slot(0);
    EXPECT_EQ(Ring::GetBigEndian32(slot.data() + 4), 12u);
    EXPECT_EQ(Ring::GetBigEndian32(slot.data() + 8), 22u);
    EXPECT_EQ(Ring::GetBigEndian32(slot.data() + 12), 32u);
    // The other two stay; a key no record has takes the oldest, which becomes the fallback.
    EXPECT_EQ(m_Output.GetTimestampInfo(590000), (Info{0, 10, 20, 30}));
    EXPECT_EQ(m_Output.GetTimestampInfo(90000), (Info{90000, 11, 21, 31}));
    EXPECT_EQ(m_Output.GetTimestampInfo(180000), (Info{0, 10, 20, 30})) << "empty: the fallback";

    // A unit without a time stamp has no key: it takes the oldest record.
    m_Output.ReceiveTimestamp(90000, 1, 2, 3);
    m_Output.ReceiveTimestamp(0, 4, 5, 6);
    m_Output.ReceiveAccessUnit(Vzm::AudioAccessUnit(Vzm::AccessUnit(QW::CSlice<uint8_t>(8), Vzm::Pcr()),
                                                    {Vzm::AudioCodecInfo_t::CODEC_AAC_ADTS, 48000}));
    EXPECT_EQ(Ring::GetBigEndian32(Slot(1).data() + 4), 1u);
    EXPECT_EQ(m_Output.GetTimestampInfo(90000), (Info{0, 4, 5, 6}));

    // The queue holds 300 records; Start forgets them.
    for (uint32_t k = 0; k < 301; ++k)
        m_Output.ReceiveTimestamp(k, k, k, k);
    // A full queue refuses the newcomer and keeps its oldest record; had record 0 been pushed out,
    // record 1 would come back here.
    EXPECT_EQ(m_Output.GetTimestampInfo(300), (Info{0, 0, 0, 0})) << "the 301st was dropped";
    EXPECT_EQ(m_Output.GetTimestampInfo(299), (Info{299, 299, 299, 299}));
    m_Output.Start();
    EXPECT_EQ(m_Output.GetTimestampInfo(1), (Info{0, 0, 0, 0})) << "the fallback, not record 1";
}

TEST_F(AudioFragmentOutputTest, AStoppedWriterDropsUnitsAndAStartBeginsAtTheFirstSlot)
{
    m_Output.Start();
    m_Output.ReceiveAccessUnit(Unit(2, 10, 0));
    const uint8_t counter = Counter(0);
    m_Output.ReceiveTimestamp(0, 1, 1, 1);
    m_Output.Stop();
    m_Window.store.ClearRecord();
    m_Output.ReceiveAccessUnit(Unit(2, 10, 0));
    EXPECT_TRUE(m_Window.store.Writes().empty());
    EXPECT_EQ(Written(1), 0u);

    m_Output.Start();
    EXPECT_EQ(m_Window.store.Word(0x99058), 0u);
    m_Output.ReceiveAccessUnit(Unit(2, 10, 0));
    // One step only, so the unit dropped while stopped used up no counter value.
    EXPECT_EQ(Counter(0), uint8_t(counter + 1)) << "the counter goes on";
    // With the queue empty this is the fallback, which outlives the fixture. It is zero in a new
    // process, and the record test above leaves it zero; a test placed before this one must not
    // leave another value there.
    EXPECT_EQ(Ring::GetBigEndian32(Slot(0).data() + 4), 0u) << "the queued record was forgotten";
}

TEST_F(AudioFragmentOutputTest, TheDumpGrowsByEachPayloadWhileItsMarkerExistsUpToItsCap)
{
    const std::string file = m_Root("/dev/shm/audio_record_output.aac");
    std::filesystem::create_directories(m_Root("/dev/shm"));
    m_Output.Start();
    m_Output.ReceiveAccessUnit(Unit(4, 100, 0));
    EXPECT_FALSE(std::filesystem::exists(file)) << "no marker";

    std::ofstream(m_Root("/dev/shm/audio_record_output")).put('\n');
    m_Output.ReceiveAccessUnit(Unit(4, 100, 0));
    m_Output.ReceiveAccessUnit(Unit(12, 100, 0));
    m_Output.ReceiveAccessUnit(Unit(4, 50, 0));
    // The dump holds payloads without block headers: 100 + 7 and 50 + 7. The unit of codec 12 has
    // no payload and adds nothing.
    ASSERT_EQ(std::filesystem::file_size(file), 107u + 57u);
    struct stat info = {};
    ::stat(file.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The cap is compared with the size before a write, so from 10 bytes below it a payload of 107
    // still goes in whole, and the next is refused.
    std::filesystem::resize_file(file, 0xA00000 - 10);
    m_Output.ReceiveAccessUnit(Unit(4, 100, 0));
    EXPECT_EQ(std::filesystem::file_size(file), 0xA00000u - 10 + 107);
    m_Output.ReceiveAccessUnit(Unit(4, 100, 0));
    EXPECT_EQ(std::filesystem::file_size(file), 0xA00000u - 10 + 107) << "past 10 MiB";

    // Other codecs dump under their own extension; a link is not followed.
    m_Output.ReceiveAccessUnit(Unit(2, 30, 0));
    EXPECT_EQ(std::filesystem::file_size(file), 0xA00000u - 10 + 107);
    // Removing the full dump makes room for the link. Its target holds one byte, far below the
    // cap, so the size limit can't be what keeps it from growing.
    std::filesystem::remove(file);
    std::ofstream(m_Root("/elsewhere")).put('x');
    std::filesystem::create_symlink(m_Root("/elsewhere"), file);
    m_Output.ReceiveAccessUnit(Unit(4, 100, 0));
    EXPECT_EQ(std::filesystem::file_size(m_Root("/elsewhere")), 1u);
}

// Uses no CBoardMemory, so there is no ring to map, but keeps the register window to show that the
// write offset is not advanced for a block that was never stored.
TEST(AudioFragmentOutputWithoutRing, WritesNothingAndSaysSoOnce)
{
    QW::Path::CScopedRoot root;
    CWindow window;
    LogCapture log("kvz.AudioFragmentOutput");
    AudioFragmentOutput output;
    output.Start();
    window.store.ClearRecord();
    output.ReceiveAccessUnit(Unit(2, 10, 0));
    output.ReceiveAccessUnit(Unit(2, 10, 0));
    EXPECT_TRUE(window.store.Writes().empty());
    size_t said = 0;
    for (const std::string& line : log.Lines())
        said += line.find("not mapped") != std::string::npos;
    EXPECT_EQ(said, 1u);
}
}  // namespace
