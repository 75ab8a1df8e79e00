#include "CFile.h"
#include "CMappedMem.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>

namespace
{
TEST(CMappedMemTest, MapsASparseFileAboveFourGiBAtAnUnalignedOffset)
{
    QW::Path::CScopedRoot root;
    QW::CFile file("/mem", 5, 1, false);
    ASSERT_TRUE(file.IsValid());
    const uint64_t offset = 0x87D000000ull + 0x123;  // above 4 GiB, not page aligned
    ASSERT_EQ(::ftruncate(file.GetFd(), static_cast<off_t>(offset + 0x10000)), 0);

    QW::CMappedMem mem(file, 256, offset);
    ASSERT_TRUE(mem.IsValid());
    ASSERT_NE(mem.GetPointer(), nullptr);
    EXPECT_EQ(mem.GetSize(), 256u);
    EXPECT_EQ(mem.GetPointer()[0], 0) << "a sparse file reads as zero";
    std::memcpy(mem.GetPointer(), "mark", 4);
    mem.GetPointer()[255] = 0x5a;

    char back[4] = {};
    ASSERT_EQ(::pread(file.GetFd(), back, 4, static_cast<off_t>(offset)), 4) << "shared: the file sees the write";
    EXPECT_EQ(std::memcmp(back, "mark", 4), 0);
    unsigned char last = 0;
    ASSERT_EQ(::pread(file.GetFd(), &last, 1, static_cast<off_t>(offset + 255)), 1);
    EXPECT_EQ(last, 0x5a);

    mem.Unmap();
    EXPECT_FALSE(mem.IsValid());
    EXPECT_EQ(mem.GetPointer(), nullptr);
    EXPECT_EQ(mem.GetSize(), 0u);
}

TEST(CMappedMemTest, RefusesWhatCannotBeMapped)
{
    QW::Path::CScopedRoot root;
    QW::CFile closed;
    QW::CMappedMem mem;
    EXPECT_FALSE(mem.MapFile(closed, 4096, 0));

    QW::CFile file("/mem", 5, 1, false);
    ASSERT_EQ(::ftruncate(file.GetFd(), 4096), 0);
    EXPECT_FALSE(mem.MapFile(file, 0, 0)) << "empty size";
    EXPECT_FALSE(mem.MapFile(file, 4096, 0xFFFFFFFFFFFFF000ull)) << "offset out of range";
    EXPECT_FALSE(mem.IsValid());

    QW::CFile readOnly("/mem", 0, 1, false);
    EXPECT_FALSE(mem.MapFile(readOnly, 4096, 0)) << "the mapping is read-write";

    ASSERT_TRUE(mem.MapFile(file, 4096, 0));
    EXPECT_TRUE(mem.MapFile(file, 100, 10)) << "mapping again replaces the old mapping";
    EXPECT_EQ(mem.GetSize(), 100u);
}
}  // namespace
