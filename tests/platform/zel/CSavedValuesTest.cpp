#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CServerDataEngine.h"
#include "Clock.h"
#include "EngineTestSupport.h"
#include "IZelHandler.h"

using namespace ZEL;

namespace
{
class SavedValuesTest : public ::testing::Test
{
protected:
    QW::Path::CScopedRoot m_Root;
    std::string m_Path = m_Root("/var/config/zel/saved.json");

    ZEL::CEngineConfig Config() const
    {
        ZEL::CEngineConfig config = ZelTest::Config("");  // the default place under the root
        return config;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void Write(const std::string& path, const std::string& text)
    {
        std::ofstream out(path, std::ios::trunc);
        out << text;
    }
    static std::string Get(CServerDataEngine& engine, const std::string& label, const char* inst)
    {
        return engine.GetVar("zel.server", label, inst).Val().ToString("<none>");
    }
    // Writes bitrate and name, then stops (an orderly stop saves).
    void Generation(const std::string& bitrate, const std::string& name)
    {
        CServerDataEngine engine(Config());
        engine.UpdateVar("videoBitrate", ".1", bitrate);
        engine.UpdateVar("videoName", ".1", name);
    }
};

TEST_F(SavedValuesTest, SavedValuesSurviveARestart)
{
    {
        CServerDataEngine engine(Config());
        EXPECT_EQ(engine.SavedPath(), m_Path);
        engine.Start();
        engine.CreateGroup("Video", ".1", nullptr);
        ASSERT_TRUE(engine.Transact("t", {COp("videoBitrate", ".1", "42"), COp("videoMode", ".1", "2"),
                                          COp("videoPassword", ".1", "pw")}).Success());
        engine.Stop();
    }
    // Restored at construction, before any group exists or any component reads.
    CServerDataEngine engine(Config());
    EXPECT_EQ(Get(engine, "videoBitrate", ".1"), "42");
    EXPECT_EQ(Get(engine, "videoPassword", ".1"), "pw");
    EXPECT_EQ(Get(engine, "videoMode", ".1"), "<none>");  // not saved
    // The file may hold secrets: only its owner reads it.
    auto perms = std::filesystem::status(m_Path).permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST_F(SavedValuesTest, ChangesAreWrittenShortlyAfterwards)
{
    QW::Clock::CManualScope manual;
    CServerDataEngine engine(Config());
    engine.Start();
    engine.UpdateVar("videoBitrate", ".1", "33");
    engine.UpdateVar("videoBitrate", ".1", "34");  // coalesced with the first
    ASSERT_TRUE(QW::Clock::WaitForTimedWaiters(1));
    EXPECT_FALSE(std::filesystem::exists(m_Path));
    QW::Clock::AdvanceMs(600);
    engine.WaitForEvents();
    EXPECT_NE(Read(m_Path).find("\"34\""), std::string::npos);
    engine.Stop();
}

TEST_F(SavedValuesTest, AClientTransactionReturnsOnceItsSavedValuesAreOnDisk)
{
    QW::Clock::CManualScope manual;  // no delay passes on its own
    CServerDataEngine engine(Config());
    engine.Start();
    engine.CreateGroup("Video", ".1", nullptr);
    ASSERT_TRUE(engine.Transact("t", {COp("videoBitrate", ".1", "77"), COp("videoMode", ".1", "2")}).Success());
    EXPECT_NE(Read(m_Path).find("\"77\""), std::string::npos);
    // One that changes no saved value waits for nothing and writes nothing.
    const uint64_t writes = engine.SavedWrites();
    ASSERT_TRUE(engine.Transact("t", {COp("videoMode", ".1", "3")}).Success());
    ASSERT_FALSE(engine.Transact("t", {COp("videoBitrate", ".1", "500")}).Success());
    EXPECT_EQ(engine.SavedWrites(), writes);

    // When the file cannot be written, the change stands but the client is told it is not saved.
    const std::filesystem::path folder = std::filesystem::path(m_Path).parent_path();
    std::filesystem::remove_all(folder);
    Write(folder.string(), "a file where the folder belongs");
    const CRet unsaved = engine.Transact("t", {COp("videoName", ".1", "lost")});
    EXPECT_FALSE(unsaved.Success());
    EXPECT_EQ(unsaved.Code(), CServerDataEngine::CODE_NOT_SAVED);
    EXPECT_EQ(unsaved.Message(), "the change is made but could not be saved to disk; it may be lost at a restart");
    EXPECT_EQ(Get(engine, "videoName", ".1"), "lost");
    // The next one that can be written takes both.
    std::filesystem::remove(folder);
    ASSERT_TRUE(engine.Transact("t", {COp("videoBitrate", ".1", "78")}).Success());
    const std::string saved = Read(m_Path);
    EXPECT_NE(saved.find("\"78\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"lost\""), std::string::npos) << saved;

    // A folder taken away while the server runs is made again by the write that misses it, and a
    // copy a write cut short left in the way of the last good one does not keep that from being made.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(engine.Transact("t", {COp("videoBitrate", ".1", "79")}).Success());
    EXPECT_NE(Read(m_Path).find("\"79\""), std::string::npos);
    Write(m_Path + ".bak.tmp", "left by a write cut short");
    ASSERT_TRUE(engine.Transact("t", {COp("videoBitrate", ".1", "80")}).Success());
    EXPECT_NE(Read(m_Path).find("\"80\""), std::string::npos);
    EXPECT_NE(Read(m_Path + ".bak").find("\"79\""), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(m_Path + ".bak.tmp"));
    engine.Stop();
}

TEST_F(SavedValuesTest, AFileCutOffInTheMiddleLosesNothingSavedBefore)
{
    Generation("20", "first");
    Generation("30", "second");  // the first generation is now the last good copy
    std::string whole = Read(m_Path);
    ASSERT_NE(whole.find("second"), std::string::npos);
    Write(m_Path, whole.substr(0, whole.size() / 2));  // a write torn in the middle

    {
        CServerDataEngine engine(Config());
        EXPECT_EQ(Get(engine, "videoBitrate", ".1"), "20");
        EXPECT_EQ(Get(engine, "videoName", ".1"), "first");
        engine.UpdateVar("videoBitrate", ".1", "40");
    }
    // The torn file was put aside and the next write made a complete one again.
    EXPECT_TRUE(std::filesystem::exists(m_Path + ".corrupt"));
    CServerDataEngine engine(Config());
    EXPECT_EQ(Get(engine, "videoBitrate", ".1"), "40");
    EXPECT_EQ(Get(engine, "videoName", ".1"), "first");
}

TEST_F(SavedValuesTest, AnUnfinishedTemporaryFileIsIgnored)
{
    Generation("20", "kept");
    Write(m_Path + ".tmp", "{\"values\": {\"videoBitrate\": {\".1\": \"9");
    // The temporary file of a write cut short, as the atomic replace names it, is removed too.
    Write(m_Path + ".Xy12Zq", "{\"values\": {\"videoBitrate\": {\".1\": \"9");
    CServerDataEngine engine(Config());
    EXPECT_EQ(Get(engine, "videoBitrate", ".1"), "20");
    EXPECT_FALSE(std::filesystem::exists(m_Path + ".Xy12Zq"));
}

TEST_F(SavedValuesTest, BadContentIsNeverLoaded)
{
    std::filesystem::create_directories(std::filesystem::path(m_Path).parent_path());
    // Out of range, unknown, not saved, malformed instance: each left out, the rest loaded.
    Write(m_Path, R"({"values": {"videoBitrate": {".1": "500", ".2": "50"}, "videoNope": {".1": "1"},
                     "videoMode": {".1": "2"}, "videoName": {"x.y": "bad", ".1": "good"}}})");
    {
        CServerDataEngine engine(Config());
        EXPECT_EQ(Get(engine, "videoBitrate", ".1"), "<none>");
        EXPECT_EQ(Get(engine, "videoBitrate", ".2"), "50");
        EXPECT_EQ(Get(engine, "videoMode", ".1"), "<none>");
        EXPECT_EQ(Get(engine, "videoName", ".1"), "good");
    }
    // Garbage with no good copy beside it: defaults, and the engine still starts.
    Write(m_Path, "garbage");
    std::filesystem::remove(m_Path + ".bak");
    CServerDataEngine engine(Config());
    engine.CreateGroup("Video", ".1", nullptr);
    EXPECT_EQ(Get(engine, "videoName", ".1"), "main");
}

TEST_F(SavedValuesTest, EachWriteHoldsEveryStoredSavedValueInTheUsualLayout)
{
    CServerDataEngine engine(Config());
    engine.CreateGroup("Video", ".1", nullptr);
    engine.CreateList("Stream", ".0", nullptr);
    const auto values = [&] {
        const std::string text = Read(m_Path);
        const auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
        EXPECT_TRUE(doc.is_object()) << text;
        // Laid out as nlohmann's dump(1) lays it out, the schema version first.
        EXPECT_EQ(text, doc.dump(1) + "\n");
        EXPECT_EQ(doc.value("schemaVersion", ""), engine.GetSchema().Version());
        return doc.is_object() ? doc["values"].dump() : "";
    };
    ASSERT_TRUE(engine.SaveNow());
    EXPECT_EQ(values(), "{}");

    engine.UpdateVar("videoBitrate", ".1", "10");  // the default: no change, but held from now on
    engine.UpdateVar("videoName", ".1", "first");
    CParam one(CParam::PT_OBJECT);
    one["streamNote"] = CParam("one");
    one["streamName"] = CParam("not saved");
    CParam two(CParam::PT_OBJECT);
    two["streamNote"] = CParam("two");
    engine.InsertRow("Stream", ".0", ".1", one);
    engine.InsertRow("Stream", ".0", ".2", two);
    ASSERT_TRUE(engine.SaveNow());
    EXPECT_EQ(values(), R"({"streamNote":{".1":"one",".2":"two"},"videoBitrate":{".1":"10"},"videoName":{".1":"first"}})");

    // Only what changed since is made again; the rest stands as it was.
    engine.UpdateVar("videoName", ".1", "second");
    engine.RemoveRow("Stream", ".0", ".1");
    ASSERT_TRUE(engine.SaveNow());
    EXPECT_EQ(values(), R"({"streamNote":{".2":"two"},"videoBitrate":{".1":"10"},"videoName":{".1":"second"}})");
    engine.RemoveRow("Stream", ".0", ".2");
    ASSERT_TRUE(engine.SaveNow());
    EXPECT_EQ(values(), R"({"streamNote":{},"videoBitrate":{".1":"10"},"videoName":{".1":"second"}})");

    // Texts to escape are escaped as nlohmann escapes them (the layout check above).
    engine.UpdateVar("videoName", ".1", "say \"hi\"\\\t\x01 \xc3\xa9");
    ASSERT_TRUE(engine.SaveNow());
    EXPECT_EQ(values(), R"({"streamNote":{},"videoBitrate":{".1":"10"},"videoName":{".1":"say \"hi\"\\\t\u0001 )"
                        "\xc3\xa9" R"("}})");

    // A component's text that is no valid UTF-8 is written with a replacement character, and the
    // write (and the server) goes on.
    engine.UpdateVar("videoName", ".1", "bad\xff");
    ASSERT_TRUE(engine.SaveNow());
    EXPECT_EQ(values(), R"({"streamNote":{},"videoBitrate":{".1":"10"},"videoName":{".1":"bad)" "\xEF\xBF\xBD" R"("}})");
}

TEST_F(SavedValuesTest, ResetReturnsSavedValuesToTheirDefaults)
{
    Generation("20", "named");
    CServerDataEngine engine(Config());
    engine.Start();
    engine.CreateGroup("Video", ".1", nullptr);
    engine.UpdateVar("videoState", ".1", "3");
    engine.ResetSavedToDefaults();
    EXPECT_EQ(Get(engine, "videoBitrate", ".1"), "10");
    EXPECT_EQ(Get(engine, "videoName", ".1"), "main");
    EXPECT_EQ(Get(engine, "videoState", ".1"), "3");  // not a saved variable
    EXPECT_EQ(Read(m_Path).find("named"), std::string::npos);
    engine.Stop();
}

TEST_F(SavedValuesTest, AGroupOwnerIsHandedItsSavedValues)
{
    Generation("20", "named");
    struct COwner : IZelHandler
    {
        std::string saved;
        void ProcessSavedVars(CParam& values, CServerDataEngine&) override { saved = values.Serialize(); }
    } owner;
    CServerDataEngine engine(Config());
    engine.CreateGroup("Video", ".1", &owner);
    EXPECT_EQ(owner.saved, "{\"videoBitrate\":\"20\",\"videoName\":\"named\"}");
    engine.UnregisterHandler(&owner);
}
}  // namespace
