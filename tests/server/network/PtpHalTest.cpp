/*
 * Runs PtpHal against a recording register store and compares the recorded accesses, in order,
 * with what the calls should cause. An entry reads {is write, address, value}. Calls without a
 * place for the result must return -1 and leave no access behind.
 */
#include "PtpHal.h"
#include "RecordingMemAdapter.h"

#include <gtest/gtest.h>

namespace
{
using Access = RecordingMemAdapter::Access_t;

TEST(PtpHalTest, SingleAccessesAtTheGivenOffsets)
{
    RecordingMemAdapter mem;
    PtpHal hal(mem);
    mem.SetWord(0x90a04, 0xCAFE);
    uint32_t value = 0;
    EXPECT_EQ(hal.Read(0x90a04, &value), 0);
    EXPECT_EQ(value, 0xCAFEU);
    EXPECT_EQ(hal.Write(0x90408, 7), 0);
    EXPECT_EQ(mem.Accesses(), (std::vector<Access>{{false, 0x90a04, 0xCAFE}, {true, 0x90408, 7}}));
    EXPECT_EQ(hal.Read(0x90a04, nullptr), -1);
    EXPECT_EQ(mem.Accesses().size(), 2U) << "nothing read without a place for the value";
}

TEST(PtpHalTest, ReadBlockReadsTheListedAddressesInOrder)
{
    RecordingMemAdapter mem;
    PtpHal hal(mem);
    mem.SetWord(0, 10);
    mem.SetWord(1, 11);
    mem.SetWord(2, 12);
    uint32_t addresses[3] = {0, 1, 2};
    uint32_t values[3] = {};
    EXPECT_EQ(hal.ReadBlock(3, addresses, values), 0);
    EXPECT_EQ(mem.Accesses(), (std::vector<Access>{{false, 0, 10}, {false, 1, 11}, {false, 2, 12}}));
    EXPECT_EQ(std::vector<uint32_t>(values, values + 3), (std::vector<uint32_t>{10, 11, 12}));

    // Clearing the three reads above lets an empty record prove that neither call below touched
    // the store; a count of zero succeeds even with null arrays.
    mem.ClearRecord();
    EXPECT_EQ(hal.ReadBlock(0, nullptr, nullptr), 0);
    EXPECT_TRUE(mem.Accesses().empty());
    EXPECT_EQ(hal.ReadBlock(2, addresses, nullptr), -1);
    EXPECT_TRUE(mem.Accesses().empty());
}
}  // namespace
