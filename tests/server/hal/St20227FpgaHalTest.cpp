/*
 * Tests that St20227FpgaHal sends each entry to the FPGA as one run of five register writes:
 * channel, low word, high word, strobe up, strobe down. SetAvDataCache packs its arguments into
 * the high word and then uses the same run as SetCpuAdifRegister. The recording store keeps the
 * order of the writes, so whole runs can be compared, also when two threads write at once.
 */
#include "RecordingMemAdapter.h"
#include "St20227FpgaHal.h"

#include "../LogCapture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;

class St20227FpgaHalTest : public ::testing::Test
{
protected:
    RecordingMemAdapter m_Mem;
    St20227FpgaHal m_Hal{m_Mem};
};

TEST_F(St20227FpgaHalTest, MailboxEntryIsChannelDataLowDataHighThenStrobe)
{
    // The high word is passed before the low one but written after it.
    EXPECT_EQ(m_Hal.SetCpuAdifRegister(3, 0x217fff, 0x70000000), 1U);
    EXPECT_EQ(m_Mem.Writes(),
              (std::vector<Write_t>{
                  {0x92024, 3}, {0x92028, 0x70000000}, {0x9202c, 0x217fff}, {0x92020, 1}, {0x92020, 0}}));
}

TEST_F(St20227FpgaHalTest, CacheEntryUpperWord)
{
    struct Case_t
    {
        const char* name;
        bool enable, byPass;
        uint32_t dataL, depth, kind, dataH;
    };
    // Depth fills bits 19:0, enable is bit 21 and bypass bit 22, and kind 1 sets bit 16. Redundant
    // video is thus 0x200000 + 0x10000 + 0x7fff = 0x217fff.
    const Case_t cases[] = {
        {"enabled and bypassed, kind 1", true, true, 0, 0, 1, 0x610000},
        {"redundant video", true, false, 0x70000000, 0x7fff, 1, 0x217fff},
        {"redundant audio", true, false, 0x5f000000, 1023, 0, 0x2003ff},
        {"disabled", false, false, 0, 0, 0, 0},
        {"depth beyond 20 bits is cut", false, true, 0, 0x1fffff, 0, 0x4fffff},
    };
    for (const Case_t& c : cases)
    {
        m_Mem.ClearRecord();
        EXPECT_EQ(m_Hal.SetAvDataCache(6, c.enable, c.byPass, c.dataL, c.depth, c.kind), 1U) << c.name;
        EXPECT_EQ(m_Mem.Writes(),
                  (std::vector<Write_t>{
                      {0x92024, 6}, {0x92028, c.dataL}, {0x9202c, c.dataH}, {0x92020, 1}, {0x92020, 0}}))
            << c.name;
    }
}

TEST_F(St20227FpgaHalTest, CacheEntryIsLogged)
{
    LogCapture log("korvalen.st20227fpgahal");
    m_Hal.SetAvDataCache(0, true, true, 0, 0, 1);
    EXPECT_EQ(
        log.Lines(),
        (std::vector<std::string>{"INFO SetAvDataCache() channel 0, byPass 1 dataH 0x610000 dataL 0x0"}));
}

TEST_F(St20227FpgaHalTest, EntriesFromTwoThreadsStayWhole)
{
    constexpr uint32_t kEntries = 3000;
    auto hammer = [this](uint32_t channel)
    {
        for (uint32_t i = 0; i < kEntries; ++i)
        {
            // The low word is the inverse of the high one, so halves of different entries cannot
            // match: channel 2, entry 5 is 0x02000005 with 0xFDFFFFFA.
            m_Hal.SetCpuAdifRegister(channel, channel << 24 | i, ~(channel << 24 | i));
        }
    };
    std::thread first(hammer, 1);
    std::thread second(hammer, 2);
    first.join();
    second.join();

    const std::vector<Write_t> writes = m_Mem.Writes();
    ASSERT_EQ(writes.size(), 2 * kEntries * 5);
    uint32_t next[3] = {0, 0, 0};
    for (size_t at = 0; at < writes.size(); at += 5)
    {
        const uint32_t channel = writes[at].value;
        // Checked before the channel is used as an index into next.
        ASSERT_TRUE(channel == 1 || channel == 2) << "entry at " << at;
        // The threads' entries may mix in any order, but each thread's own stay in sequence, so a
        // counter per channel predicts the data.
        const uint32_t data = channel << 24 | next[channel]++;
        ASSERT_EQ((std::vector<Write_t>(writes.begin() + at, writes.begin() + at + 5)),
                  (std::vector<Write_t>{
                      {0x92024, channel}, {0x92028, ~data}, {0x9202c, data}, {0x92020, 1}, {0x92020, 0}}))
            << "entry at " << at;
    }
    EXPECT_EQ(next[1], kEntries);
    EXPECT_EQ(next[2], kEntries);
}
}  // namespace
