/*
 * Runs DiscoverHardware against product files put in place by each test and checks what it leaves
 * in a server data engine. The fixture builds the engine on the project's schemas, a test places
 * files through BoardFiles, and Discover then constructs the object, which by itself fills the
 * tables, the serial number and the compliance status. Results come back as text through Get, Rows
 * and RowNames, and log lines through LogCapture. Files have to be in place before Discover,
 * except where a test shows what is read again later.
 */
#include "DiscoverHardware.h"

#include "BoardFiles.h"
#include "LogCapture.h"

#include "ProductConstants.h"
#include "UnitInfo.h"

#include "CServerDataEngine.h"
#include "Path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Rows_t = std::map<std::string, std::map<std::string, std::string>>;

ZEL::CEngineConfig EngineConfig()
{
    ZEL::CEngineConfig config;
    // Both schemas come from the source tree, so a label renamed there makes these tests fail
    // until they follow.
    config.schemaPaths = {std::string(KORVALEN_SOURCE_DIR) + "/schema/core.json",
                          std::string(KORVALEN_SOURCE_DIR) + "/schema/device.json"};
    config.strict = true;  // every label written must be declared
    return config;
}

// Builds the version file as key=value lines in which the product id alone varies.
std::string VersionFile(const std::string& productId)
{
    return "version=1.0.0\nproductId=" + productId + "\nkorvalenDir=korvalen-1.0.0\n";
}

// The id is pasted into the JSON unescaped, so it must hold no quote or backslash.
// UnitInfo("K-TRV-4") gives {"Unit": {"ProductID": "K-TRV-4"}}.
std::string UnitInfo(const std::string& productId)
{
    return R"({"Unit": {"ProductID": ")" + productId + R"("}})";
}

// Describes a single board under key "1". The Unit node carries a serial but no ProductID, so a
// case built on this text names its product ids in the version file and the unit information file.
std::string OneBoard(const std::string& boardId)
{
    return R"({"Boards": {"1": {"BoardInfo": {"Board": ")" + boardId +
           R"("}}}, "Unit": {"UnitSerial": "U1"}})";
}

// Members are built in the order declared and destroyed in reverse, so m_Hardware goes before the
// engine it was given, and m_Root outlives them both.
class DiscoverHardwareTest : public ::testing::Test
{
protected:
    std::string Get(const std::string& label, const std::string& inst = ".0") const
    {
        return m_Engine.GetVar(DB_AUTH_USER, label, ZEL::COid(inst)).Val().ToString("<none>");
    }

    // Copies a whole table into nested maps, from instance to column to text, so that a test can
    // compare a row in one step.
    Rows_t Rows(const std::string& list) const
    {
        const ZEL::CRet read = m_Engine.ReadTables(DB_AUTH_USER, ZEL::CParam(list), ".0");
        const ZEL::CParam& table = read.Val()[list];
        Rows_t rows;
        for (size_t r = 0; r < table.Length(); ++r)
        {
            // The row is entered before its columns are read, so a row without columns still shows
            // up in RowNames.
            auto& columns = rows[table.GetKey(r)];
            for (size_t c = 0; c < table[r].Length(); ++c)
                columns[table[r].GetKey(c)] = table[r][c].ToString("");
        }
        return rows;
    }

    // The names come out in the map's string order, not in table order: ".10" would come before
    // ".2".
    std::vector<std::string> RowNames(const std::string& list) const
    {
        std::vector<std::string> names;
        for (const auto& [inst, columns] : Rows(list))
            names.push_back(inst);
        return names;
    }

    // Construction runs the discovery. On a second call the new object would be built, on the same
    // engine, before the old one is destroyed.
    void Discover() { m_Hardware = std::make_unique<DiscoverHardware>(m_Engine); }

    QW::Path::CScopedRoot m_Root;
    ZEL::CServerDataEngine m_Engine{EngineConfig()};
    // Attached before a test can call Discover, so it also catches what the constructor logs.
    LogCapture m_Log{"kvz.DiscoverHardware"};
    std::unique_ptr<DiscoverHardware> m_Hardware;
};

TEST_F(DiscoverHardwareTest, EncoderBoardComesUpWithModelSerialTablesAndCompliance)
{
    ASSERT_TRUE(BoardFiles::CopyFixture("encoder"));
    Discover();

    EXPECT_EQ(m_Hardware->GetUnitModel(), MODEL_KTRV4) << "the base edition";
    EXPECT_EQ(Get("unitSerialNumber"), "KSIM-E-000001");
    EXPECT_EQ(Get("unitComplianceStatus"), "1");

    const Rows_t hardware = Rows("HardwareTable");
    // Stops the test when a row is missing; otherwise the at() calls below would throw.
    ASSERT_EQ(RowNames("HardwareTable"), (std::vector<std::string>{".1", ".2"}));
    // Comparing the whole row also fails on an extra column, which the two checks on row ".2"
    // would not notice.
    EXPECT_EQ(hardware.at(".1"), (std::map<std::string, std::string>{{"hardwareAssembly", "A0614-100"},
                                                                     {"hardwareBcs", "BCS-03"},
                                                                     {"hardwareName", "0614"},
                                                                     {"hardwarePI", "PI0614"},
                                                                     {"hardwareRev", "C"},
                                                                     {"hardwareRun", "R2611"},
                                                                     {"hardwareSerial", "B0614E000001"},
                                                                     {"hardwareLocation", "Main Board"}}));
    EXPECT_EQ(hardware.at(".2").at("hardwareName"), "0633");
    EXPECT_EQ(hardware.at(".2").at("hardwareLocation"), "Daughter Board");

    // The daughter board's id has no module: its model row stays free.
    ASSERT_EQ(RowNames("ModelTable"), std::vector<std::string>{".1"});
    EXPECT_EQ(Rows("ModelTable").at(".1"),
              (std::map<std::string, std::string>{
                  {"modelId", "0614-01"}, {"modelName", "K-TRV-4"}, {"modelType", "TRANSCEIVER"}}));
}

// The fixture has one board with one matching module, so both tables hold just row ".1".
TEST_F(DiscoverHardwareTest, DecoderBoardComesUpWithModelSerialTablesAndCompliance)
{
    ASSERT_TRUE(BoardFiles::CopyFixture("decoder"));
    Discover();

    EXPECT_EQ(m_Hardware->GetUnitModel(), "K-TRV-4D");
    EXPECT_EQ(Get("unitSerialNumber"), "KSIM-D-000002");
    EXPECT_EQ(Get("unitComplianceStatus"), "1");
    ASSERT_EQ(RowNames("HardwareTable"), std::vector<std::string>{".1"});
    EXPECT_EQ(Rows("HardwareTable").at(".1").at("hardwareName"), "0728");
    EXPECT_EQ(Rows("HardwareTable").at(".1").at("hardwareSerial"), "B0728D000002");
    ASSERT_EQ(RowNames("ModelTable"), std::vector<std::string>{".1"});
    EXPECT_EQ(Rows("ModelTable").at(".1").at("modelName"), "K-TRV-4D");
    EXPECT_EQ(Rows("ModelTable").at(".1").at("modelId"), "0728-04");
}

// One combination of product files with the status expected from it. A nullptr leaves that file
// out altogether, which differs from a file with empty or broken text.
struct ComplianceCase
{
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    const char* softwarePid;  // nullptr: no version file
    const char* unitInfo;     // the unit information file's text, nullptr: none
    const char* board;        // nullptr: no board description
    // In the cases below "1" means accepted, "2" that the product ids are not compatible and "3"
    // that the board does not fit the software.
    const char* status;
};

class DiscoverHardwareComplianceTest : public DiscoverHardwareTest,
                                       public ::testing::WithParamInterface<ComplianceCase>
{
};

// Places the files the case asks for and then discovers once. The discovery has to come last,
// since the status is worked out from the files present at that moment.
TEST_P(DiscoverHardwareComplianceTest, StatusFromTheProductIdsAndTheFirstBoard)
{
    const ComplianceCase& c = GetParam();
    if (c.softwarePid != nullptr)
    {
        ASSERT_TRUE(BoardFiles::Put(DiscoverHardware::VERSION_FILE, VersionFile(c.softwarePid)));
    }
    if (c.unitInfo != nullptr)
    {
        ASSERT_TRUE(BoardFiles::Put(UNIT_INFO_FILE, c.unitInfo));
    }
    if (c.board != nullptr)
    {
        ASSERT_TRUE(BoardFiles::Put(SystemConfig::SYSTEM_CONFIG_FILE, OneBoard(c.board)));
    }
    Discover();
    EXPECT_EQ(Get("unitComplianceStatus"), c.status);
}

// The cases keep bare pointers from c_str(), so these strings have static lifetime; a temporary
// would be gone before the tests run.
const std::string kTrv4 = UnitInfo("K-TRV-4");
const std::string kTrv4D = UnitInfo("K-TRV-4D");

// The product ids are judged before the board: software K-TRV-2 on a K-TRV-4 unit gives "2" with
// board 0614 and with 0728 alike. A unit record that is broken or has no Unit node counts as
// absent, so the software's id is used for both. A Unit node without ProductID does count as a
// record, and its empty id gives "2".
INSTANTIATE_TEST_SUITE_P(
    Pairs, DiscoverHardwareComplianceTest,
    ::testing::Values(
        ComplianceCase{"BaseEditionOnItsBoard", "KORVALEN-LITE", kTrv4.c_str(), "0614", "1"},
        ComplianceCase{"BoardDoesNotFitTheSoftware", "K-TRV-4D", kTrv4D.c_str(), "0614", "3"},
        ComplianceCase{"ProductIdsNotCompatible", "K-TRV-2", kTrv4.c_str(), "0614", "2"},
        ComplianceCase{"ProductIdsNotCompatibleWhateverTheBoard", "K-TRV-2", kTrv4.c_str(), "0728", "2"},
        ComplianceCase{"UnlistedBoardIsAccepted", "K-TRV-4", kTrv4.c_str(), "0999", "1"},
        ComplianceCase{"DecoderEditionOnItsBoard", "K-TRV-4D", kTrv4D.c_str(), "0728", "1"},
        // Without the unit's record the software's product id stands in: only the board can fail.
        ComplianceCase{"NoUnitInfoBoardFits", "K-TRV-2", nullptr, "0614", "1"},
        ComplianceCase{"NoUnitInfoBoardDoesNotFit", "K-TRV-4E", nullptr, "0614", "3"},
        ComplianceCase{"MalformedUnitInfo", "K-TRV-4E", R"({"Unit": )", "0728", "1"},
        ComplianceCase{"UnitInfoWithoutUnit", "K-TRV-4E", R"({"Product": "K-TRV-2"})", "0728", "1"},
        ComplianceCase{"UnitWithoutProductId", "K-TRV-4", R"({"Unit": {}})", "0614", "2"},
        ComplianceCase{"SoftwareNotInTheList", "K-TRV-9", nullptr, "0614", "2"},
        ComplianceCase{"NoVersionFile", nullptr, kTrv4.c_str(), "0614", "2"},
        ComplianceCase{"NoVersionFileNorUnitInfo", nullptr, nullptr, "0614", "2"},
        // No boards: the empty board id is absent from the board list.
        ComplianceCase{"NoBoardDescription", "K-TRV-4", kTrv4.c_str(), nullptr, "1"}),
    [](const ::testing::TestParamInfo<ComplianceCase>& info) { return std::string(info.param.name); });

// KORVALEN-LITE, an empty id and a missing id all give the base model K-TRV-4. Other ids pass
// through as written, without spaces around the equals sign or enclosing quotes. The match is
// case-sensitive, so "korvalen-lite" is returned unchanged.
TEST_F(DiscoverHardwareTest, UnitModelFromTheVersionFile)
{
    Discover();
    EXPECT_EQ(m_Hardware->GetUnitModel(), "K-TRV-4") << "no version file";
    struct
    {
        const char* text;
        const char* model;
    } const cases[] = {
        {"productId=KORVALEN-LITE\n", "K-TRV-4"},
        {"productId=\n", "K-TRV-4"},
        {"version=2.0.0\n", "K-TRV-4"},
        {"productId=K-TRV-2E\n", "K-TRV-2E"},
        {"productId = \"K-TRV-3-HDBT\"\n", "K-TRV-3-HDBT"},
        {"productId=korvalen-lite\n", "korvalen-lite"},
    };
    // One object serves all the cases, with the file replaced under it, so a cached model would
    // fail from the fourth case on.
    for (const auto& c : cases)
    {
        ASSERT_TRUE(BoardFiles::Put(DiscoverHardware::VERSION_FILE, c.text));
        EXPECT_EQ(m_Hardware->GetUnitModel(), c.model) << c.text;  // read afresh on each call
    }
}

// A model row takes the number of its board, not that of the module. Board 2 (0700) matches no
// module, so ".2" is left out and board 3 still lands in ".3". Module 0800 has no board and adds
// nothing.
TEST_F(DiscoverHardwareTest, ModelRowsFollowTheBoardsThatMatch)
{
    ASSERT_TRUE(BoardFiles::Put(SystemConfig::SYSTEM_CONFIG_FILE,
                                R"({"Boards": {"1": {"BoardInfo": {"Board": "0614"}},
                                               "2": {"BoardInfo": {"Board": "0700"}},
                                               "3": {"BoardInfo": {"Board": "0728"}}}})"));
    // A framework file without "Body" is its own body; the first 0728 module is overwritten by the second.
    ASSERT_TRUE(BoardFiles::Put(DiscoverHardware::MODELS_FILE, R"({"Modules": [
        {"HardwareId": "0800", "Key": "0800-01", "Model": "NONE", "Description": "x"},
        {"HardwareId": "0728", "Key": "0728-02", "Model": "K-TRV-2D", "Description": "first"},
        {"HardwareId": "0614", "Key": "0614-01", "Model": "K-TRV-4", "Description": "TRANSCEIVER"},
        {"HardwareId": "0728", "Key": "0728-04", "Model": "K-TRV-4D", "Description": "second"}]})"));
    Discover();

    EXPECT_EQ(RowNames("HardwareTable"), (std::vector<std::string>{".1", ".2", ".3"}));
    EXPECT_EQ(Rows("HardwareTable").at(".3").at("hardwareLocation"), "Unknown");
    EXPECT_EQ(RowNames("ModelTable"), (std::vector<std::string>{".1", ".3"}));
    EXPECT_EQ(Rows("ModelTable").at(".1").at("modelName"), "K-TRV-4");
    EXPECT_EQ(Rows("ModelTable").at(".3"),
              (std::map<std::string, std::string>{
                  {"modelId", "0728-04"}, {"modelName", "K-TRV-4D"}, {"modelType", "second"}}));
    const auto lines = m_Log.Lines();
    // The first 0728 module no longer shows in the table, so the log is the proof that it was
    // added before 0728-04 replaced it.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "DEBUG UpdateModelTable: Adding new model 0728-02 into ModelTable"),
              1);
    // A board without a module is still listed as hardware.
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "DEBUG UpdateHardwareTable: Adding new hardware 0700 into HardwareTable"),
              1);
}

TEST_F(DiscoverHardwareTest, MissingFilesLeaveTheirPartsEmpty)
{
    {
        SCOPED_TRACE("nothing on the board");
        // Failed file reads are logged under another category than the one m_Log watches, and this
        // capture must exist before Discover to see them.
        LogCapture reads("zel.param");
        Discover();
        const auto missing = reads.Lines();
        for (const std::string path :
             {SystemConfig::SYSTEM_CONFIG_FILE, DiscoverHardware::MODELS_FILE, UNIT_INFO_FILE})
        {
            // rfind with position 0 tests for a prefix, so whatever follows "cannot open" in the
            // line is left open.
            EXPECT_TRUE(
                std::any_of(missing.begin(), missing.end(),
                            [&](const std::string& line)
                            { return line.rfind("WARN DeserializeFile " + path + ": cannot open", 0) == 0; }))
                << path;
        }
        EXPECT_EQ(Get("unitSerialNumber"), "") << "never written: the default";
        EXPECT_TRUE(Rows("HardwareTable").empty());
        EXPECT_TRUE(Rows("ModelTable").empty());
        EXPECT_EQ(Get("unitComplianceStatus"), "2") << "empty product ids are not compatible";
        const auto lines = m_Log.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "DEBUG SetUnitSerial Get unit seriral number failed"),
                  lines.end());
    }
    // The three texts are an empty file, a body without Modules, and Modules that is a string
    // instead of a list. In each case the model table stays empty while the rest of the discovery
    // still succeeds.
    for (const char* models : {"", "{\"Body\": {\"Models\": []}}", "{\"Body\": {\"Modules\": \"0614\"}}"})
    {
        SCOPED_TRACE(models);
        // A new engine for each text, so that rows from the round before cannot be counted.
        ZEL::CServerDataEngine engine(EngineConfig());
        // The fixture goes first and the models file is then replaced; the other way round the
        // copy would bring the fixture's modules back.
        ASSERT_TRUE(BoardFiles::CopyFixture("encoder"));
        ASSERT_TRUE(BoardFiles::Put(DiscoverHardware::MODELS_FILE, models));
        // Starts empty in each round, which lets the warning be counted exactly.
        LogCapture log("kvz.DiscoverHardware");
        DiscoverHardware hardware(engine);
        const auto lines = log.Lines();
        // The warning is expected for the second text alone, where the file parses but has no
        // Modules; the other two must not log it.
        EXPECT_EQ(
            std::count(lines.begin(), lines.end(),
                       "WARN UpdateModelTable: /usr/share/oem/models.json holds no Modules, the model table "
                       "stays empty"),
            std::string(models) == "{\"Body\": {\"Models\": []}}" ? 1 : 0);
        EXPECT_EQ(engine.ReadTables(DB_AUTH_USER, ZEL::CParam("HardwareTable"), ".0")
                      .Val()["HardwareTable"]
                      .Length(),
                  2U);
        EXPECT_EQ(
            engine.ReadTables(DB_AUTH_USER, ZEL::CParam("ModelTable"), ".0").Val()["ModelTable"].Length(),
            0U);
        EXPECT_EQ(engine.GetVar(DB_AUTH_USER, "unitComplianceStatus", ".0").Val().ToString(""), "1");
    }
}

// What the unit is made of is the server's to say: clients read it and cannot change it.
TEST_F(DiscoverHardwareTest, ClientsCannotRewriteTheDiscoveredUnit)
{
    ASSERT_TRUE(BoardFiles::CopyFixture("encoder"));
    Discover();
    // Started after the discovery, so the values are already in place when the client tries to
    // change them.
    ASSERT_TRUE(m_Engine.Start());
    // Two single values of the unit and one column from each table.
    for (const auto& [label, inst] :
         std::vector<std::pair<std::string, std::string>>{{"unitSerialNumber", ".0"},
                                                          {"unitComplianceStatus", ".0"},
                                                          {"hardwareName", ".1"},
                                                          {"modelName", ".1"}})
    {
        // The status is "1" already, so for that label the refused transaction is what tells, not
        // the value read afterwards.
        EXPECT_FALSE(m_Engine.Transact("client", {ZEL::COp(label, inst, ZEL::CParam("1"))}).Success())
            << label;
    }
    m_Engine.Stop();
    // Would read "1" if the client's write had gone through.
    EXPECT_EQ(Get("hardwareName", ".1"), "0614");
    EXPECT_EQ(Get("unitComplianceStatus"), "1");
}

// Starts without files and adds them later, which separates what Initialize reads again from what
// is read at construction.
TEST_F(DiscoverHardwareTest, InitializeRunsTheDiscoveryAgain)
{
    Discover();
    EXPECT_TRUE(Rows("HardwareTable").empty());
    EXPECT_EQ(Get("unitComplianceStatus"), "2") << "no product files yet";
    ASSERT_TRUE(BoardFiles::CopyFixture("decoder"));
    m_Hardware->Initialize();
    // The product files are read again; the board description only when the object was made.
    EXPECT_EQ(Get("unitComplianceStatus"), "1");
    EXPECT_TRUE(Rows("HardwareTable").empty());
    // Nothing is checked afterwards; the call has to return normally on an object that found no
    // boards.
    m_Hardware->DiscoverOptionCards();
}
}  // namespace
