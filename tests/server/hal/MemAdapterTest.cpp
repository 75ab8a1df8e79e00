/*
 * Checks that a MemAdapter maps a range of physical memory and reaches it both by offset and by
 * physical address. The fixture puts a sparse file in place of the memory device, the tests write
 * through the mapping, and FileWord reads the same file directly, so a wrong base shows up as a
 * wrong position. The device must exist before an adapter is constructed, because that is when the
 * mapping is made.
 */
#include "FpgaMemAdapter.h"
#include "MemAdapter.h"

#include "Path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace
{
// A test board whose "/dev/mem" is a sparse file covering the FPGA window, as on a simulated board.
class MemAdapterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(m_Root("/dev").c_str(), 0755), 0);
        const int fd = ::open(m_Root("/dev/mem").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        // The file must reach to the end of the window, since touching a mapped page past the end
        // of a file raises SIGBUS. Unwritten parts read as zero.
        ASSERT_EQ(::ftruncate(fd, off_t(FpgaMemAdapter::WINDOW_BASE) + FpgaMemAdapter::WINDOW_SIZE), 0);
        ::close(fd);
    }

    // The word of the file at a physical address, read past the mapping.
    uint32_t FileWord(uint64_t physical)
    {
        uint32_t word = 0;
        const int fd = ::open(m_Root("/dev/mem").c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::pread(fd, &word, sizeof word, off_t(physical)), ssize_t(sizeof word));
        ::close(fd);
        return word;
    }

    QW::Path::CScopedRoot m_Root;
};

TEST_F(MemAdapterTest, WindowOverTheBoardDeviceReadsBackWhatItWroteAtThePhysicalAddress)
{
    MemAdapter window(FpgaMemAdapter::WINDOW_BASE, FpgaMemAdapter::WINDOW_SIZE);
    ASSERT_TRUE(window.IsValid());

    window.Write(0x9a084, 0xdeadbeef);
    window.Write(FpgaMemAdapter::WINDOW_SIZE - 4, 0x01020304);
    EXPECT_EQ(window.Read(0x9a084), 0xdeadbeefU);
    EXPECT_EQ(window.ReadPhysicalAddr(0x8009a084), 0xdeadbeefU);
    EXPECT_EQ(FileWord(0x8009a084), 0xdeadbeefU);
    EXPECT_EQ(FileWord(0x9ffffffc), 0x01020304U);

    // The offset is the address less the base: 0x80400000 - 0x80000000 = 0x400000.
    window.WritePhysicalAddr(0x80400000, 42);
    EXPECT_EQ(window.Read(0x400000), 42U);

    // Past the window or not aligned: nothing is touched.
    window.Write(FpgaMemAdapter::WINDOW_SIZE, 7);
    window.Write(0x9a086, 7);
    EXPECT_EQ(window.Read(FpgaMemAdapter::WINDOW_SIZE), 0U);
    EXPECT_EQ(window.Read(0x9a085), 0U);
    EXPECT_EQ(FileWord(0x8009a084), 0xdeadbeefU);
}

TEST_F(MemAdapterTest, SmallerRangeMapsAtItsOwnBase)
{
    MemAdapter window(0x80090000, 0x1000);
    ASSERT_TRUE(window.IsValid());
    window.Write(0x18, 0x55);
    EXPECT_EQ(FileWord(0x80090018), 0x55U);
    // 0x1000 is the first offset outside this range, though still inside the file, so the zero
    // shows that the adapter checked its own size.
    window.Write(0x1000, 1);
    EXPECT_EQ(FileWord(0x80091000), 0U);
}

TEST(MemAdapterNoDeviceTest, MissingDeviceGivesAnInvalidWindowThatReadsZero)
{
    QW::Path::CScopedRoot root;  // an empty board: no "/dev/mem"
    MemAdapter window(FpgaMemAdapter::WINDOW_BASE, FpgaMemAdapter::WINDOW_SIZE);
    EXPECT_FALSE(window.IsValid());
    // Without a mapping, writes are dropped and reads give 0.
    window.Write(0x90018, 1);
    EXPECT_EQ(window.Read(0x90018), 0U);
    EXPECT_EQ(window.ReadPhysicalAddr(0x80090018), 0U);
}
}  // namespace
