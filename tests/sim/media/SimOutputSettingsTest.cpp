// Where a simulated encoder's H.264/HEVC output sends, read from the board's saved values and
// network settings as the server keeps them.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "../../support/TempFolder.h"
#include "SimOutputSettings.h"

namespace
{
constexpr const char* kNetwork =
    R"({"interfaces": {"eth0": {"address": "10.0.0.61"}, "eth1": {"address": "10.0.1.61"}, "eth2": {}}})";

struct Case_t
{
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char* name;
    const char* saved;  // the "values" object (a torn file when it starts with '{"values"'), or none
    bool enabled;
    uint32_t source;
    uint32_t destination;
    uint16_t port;
    // Compared in every case; empty when the output is enabled.
    const char* why;
};

class SimOutputSettingsCases : public ::testing::TestWithParam<Case_t>
{
};

TEST_P(SimOutputSettingsCases, TheVideoRowOfTheSecondOutputAndItsConnectorsAddressGiveTheOutput)
{
    const Case_t c = GetParam();
    TestSupport::CTempFolder root("korvalen-output-settings");
    // An ofstream creates no folders and fails silently, so both must exist before the files are
    // written.
    std::filesystem::create_directories(root.Path() / "var/config/zel");
    std::filesystem::create_directories(root.Path() / "etc/korvalen");
    std::ofstream(root.Path() / "etc/korvalen/network.json") << kNetwork;
    if (c.saved != nullptr)
    {
        // The inner scope closes the stream, so the text is on disk before Read opens the file.
        std::ofstream saved(root.Path() / "var/config/zel/saved.json");
        // rfind from position 0 is a starts-with test. Torn text brings its own opening and goes
        // out raw, since the wrapper would add a closing brace.
        if (std::string(c.saved).rfind("{\"values\"", 0) == 0)
            saved << c.saved;
        else
            saved << R"({"values": )" << c.saved << "}";
    }
    std::string why;
    const CSimStreamSender::Output_t output = SimOutputSettings::Read(root.Path().string(), why);
    EXPECT_EQ(output.enabled, c.enabled);
    EXPECT_EQ(why, c.why);
    if (c.enabled)
    {
        EXPECT_EQ(output.source, c.source);
        // Stays 5004 even where the saved destination port is 6000.
        EXPECT_EQ(output.sourcePort, 5004);
        EXPECT_EQ(output.destination, c.destination);
        EXPECT_EQ(output.destinationPort, c.port);
    }
}

// Each refusal changes little from the Defaults case, so its reason has one cause. Port 70000 does
// not fit 16 bits and must be refused, not wrapped to 4464.
INSTANTIATE_TEST_SUITE_P(
    Files, SimOutputSettingsCases,
    ::testing::Values(
        Case_t{"NoSavedValues", nullptr, false, 0, 0, 0, "no destination address"},
        Case_t{"Defaults", R"({"ipmxoutputDestinationIpAddress": {".2.1.1.1": "239.1.2.3"}})", true,
               0x0A00003D, 0xEF010203, 5004, ""},
        Case_t{
            "PortAndConnector",
            R"({"ipmxoutputDestinationIpAddress": {".2.1.1.1": "10.0.1.62"}, "ipmxoutputDestinationPort": {".2.1.1.1": "6000"}, "ipmxoutputConnector": {".2.1.1.1": "2"}})",
            true, 0x0A00013D, 0x0A00013E, 6000, ""},
        Case_t{"TheFirstOutputsRowIsNotIt",
               R"({"ipmxoutputDestinationIpAddress": {".1.1.1.1": "239.1.2.3"}})", false, 0, 0, 0,
               "no destination address"},
        Case_t{
            "RowDisabled",
            R"({"ipmxoutputDestinationIpAddress": {".2.1.1.1": "239.1.2.3"}, "ipmxoutputState": {".2.1.1.1": "2"}})",
            false, 0, 0, 0, "the output is disabled"},
        Case_t{"UnitOutputDisabled",
               R"({"ipmxoutputDestinationIpAddress": {".2.1.1.1": "239.1.2.3"}, "outputState": {".0": "2"}})",
               false, 0, 0, 0, "the output is disabled"},
        Case_t{
            "BadPort",
            R"({"ipmxoutputDestinationIpAddress": {".2.1.1.1": "239.1.2.3"}, "ipmxoutputDestinationPort": {".2.1.1.1": "70000"}})",
            false, 0, 0, 0, "no destination port"},
        Case_t{
            "ConnectorWithoutAddress",
            R"({"ipmxoutputDestinationIpAddress": {".2.1.1.1": "239.1.2.3"}, "ipmxoutputConnector": {".2.1.1.1": "3"}})",
            false, 0, 0, 0, "no source address on eth2"},
        Case_t{"TornFile", "{\"values\": {\"ipmxoutputDestinationIpAddress\": {\".2.1", false, 0, 0, 0,
               "no destination address"},
        Case_t{"WrongTypes", R"({"ipmxoutputDestinationIpAddress": {".2.1.1.1": 17}})", false, 0, 0, 0,
               "no destination address"}),
    [](const auto& info) { return std::string(info.param.name); });
}  // namespace
