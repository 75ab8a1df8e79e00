/*
 * Checks how SystemConfig reads the board description: boards and their locations, unit data, port
 * MAC addresses, and the messages logged when something is missing. Each test writes the JSON text
 * with Describe, constructs a SystemConfig and queries it. Results are checked together with the
 * log lines, since several failures return the same false and differ only in their message.
 */
#include "SystemConfig.h"

#include "BoardFiles.h"
#include "LogCapture.h"

#include "Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Compares whole lines, including the priority that LogCapture puts in front, so "DEBUG " or
// "ERROR " is part of the expected text.
bool Logged(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class SystemConfigTest : public ::testing::Test
{
protected:
    // Call it before constructing the SystemConfig that should see the text. A failed ASSERT here
    // leaves this helper only, and the test that called it runs on.
    void Describe(const std::string& text)
    {
        ASSERT_TRUE(BoardFiles::Put(SystemConfig::SYSTEM_CONFIG_FILE, text));
    }

    QW::Path::CScopedRoot m_Root;
    LogCapture m_Log{"kvz.SystemConfig"};
};

// The index follows the order in the file, while the location follows the key: index 0 is key "2",
// the daughter board, and index 1 is key "1", the main board.
TEST_F(SystemConfigTest, BoardsInFileOrderWithTheirLocations)
{
    Describe(R"({"Boards": {
        "2": {"BoardInfo": {"Board": "0633", "Assembly": "A2", "PI": "P2", "Rev": "B", "BCS": "C2", "Run": "R2",
                            "Serial": "S2"}},
        "1": {"BoardInfo": {"Board": "0614", "Assembly": "A1", "PI": "P1", "Rev": "A", "BCS": "C1", "Serial": "S1"}},
        "3": {"BoardInfo": {"Board": "0700"}},
        "side": {"BoardInfo": {"Board": "0701"}}}})");
    SystemConfig config;
    ASSERT_EQ(config.GetBoardCount(), 4U);

    // Reused for every board, so the empty run expected at index 1 also shows that "R2" from index
    // 0 was cleared.
    SystemConfig::Hardware_t hw;
    ASSERT_TRUE(config.GetHwInfoAtIndex(0, hw));
    EXPECT_EQ(hw.board, "0633");
    EXPECT_EQ(hw.assembly, "A2");
    EXPECT_EQ(hw.pi, "P2");
    EXPECT_EQ(hw.rev, "B");
    EXPECT_EQ(hw.bcs, "C2");
    EXPECT_EQ(hw.run, "R2");
    EXPECT_EQ(hw.serial, "S2");
    EXPECT_EQ(hw.location, "Daughter Board");

    // No "Run": an empty text, and the board still reads.
    ASSERT_TRUE(config.GetHwInfoAtIndex(1, hw));
    EXPECT_EQ(hw.board, "0614");
    EXPECT_EQ(hw.run, "");
    EXPECT_EQ(hw.serial, "S1");
    EXPECT_EQ(hw.location, "Main Board");

    ASSERT_TRUE(config.GetHwInfoAtIndex(2, hw));
    EXPECT_EQ(hw.location, "Unknown");
    EXPECT_EQ(hw.assembly, "");
    ASSERT_TRUE(config.GetHwInfoAtIndex(3, hw));
    EXPECT_EQ(hw.location, "Unknown") << "a key that is no number";

    // With four boards, 4 is the first index out of range.
    EXPECT_FALSE(config.GetHwInfoAtIndex(4, hw));
    EXPECT_TRUE(
        Logged(m_Log.Lines(), "DEBUG Either index:4 out of range or no boards in SYSTEM_CONFIG_FILE."));

    EXPECT_EQ(config.GetHwInfo().Length(), 4U);
    EXPECT_EQ(config.GetHwInfo().GetKey(1), "1");
}

// A value outside the named locations, here 3, gets the same text as LOCATION_UNKNOWN.
TEST_F(SystemConfigTest, LocationNames)
{
    EXPECT_EQ(SystemConfig::GetLocationName(SystemConfig::LOCATION_MAIN_BOARD), "Main Board");
    EXPECT_EQ(SystemConfig::GetLocationName(SystemConfig::LOCATION_DAUGHTER_BOARD), "Daughter Board");
    EXPECT_EQ(SystemConfig::GetLocationName(SystemConfig::Location_e(3)), "Unknown");
    EXPECT_EQ(SystemConfig::GetLocationName(SystemConfig::LOCATION_UNKNOWN), "Unknown");
}

TEST_F(SystemConfigTest, UnitData)
{
    Describe(
        R"({"Boards": {}, "Unit": {"UnitSerial": "KU-1", "ProductID": "K-TRV-2", "Options": {"Fan": "1"}}})");
    SystemConfig config;
    std::string text;
    ASSERT_TRUE(config.GetUnitSerial(text));
    EXPECT_EQ(text, "KU-1");
    ASSERT_TRUE(config.GetProductId(text));
    EXPECT_EQ(text, "K-TRV-2");
    ZEL::CParam options;
    ASSERT_TRUE(config.GetUndetectableOptions(options));
    EXPECT_EQ(options["Fan"].ToString(""), "1");
    // A label missing from the Unit node returns false and is named in the log.
    EXPECT_FALSE(config.GetUnitData("Nothing", options));
    EXPECT_TRUE(Logged(m_Log.Lines(),
                       "ERROR GetUnitData: Nothing missing from unit node. Validate SYSTEM_CONFIG_FILE."));
    EXPECT_EQ(config.GetBoardCount(), 0U);
}

TEST_F(SystemConfigTest, MissingUnitNodeOrSerial)
{
    Describe(R"({"Boards": {}, "Unit": {"ProductID": "K-TRV-2"}})");
    {
        SystemConfig config;
        // A failed lookup must leave the caller's text as it was.
        std::string serial = "kept";
        EXPECT_FALSE(config.GetUnitSerial(serial));
        EXPECT_EQ(serial, "kept");
        EXPECT_TRUE(
            Logged(m_Log.Lines(),
                   "ERROR GetUnitData: UnitSerial missing from unit node. Validate SYSTEM_CONFIG_FILE."));
    }
    // Without the Unit node the message differs from the one for a missing label.
    Describe(R"({"Boards": {}})");
    SystemConfig config;
    std::string id;
    EXPECT_FALSE(config.GetProductId(id));
    EXPECT_TRUE(Logged(m_Log.Lines(), "ERROR GetUnitData: unit node missing from SYSTEM_CONFIG_FILE."));
}

// A file that cannot be read leaves every query empty, each saying so.
TEST_F(SystemConfigTest, MissingOrMalformedFile)
{
    // The nullptr case has to come first: once Describe has run, a file exists for the rest of the
    // test.
    for (const char* text : {static_cast<const char*>(nullptr), "{\"Boards\": ", ""})
    {
        SCOPED_TRACE(text == nullptr ? "missing" : text);
        if (text != nullptr)
            Describe(text);
        SystemConfig config;
        // Created after config, so lines logged during construction stay out of the count below.
        LogCapture log("kvz.SystemConfig");
        EXPECT_EQ(config.GetBoardCount(), 0U);
        std::string serial;
        EXPECT_FALSE(config.GetUnitSerial(serial));
        SystemConfig::Hardware_t hw;
        EXPECT_FALSE(config.GetHwInfoAtIndex(0, hw));
        SystemConfig::MacAddresses_t macs;
        EXPECT_FALSE(config.GetMacAddresses(macs));
        EXPECT_TRUE(config.GetHwInfo().IsNull());
        EXPECT_FALSE(config.Initialize());
        const auto lines = log.Lines();
        // One line for each of the six queries above; adding or removing a query changes this
        // number.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "DEBUG Deserialize config file failed"), 6);
    }
}

// One "Boards" text with the result, the log message and both addresses expected from it. An
// address that was not read is expected as 0.
struct MacCase
{
    const char* name;
    const char* boards;  // the "Boards" member, or nullptr for none
    bool ok;
    const char* message;
    uint64_t port1;
    uint64_t port2;
};

class SystemConfigMacTest : public SystemConfigTest, public ::testing::WithParamInterface<MacCase>
{
};

// The addresses are compared on failure too: in MissingSecond the call returns false, yet port 1
// keeps the address already read.
TEST_P(SystemConfigMacTest, PortAddressesOfTheFirstBoard)
{
    const MacCase& c = GetParam();
    // Without boards the file is "{}", which is valid JSON lacking the Boards key, and not an
    // unreadable file.
    Describe(c.boards == nullptr ? std::string("{}") : std::string("{\"Boards\": ") + c.boards + "}");
    SystemConfig config;
    SystemConfig::MacAddresses_t macs;
    EXPECT_EQ(config.GetMacAddresses(macs), c.ok);
    EXPECT_TRUE(Logged(m_Log.Lines(), std::string("DEBUG ") + c.message));
    EXPECT_EQ(macs.port1.GetValue(), c.port1);
    EXPECT_EQ(macs.port2.GetValue(), c.port2);
}

// The first octet is the most significant: "02:4b:56:00:01:00" becomes 0x024b56000100. Dashes and
// capitals are accepted as well. The second board's addresses are not used, even when the first
// board has none. BadFirst fails because its address has five octets.
INSTANTIATE_TEST_SUITE_P(
    Macs, SystemConfigMacTest,
    ::testing::Values(
        MacCase{"Both", R"({"1": {"Configuration": {"MAC": "02:4b:56:00:01:00", "MAC1": "02-4B-56-00-01-01"}},
                            "2": {"Configuration": {"MAC": "02:00:00:00:00:09", "MAC1": "02:00:00:00:00:0a"}}})",
                true, "GetMacAddresses done.", 0x024b56000100ULL, 0x024b56000101ULL},
        MacCase{"NoBoards", nullptr, false, "GetMacAddresses Key Boards dosn't exsit.", 0, 0},
        MacCase{"EmptyBoards", "{}", false, "GetMacAddresses Key Boards length should not be zero.", 0, 0},
        MacCase{"NoConfiguration",
                R"({"1": {"BoardInfo": {}}, "2": {"Configuration": {"MAC": "02:00:00:00:00:09"}}})", false,
                "Cannot find MAC configurations in SYSTEM_CONFIG_FILE.", 0, 0},
        // The second port is not read once the first fails.
        MacCase{"BadFirst",
                R"({"1": {"Configuration": {"MAC": "02:4b:56:00:01", "MAC1": "02:00:00:00:00:0a"}}})", false,
                "Invalid MAC address for Port 1.", 0, 0},
        MacCase{"MissingSecond", R"({"1": {"Configuration": {"MAC": "02:4b:56:00:01:00"}}})", false,
                "Invalid MAC address for Port 2.", 0x024b56000100ULL, 0}),
    [](const ::testing::TestParamInfo<MacCase>& info) { return std::string(info.param.name); });

TEST_F(SystemConfigTest, InitializeLogsEveryBoard)
{
    Describe(
        R"({"Boards": {"1": {"BoardInfo": {"Board": "0614", "Assembly": "A1", "PI": "P1", "Rev": "C"}}}})");
    {
        SystemConfig config;
        EXPECT_TRUE(config.Initialize());
        const auto lines = m_Log.Lines();
        // Lines must match to the character, including the two spaces before "rev".
        for (const char* line : {"DEBUG m_Config[BOARDS_NODE].Length() 1", "DEBUG boardIndex 0",
                                 "DEBUG locStr 1", "DEBUG boardname 0614", "DEBUG assembly A1",
                                 "DEBUG boardName 0614 assembly A1  rev C pi P1", "DEBUG Initialize done"})
        {
            EXPECT_TRUE(Logged(lines, line)) << line;
        }
    }
    // A readable file without Boards makes Initialize fail, and the failure goes to standard error
    // as well as to the log.
    Describe(R"({"Unit": {}})");
    SystemConfig config;
    std::ostringstream err;
    // Diverts std::cerr into err for the one call. The old buffer is put back before the checks,
    // because err is a local and std::cerr must not point into it once the test ends.
    std::streambuf* previous = std::cerr.rdbuf(err.rdbuf());
    const bool ok = config.Initialize();
    std::cerr.rdbuf(previous);
    EXPECT_FALSE(ok);
    EXPECT_EQ(err.str(), "Config file failed\n");
    EXPECT_TRUE(Logged(m_Log.Lines(), "ERROR Config file failed"));
}
}  // namespace
