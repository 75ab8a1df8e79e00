// OsdController on the LT8668SX chip model (its text overlay) and on a board root whose
// "/dev/mem" reaches the OSD bitmap area, with the FPGA window on a recording store.

#include "FpgaMemAdapter.h"
#include "GpioController.h"
#include "Lt8668sxControlHal.h"
#include "Lt8668sxTestSupport.h"
#include "OsdController.h"
#include "RecordingMemAdapter.h"

#include "../LogCapture.h"

#include "Path.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Write_t = RecordingMemAdapter::Write_t;
// The physical address doubles as an offset into the file that stands for "/dev/mem".
constexpr uint64_t kArea = OsdController::OSD_BITMAP_DDR_BASE;

// An OsdController leaves traces in three places that the tests read back: registers of the chip
// model, FPGA writes in m_Mem and bitmap bytes in the file behind m_Fd.
class OsdControllerTest : public Lt8668sxTest::CChipFixture
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(QW::Path::Resolve("/dev"));
        m_Fd = ::open(QW::Path::Resolve("/dev/mem").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(m_Fd, 0);
        // The file must reach the end of the bitmap area, since touching a mapped page beyond the
        // end of a file raises SIGBUS. The range below the area is never written, so it stays a
        // hole on file systems with sparse files.
        ASSERT_EQ(::ftruncate(m_Fd, off_t(kArea + OsdController::OSD_BITMAP_DDR_SIZE)), 0);
        // The receiver chip as the root builds it (its constructor runs the chip's updates).
        m_Chip = Run([this] { return std::make_unique<Lt8668sxControlHal>(m_I2c, m_Gpio); });
    }
    void TearDown() override { ::close(m_Fd); }

    // Reads through the file descriptor, not through the controller, so bytes show up here only if
    // the controller's mapping is shared with the file.
    std::string AreaBytes(size_t offset, size_t n) const
    {
        std::string bytes(n, '\0');
        EXPECT_EQ(::pread(m_Fd, bytes.data(), n, off_t(kArea + offset)), ssize_t(n));
        return bytes;
    }
    void FillArea(size_t n, char c)
    {
        const std::string bytes(n, c);
        ASSERT_EQ(::pwrite(m_Fd, bytes.data(), n, off_t(kArea)), ssize_t(n));
    }
    // The length comes from the string's size, so the terminating zero is not part of the bitmap.
    static QW::CSlice<unsigned char> Bitmap(const std::string& bytes)
    {
        return QW::CSlice<unsigned char>::Copy(reinterpret_cast<const unsigned char*>(bytes.data()),
                                               bytes.size());
    }

    int m_Fd = -1;
    GpioController m_Gpio;
    std::unique_ptr<Lt8668sxControlHal> m_Chip;
    RecordingMemAdapter m_Mem;
    // OsdController is given no memory adapter; its FPGA accesses reach m_Mem through this scope.
    // It is declared after m_Mem so that it ends first.
    FpgaMemAdapter::CScopedStore m_Store{m_Mem};
};

TEST_F(OsdControllerTest, TheOverlayIsSwitchedAndAddressedOnTheReceiverChip)
{
    OsdController osd(*m_Chip);
    osd.EnableDisplay(true);
    EXPECT_EQ(Chip().Get(0xE0, 0xB7), 1);
    osd.SetOverlayIpAddr("10.0.2.61");
    EXPECT_EQ((std::vector<uint8_t>{Chip().Get(0xE0, 0xB8), Chip().Get(0xE0, 0xB9), Chip().Get(0xE0, 0xBA),
                                    Chip().Get(0xE0, 0xBB)}),
              (std::vector<uint8_t>{10, 0, 2, 61}));
    osd.EnableDisplay(false);
    EXPECT_EQ(Chip().Get(0xE0, 0xB7), 0);
    // The single write comes from the constructor, as the next test shows in isolation.
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{0x9A150, 0}})) << "the overlay needs no FPGA register";
}

TEST_F(OsdControllerTest, ConfigureLimitsTheBitmapAndProgramsItsRegistersInOrder)
{
    LogCapture log("kvz.osdcontroller");
    OsdController osd(*m_Chip);
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{0x9A150, 0}}));

    m_Mem.ClearRecord();
    OsdController::Config_t config;
    config.control = 0xA5;
    config.width = 5000;
    config.height = 3000;
    config.stride = 1921;
    config.param0 = 0x11111111;
    config.param1 = 0x22222222;
    // The return value is the stride as given, while the register gets it rounded up to a multiple
    // of 16: 1921 becomes 121 * 16 = 1936.
    EXPECT_EQ(osd.Configure(config), 1921u);
    EXPECT_EQ(m_Mem.Writes(), (std::vector<Write_t>{{0x9A168, 4096},
                                                    {0x9A16C, 2160},
                                                    {0x9A17C, 1936},
                                                    {0x9A170, 0xA5},
                                                    {0x9A160, 0x11111111},
                                                    {0x9A164, 0x22222222}}));
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"WARN Truncate OSD dst width 5000 to 4096",
                                                     "WARN Truncate OSD dst height 3000 to 2160"}));

    m_Mem.ClearRecord();
    config.width = 4096;
    config.height = 2160;
    // Rounding comes before the limit: 4100 becomes 4112, which is then cut to 4096. The warning
    // therefore names 4112, a value the caller never passed.
    config.stride = 4100;
    osd.Configure(config);
    EXPECT_EQ(m_Mem.WritesTo(0x9A17C), (std::vector<uint32_t>{4096}));
    EXPECT_EQ(log.Lines().back(), "WARN Truncate OSD dst stride 4112 to 4096");
    // Adding 15 to this value in 32 bits would wrap around and round to 0, so the limit has to
    // hold for it too.
    EXPECT_EQ(OsdController::GetDstStride(0xFFFFFFFF), 4096u);
    EXPECT_EQ(OsdController::GetDstStride(16), 16u);
}

TEST_F(OsdControllerTest, TheBitmapIsCopiedBottomUpWithEachRowPadded)
{
    FillArea(3 * 16, 'x');  // what an earlier bitmap left
    OsdController osd(*m_Chip);
    OsdController::Config_t config;
    config.width = 5;
    config.height = 3;
    config.stride = 6;
    // The source stride of 6 gives a destination stride of 16. Each source row has five pixels and
    // one filler byte, the dash, which must not be copied.
    osd.Configure(config);
    EXPECT_EQ(osd.UpdateBmpBuffer(Bitmap("AAAAA-"
                                         "BBBBB-"
                                         "CCCCC-")),
              3u);
    // Padding is the destination stride less the width, 16 - 5 = 11 zero bytes, and it must
    // overwrite the old 'x' bytes.
    const std::string pad(11, '\0');
    EXPECT_EQ(AreaBytes(0, 48), "CCCCC" + pad + "BBBBB" + pad + "AAAAA" + pad);

    // A short bitmap: what it lacks is zero, nothing beyond it is read.
    EXPECT_EQ(osd.UpdateBmpBuffer(Bitmap("DDDDD-EE")), 3u);
    // Row 0 is complete, row 1 has just its first two bytes and row 2 is missing. Bottom-up, the
    // missing row lands first, then EE with 14 zeros, then DDDDD.
    EXPECT_EQ(AreaBytes(0, 48), std::string(16, '\0') + "EE" + std::string(14, '\0') + "DDDDD" + pad);
    // An empty slice still counts three rows and clears them.
    EXPECT_EQ(osd.UpdateBmpBuffer(QW::CSlice<unsigned char>()), 3u);
    EXPECT_EQ(AreaBytes(0, 48), std::string(48, '\0'));

    // A width beyond the destination stride is cut to the stride.
    config.width = 40;
    config.height = 1;
    config.stride = 16;
    osd.Configure(config);
    EXPECT_EQ(osd.UpdateBmpBuffer(Bitmap(std::string(40, 'W'))), 1u);
    // The 17th byte is still the zero left by the previous update, which shows that the row
    // stopped at 16 bytes.
    EXPECT_EQ(AreaBytes(0, 17), std::string(16, 'W') + '\0');
}

TEST_F(OsdControllerTest, NothingIsCopiedBeforeAConfigurationOrWithoutTheArea)
{
    OsdController osd(*m_Chip);
    EXPECT_EQ(osd.UpdateBmpBuffer(Bitmap("AAAA")), 0u);

    // The first controller was built while the file existed. Only one constructed after the
    // removal finds nothing to map, and the capture starts in between to catch its constructor's
    // error.
    std::filesystem::remove(QW::Path::Resolve("/dev/mem"));
    LogCapture log("kvz.osdcontroller");
    OsdController unmapped(*m_Chip);
    OsdController::Config_t config;
    config.width = 4;
    config.height = 2;
    config.stride = 4;
    // Configured on purpose, so that the 0 rows below are due to the unmapped area and not to a
    // missing configuration.
    unmapped.Configure(config);
    EXPECT_EQ(unmapped.UpdateBmpBuffer(Bitmap("AAAABBBB")), 0u);
    EXPECT_EQ(unmapped.UpdateBmpBuffer(Bitmap("AAAABBBB")), 0u);
    const auto lines = log.Lines();
    // Two failing updates leave one error line, so a caller that keeps updating does not flood the
    // log.
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "ERROR UpdateBmpBuffer(): the OSD bitmap area is not mapped"),
        1);
    EXPECT_EQ(
        lines.front(),
        "ERROR OsdController(): cannot map the OSD bitmap area, 0x900000 bytes at physical 0x878c00000");
}
}  // namespace
