/*
 * Writes sensor text to a file under a scoped root and checks the degrees AmsControl makes of it.
 * Write replaces the whole file between readings, so one AmsControl object meets changed,
 * oversized, empty and non-numeric content in turn.
 */
#include "AmsControl.h"

#include "../LogCapture.h"

#include "Path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace
{
constexpr const char* kSensor = "/sys/bus/iio/devices/iio:device0/in_temp7_raw";

class AmsControlTest : public ::testing::Test
{
protected:
    void Write(const std::string& text)
    {
        const std::filesystem::path path = QW::Path::Resolve(kSensor);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    }

    QW::Path::CScopedRoot m_Root;
};

TEST_F(AmsControlTest, SensorTextBecomesDegreesAndIsReadAfreshEachTime)
{
    Write("41000\n");
    AmsControl ams(kSensor);
    // From 41000 to 45000 the result rises by 31.09 degrees, about 0.00777 a count.
    EXPECT_NEAR(ams.GetTempValue(), 38.40, 0.01);
    EXPECT_NEAR(ams.GetTempValue(), 38.40, 0.01);
    Write("45000\n");
    EXPECT_NEAR(ams.GetTempValue(), 69.49, 0.01);
}

TEST_F(AmsControlTest, MissingLargeOrNonNumericFilesGiveZero)
{
    {
        LogCapture log("korvalen.amscontrol");
        AmsControl missing(kSensor);
        EXPECT_EQ(missing.GetTempValue(), 0.0);
        EXPECT_EQ(log.Lines(),
                  (std::vector<std::string>{"INFO AmsControl init...",
                                            std::string("ERROR AmsControl() open ") + kSensor + " failed"}));
    }
    Write(std::string(4097, '1'));
    AmsControl ams(kSensor);
    EXPECT_EQ(ams.GetTempValue(), 0.0) << "larger than 4096 bytes";
    Write("");
    EXPECT_EQ(ams.GetTempValue(), 0.0) << "empty";
    Write("hot\n");
    EXPECT_EQ(ams.GetTempValue(), 0.0) << "no number";
    // 4090 spaces and the six characters of the reading make 4096, so the limit is inclusive and
    // leading blanks are skipped.
    Write(std::string(4090, ' ') + "41000\n");
    EXPECT_NEAR(ams.GetTempValue(), 38.40, 0.01) << "4096 bytes exactly";
}
}  // namespace
