/*
 * Drives a file wrapper through its open modes and checks return values, descriptor flags and the
 * bytes on disk. Modes 0, 1 and 2 need an existing file and open it for reading, for both, or for
 * writing; 4 and 5 create or truncate it, for writing or for both. The last argument asks for
 * synchronous writes. Put and Get reach the same files without the wrapper, so its effects are
 * seen from outside.
 */
#include "BoardTest.h"
#include "CFile.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>

namespace
{
namespace fs = std::filesystem;

class CFileTest : public BoardTest
{
protected:
    // Makes a single read of up to 64 bytes from the current position, enough for the short files
    // here. A failed read gives a marker text, so it can't be mistaken for the end of the file.
    static std::string ReadAll(QW::CFile& file)
    {
        char buf[64] = {};
        const int64_t n = file.Read(buf, sizeof(buf));
        return n < 0 ? "<fail>" : std::string(buf, static_cast<size_t>(n));
    }
};

TEST_F(CFileTest, ModesOpenAsTheTableSays)
{
    Put("/f", "0123456789");

    QW::CFile ro("/f", 0, 1, false);
    ASSERT_TRUE(ro.IsValid());
    EXPECT_EQ(ro.GetPath(), m_Root("/f"));
    EXPECT_EQ(ro.GetSize(), 10u);
    EXPECT_EQ(ReadAll(ro), "0123456789");
    EXPECT_EQ(ro.Write("x", 1), -1) << "mode 0 is read only";
    ro.Close();
    EXPECT_FALSE(ro.IsValid());

    QW::CFile wo("/f", 2, 1, false);
    ASSERT_TRUE(wo.IsValid());
    EXPECT_EQ(wo.Write("ab", 2), 2);
    EXPECT_EQ(ReadAll(wo), "<fail>") << "mode 2 is write only";
    wo.Close();
    EXPECT_EQ(Get("/f"), "ab23456789") << "mode 2 keeps the content";

    QW::CFile rw("/f", 1, 1, true);
    ASSERT_TRUE(rw.IsValid());
    // Reads and writes share one position: after two bytes are written at the start, the next read
    // begins at offset 2 and gives 23456789. Only SeekToStart brings AB back into view.
    EXPECT_EQ(rw.Write("AB", 2), 2);
    EXPECT_TRUE(rw.Flush());
    EXPECT_EQ(ReadAll(rw), "23456789");
    EXPECT_TRUE(rw.SeekToStart());
    EXPECT_EQ(ReadAll(rw), "AB23456789");
    rw.Close();

    QW::CFile create("/f", 4, 1, false);
    ASSERT_TRUE(create.IsValid());
    EXPECT_EQ(create.GetSize(), 0u) << "mode 4 truncates";
    EXPECT_EQ(create.Write("new", 3), 3);
    EXPECT_EQ(ReadAll(create), "<fail>");
    create.Close();
    EXPECT_EQ(Get("/f"), "new");

    QW::CFile slices("/s", 4, 1, false);
    const unsigned char bytes[] = {'s', 'l', 'i', 'c', 'e'};
    // Sub(1, 3) skips the s and takes lic, so the write has to honour the slice's own start and
    // length, not those of its buffer.
    EXPECT_EQ(slices.Write(QW::CSlice<unsigned char>::Copy(bytes, sizeof(bytes)).Sub(1, 3)), 3);
    EXPECT_EQ(slices.Write(QW::CSlice<unsigned char>()), 0) << "no buffer, nothing written";
    slices.Close();
    EXPECT_EQ(Get("/s"), "lic");

    QW::CFile both;
    ASSERT_TRUE(both.Open("/g", 5, 1, true));
    EXPECT_EQ(both.Write("one", 3), 3);
    EXPECT_EQ(both.Write("two", 3), 3) << "consecutive writes append";
    EXPECT_TRUE(both.Flush());
    EXPECT_TRUE(both.SeekToStart());
    EXPECT_EQ(ReadAll(both), "onetwo");
    // Mode 5 truncates on the second Open too, hence the size of 0 although the file held onetwo.
    EXPECT_TRUE(both.Open("/g", 5, 1, false)) << "an open file is closed and opened again";
    EXPECT_EQ(both.GetSize(), 0u);
}

TEST_F(CFileTest, MissingFilesAndUnknownModesFail)
{
    for (int mode : {0, 1, 2})
        EXPECT_FALSE(QW::CFile("/missing", mode, 1, false).IsValid()) << "mode " << mode;
    // Numbers around and between the accepted modes. A refused mode must not leave a new file
    // behind.
    for (int mode : {-1, 3, 6})
        EXPECT_FALSE(QW::CFile("/new", mode, 1, false).IsValid()) << "mode " << mode;
    EXPECT_FALSE(fs::exists(m_Root("/new")));
    EXPECT_FALSE(QW::CFile("/no/such/folder/f", 4, 1, false).IsValid());

    QW::CFile closed;
    char c;
    EXPECT_EQ(closed.Read(&c, 1), -1);
    EXPECT_EQ(closed.Write(&c, 1), -1);
    EXPECT_FALSE(closed.Flush());
    EXPECT_FALSE(closed.SeekToStart());
    // The same answer as for an empty file, so the size can't tell whether a file is open; IsValid
    // can.
    EXPECT_EQ(closed.GetSize(), 0u);
    EXPECT_EQ(closed.GetFd(), -1);
}

TEST_F(CFileTest, CreatingModesRefuseAPlantedLink)
{
    Put("/victim", "keep");
    fs::create_symlink(m_Root("/victim"), m_Root("/dump"));
    // Following the link would truncate /victim, so the open itself has to fail in both modes.
    for (int mode : {4, 5})
        EXPECT_FALSE(QW::CFile("/dump", mode, 1, false).IsValid()) << "mode " << mode;
    EXPECT_EQ(Get("/victim"), "keep");

    // Reading modes follow links, as device and sysfs paths need.
    QW::CFile reader("/dump", 0, 1, false);
    EXPECT_EQ(ReadAll(reader), "keep");
}

TEST_F(CFileTest, DescriptorsAreCloseOnExecAndFilesAre0644)
{
    // With the umask cleared, the 0644 below is the mode the file was created with and not what
    // the mask left over. The mask belongs to the whole process and is put back before an ASSERT
    // can leave the test.
    const mode_t old = ::umask(0);
    QW::CFile created("/made", 5, 1, false);
    ::umask(old);
    ASSERT_TRUE(created.IsValid());
    EXPECT_NE(::fcntl(created.GetFd(), F_GETFD) & FD_CLOEXEC, 0);
    struct stat st{};
    ASSERT_EQ(::stat(m_Root("/made").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    QW::CFile reader("/made", 0, 1, false);
    EXPECT_NE(::fcntl(reader.GetFd(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(CFileTest, DeviceFilesGetSyncWritesWhenFlagged)
{
    // Takes the place of the fixture's root in this test, so that /dev/null is the real device.
    QW::Path::CScopedRoot board("/");
    QW::CFile device("/dev/null", 1, 1, true);
    ASSERT_TRUE(device.IsValid());
    EXPECT_NE(::fcntl(device.GetFd(), F_GETFL) & O_SYNC, 0);
    EXPECT_EQ(device.GetSize(), 0u);
    EXPECT_EQ(device.Write("x", 1), 1);
    EXPECT_TRUE(device.Flush());

    QW::CFile plain("/dev/null", 1, 1, false);
    EXPECT_EQ(::fcntl(plain.GetFd(), F_GETFL) & O_SYNC, 0);
}

TEST_F(CFileTest, SimulatedSysfsFilesReadBackTheLastTextWritten)
{
    // Under a board root other than "/", a file below /sys stands in for a sysfs attribute.
    fs::create_directories(m_Root("/sys/class/gpio/gpio369"));
    // Eight bytes with the newline, longer than both texts written below. A write that only
    // overwrote the start would leave noneing, as it does for /other.
    Put("/sys/class/gpio/gpio369/edge", "falling\n");
    Put("/sys/class/gpio/gpio369/direction", "out\n");
    Put("/other", "falling\n");
    for (int mode : {1, 2})
    {
        QW::CFile edge("/sys/class/gpio/gpio369/edge", mode, 1, true);
        EXPECT_EQ(edge.Write("none", 4), 4);
        EXPECT_EQ(Get("/sys/class/gpio/gpio369/edge"), "none") << mode;
        EXPECT_EQ(edge.Write("rising", 6), 6);
        EXPECT_EQ(Get("/sys/class/gpio/gpio369/edge"), "rising") << "each write replaces the value";
        // Puts the longer text back, so that the next mode starts from the same state.
        Put("/sys/class/gpio/gpio369/edge", "falling\n");
    }
    QW::CFile direction("/sys/class/gpio/gpio369/direction", 1, 1, true);
    // The read leaves the position behind the old text. The write after it must still replace
    // everything, giving in and not out followed by in.
    EXPECT_EQ(ReadAll(direction), "out\n");
    EXPECT_EQ(direction.Write("in", 2), 2);
    EXPECT_EQ(Get("/sys/class/gpio/gpio369/direction"), "in");

    QW::CFile other("/other", 2, 1, true);
    EXPECT_EQ(other.Write("none", 4), 4);
    EXPECT_EQ(Get("/other"), "noneing\n") << "other files keep their bytes behind the write";
}
}  // namespace
