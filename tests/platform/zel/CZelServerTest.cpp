/*
 * Runs a server from the shared fixture and checks it at three levels: values kept across start
 * and stop, the HTTP listener with its address and token files, and the backend that serves API
 * requests from the engine. The order is Build, StartServer, then StartListening where a port is
 * needed, and Stop. Changes go in through the engine or the backend and are seen again as engine
 * values, sink entries or subscription callbacks. Events are delivered asynchronously, so tests
 * that collect them wait for the engine before comparing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <vector>

#include <boost/beast/http.hpp>

#include "../../support/ApiTestClient.h"
#include "CEngineApiBackend.h"
#include "CFs.h"
#include "COid.h"
#include "EngineTestSupport.h"
#include "ZelServerTestSupport.h"

namespace
{
using ZEL::COid;
using ZEL::CParam;
using Backend = ZEL::IApiBackend;

class ZelServer : public ZelTest::CServerFixture
{
protected:
    ZelTest::CJournal m_Journal;
    // Keeps a reference to m_Journal, so the journal has to be declared first.
    ZelTest::CRecordingSink m_Sink{m_Journal};

    // The engine was given a plain pointer to m_Sink, so the subscription is withdrawn before the
    // base teardown deals with the server. Without a server, as when a test ends before Build,
    // there is no engine to ask.
    void TearDown() override
    {
        if (m_Server)
        {
            Engine().UnsubscribeAll(&m_Sink);
        }
        ZelTest::CServerFixture::TearDown();
    }
};

TEST_F(ZelServer, SavedValuesAreThereBeforeTheStartAndWrittenAtTheStop)
{
    // The file has to be in place before Build, because the values are expected to be loaded by
    // then and not only at StartServer.
    WriteBoardFile("/var/config/zel/saved.json",
                   R"({"values": {"networksettingsHostnameNew": {".0": "kept"}}})");
    Build();
    EXPECT_EQ(Value("networksettingsHostnameNew", ".0"), "kept");

    m_Server->StartServer();
    Engine().UpdateVar("networksettingsPrimaryNameserver", COid(".0"), "10.0.0.53");
    m_Server->Stop();
    CParam saved;
    ASSERT_TRUE(saved.DeserializeFile("/var/config/zel/saved.json"));
    EXPECT_EQ(saved["values"]["networksettingsPrimaryNameserver"][".0"].ToString(), "10.0.0.53");
    // The value that came from the old file must survive the rewrite too, not just the one changed
    // during the run.
    EXPECT_EQ(saved["values"]["networksettingsHostnameNew"][".0"].ToString(), "kept");
}

TEST_F(ZelServer, ARootWithoutDeclarationsUsesTheSourceTreesSchema)
{
    const std::string empty = QW::Path::Resolve("/empty-schema");
    std::filesystem::create_directories(empty);
    Build(empty);
    EXPECT_EQ(m_Server->GetSchemaDir(), std::string(KORVALEN_SOURCE_DIR) + "/schema");
    // Finding a table shows that the declarations were really loaded, not only that the directory
    // name was switched.
    EXPECT_NE(Engine().GetSchema().FindTable("Upload"), nullptr);
}

TEST_F(ZelServer, ListensOnTheAskedAddressOnceStartedAndRecordsItsUrl)
{
    const std::string addressFile = QW::Path::Resolve(ZEL::CZelServer::API_ADDRESS_FILE);
    for (const std::string host : {"127.0.0.1", "[::1]"})
    {
        // Port 0 lets the system choose a free port, so the real one is known only after
        // StartListening and the expected URL is built from GetListenPort. The IPv6 host keeps its
        // brackets, as a URL needs them.
        Build(std::string(KORVALEN_SOURCE_DIR) + "/schema", host + ":0");
        EXPECT_EQ(m_Server->GetListenPort(), 0u);
        m_Server->StartServer();
        m_Server->StartListening();
        ASSERT_NE(m_Server->GetListenPort(), 0u) << host;
        EXPECT_TRUE(std::filesystem::exists(QW::Path::Resolve(ZEL::CZelServer::API_TOKEN_FILE)));
        std::string url;
        std::ifstream(addressFile) >> url;
        EXPECT_EQ(url, "http://" + host + ":" + std::to_string(m_Server->GetListenPort()));
        m_Server->Stop();
        EXPECT_EQ(m_Server->GetListenPort(), 0u);
        // The recorded address goes away with the listener, so no client is led to a port that is
        // closed.
        EXPECT_FALSE(std::filesystem::exists(addressFile));
    }
}

TEST_F(ZelServer, AClientTextThatIsNoUtf8StillReachesTheEventStream)
{
    Build();
    m_Server->StartServer();
    // The upload needs its row to exist, and rows of this table are made on the engine side, not
    // by a client.
    Engine().InsertRow("Upload", COid(".0"), COid::Str2Oid("Edid", false), CParam(), CParam(), CParam());
    m_Server->StartListening();
    std::string token;
    std::ifstream(QW::Path::Resolve(ZEL::CZelServer::API_TOKEN_FILE)) >> token;

    TestSupport::ApiTestClient stream(m_Server->GetListenPort(), token);
    // Sent as raw text because an event stream stays open and has no complete response to wait
    // for.
    stream.Send("GET /api/v1/events?label=uploadFileName HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                "\r\n\r\n");
    std::string got;
    // The upload must wait for this line; a change made before the subscription stands could be
    // missed.
    ASSERT_TRUE(stream.ReadUntil(": subscribed\n\n", got));

    // A file name is any plain name the client sends, in whatever encoding.
    TestSupport::ApiTestClient client(m_Server->GetListenPort(), token);
    // %FF decodes to the byte 0xFF, which cannot occur in UTF-8.
    EXPECT_EQ(client.Request(boost::beast::http::verb::post, "/api/v1/upload?row=Edid&name=%FFmonitor.bin", "EDID")
                  .status,
              201u);
    got.clear();
    ASSERT_TRUE(stream.ReadUntil("\n\n", got)) << "the change was lost";
    // In the stream the bad byte becomes U+FFFD, the bytes EF BF BD, while the engine keeps the
    // raw byte. The escapes end properly only because m is no hex digit; a name starting with a to
    // f would be read as part of them.
    EXPECT_NE(got.find("\"value\":\"\xEF\xBF\xBDmonitor.bin\""), std::string::npos) << got;
    EXPECT_EQ(Value("uploadFileName", COid::Str2Oid("Edid", false).OidStr().c_str()), "\xFFmonitor.bin");
}

// Adds a backend on a started server, with the NetworkSettings group present at .0, where these
// tests write.
class EngineApiBackend : public ZelServer
{
protected:
    std::unique_ptr<ZEL::CEngineApiBackend> m_Backend;

    void SetUp() override
    {
        Build();
        m_Server->StartServer();
        Engine().CreateGroup("NetworkSettings", COid(".0"), nullptr);
        m_Backend = std::make_unique<ZEL::CEngineApiBackend>(Engine());
    }
    void TearDown() override
    {
        // The backend was built on the engine, so it goes before the server does.
        m_Backend.reset();
        ZelServer::TearDown();
    }
};

TEST_F(EngineApiBackend, TransactionsAreRefusedWithEachOperationNamed)
{
    Backend::CResult ok = m_Backend->Transaction({{"networksettingsHostnameNew", ".0", "unit-1"}});
    EXPECT_EQ(ok.status, Backend::STATUS_OK) << ok.message;
    EXPECT_EQ(Value("networksettingsHostnameNew", ".0"), "unit-1");

    // Operation 0 is valid, 1 writes a status and 2 names an unknown variable. The refusals carry
    // the indexes 1 and 2, and operation 0 is not applied either, so the value stays unit-1.
    Backend::CResult refused = m_Backend->Transaction(
        {{"networksettingsHostnameNew", ".0", "unit-2"}, {"unitServerStatus", ".0", "0"}, {"nosuchVariable", ".0", "1"}});
    ASSERT_EQ(refused.status, Backend::STATUS_REFUSED);
    ASSERT_EQ(refused.refused.size(), 2u);
    EXPECT_EQ(refused.refused[0].index, 1u);
    EXPECT_EQ(refused.refused[0].label, "unitServerStatus");
    EXPECT_FALSE(refused.refused[0].message.empty());
    EXPECT_EQ(refused.refused[1].index, 2u);
    EXPECT_EQ(Value("networksettingsHostnameNew", ".0"), "unit-1") << "all or nothing";

    // An instance that cannot be parsed makes the request itself invalid, which is a different
    // status from a refused operation.
    EXPECT_EQ(m_Backend->Transaction({{"networksettingsHostnameNew", "not an instance", "x"}}).status,
              Backend::STATUS_INVALID);
}

TEST_F(EngineApiBackend, SubmittedTransactionsRunTogetherInOrderEachAllOrNothing)
{
    std::mutex mutex;
    std::vector<std::string> changes;
    std::vector<Backend::Status_e> results;
    const uint64_t sub = m_Backend->Subscribe({{"networksettingsHostnameNew"}, "%"}, [&](const Backend::CChange& c) {
        std::lock_guard<std::mutex> lock(mutex);
        changes.push_back(c.newValue);
    });
    // The framework thread is held while the requests come, so they wait for it together.
    std::promise<void> release;
    // A shared_future can be copied into the submitted lambda; a plain future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(m_Backend->Submit([released] { released.wait(); }));
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i)
    {
        const std::string name = "unit-" + std::to_string(i);
        std::vector<Backend::COpRequest> ops{{"networksettingsHostnameNew", ".0", name}};
        // Refuses i = 2, 5, 8, 11, 14 and 17, which leaves 14 accepted names, the last being
        // unit-19.
        if (i % 3 == 2)
        {
            ops.push_back({"unitServerStatus", ".0", "0"});  // a status: the whole request is refused
        }
        else
        {
            expected.push_back(name);
        }
        // ops is captured by copy because it ends with this loop pass, long before the held thread
        // runs the task. The other captures are locals of the test and outlive the wait below.
        ASSERT_TRUE(m_Backend->Submit([&, ops] {
            const Backend::CResult result = m_Backend->Transaction(ops);
            std::lock_guard<std::mutex> lock(mutex);
            results.push_back(result.status);
        }));
    }
    // Must come before WaitForEvents, which would otherwise wait for a thread that is itself held.
    // The test relies on that wait to cover the submitted tasks as well as the change events.
    release.set_value();
    Engine().WaitForEvents();
    m_Backend->Unsubscribe(sub);
    ASSERT_EQ(results.size(), 20u);
    for (size_t i = 0; i < results.size(); ++i)
    {
        // Tasks run in the order submitted, so the position in results equals the i of the
        // request.
        EXPECT_EQ(results[i], i % 3 == 2 ? Backend::STATUS_REFUSED : Backend::STATUS_OK) << i;
    }
    EXPECT_EQ(changes, expected);
    EXPECT_EQ(Value("networksettingsHostnameNew", ".0"), expected.back());
}

TEST_F(EngineApiBackend, ReadsRowsAndSchema)
{
    Engine().UpdateVar("unitStatus", COid(".0"), "1");
    Backend::CResult read = m_Backend->Read({"unitStatus.0", "versionLabel", "nothingHere.%"});
    ASSERT_EQ(read.status, Backend::STATUS_OK);
    // Only unitStatus appears: the other two patterns add no member to the body and do not make
    // the read fail.
    EXPECT_EQ(read.body, (nlohmann::json{{"unitStatus", {{".0", "1"}}}}));

    // An unknown table and a missing row are both not found, whereas a known table whose rows
    // clients may not create gives a refusal.
    EXPECT_EQ(m_Backend->RowCreate("NoSuchList", ".1", nlohmann::json::object()).status, Backend::STATUS_NOT_FOUND);
    EXPECT_EQ(m_Backend->RowDestroy("Upload", ".1.2").status, Backend::STATUS_NOT_FOUND);
    EXPECT_EQ(m_Backend->RowCreate("Upload", ".1", nlohmann::json::object()).status, Backend::STATUS_REFUSED)
        << "upload rows are the components'";

    Backend::CResult schema = m_Backend->Schema();
    ASSERT_EQ(schema.status, Backend::STATUS_OK);
    const auto& upload = schema.body["tables"]["Upload"];
    EXPECT_EQ(upload["kind"], "list");
    EXPECT_EQ(upload["variables"]["uploadProcessFile"]["access"], "action");
    EXPECT_EQ(upload["variables"]["uploadProcessFile"]["type"], "integer");
    EXPECT_EQ(upload["variables"]["uploadFilePath"]["access"], "status");
    EXPECT_EQ(upload["variables"]["uploadFilePath"]["type"], "text");
    // The bound, 2^32 - 1, is delivered as text and not as a JSON number.
    EXPECT_EQ(schema.body["tables"]["NetworkInterface"]["variables"]["networkinterfaceChangeIndicator"]["max"],
              "4294967295");
}

TEST_F(EngineApiBackend, UploadsAreBoundedPerRowAndAnnouncedInOrder)
{
    for (const char* row : {"Edid", "VideoSdp.ch1", "ImageUpdate"})
    {
        Engine().InsertRow("Upload", COid(".0"), COid::Str2Oid(row, false), CParam(), CParam(), CParam());
    }
    uint64_t limit = 0;
    EXPECT_FALSE(m_Backend->UploadLimit("CaCert", limit)) << "no such row";
    // The limit depends on the row: 65536 bytes for Edid, 4096 for VideoSdp.ch1 and more than
    // 67108864 for ImageUpdate.
    ASSERT_TRUE(m_Backend->UploadLimit("Edid", limit));
    EXPECT_EQ(limit, 64u * 1024);
    ASSERT_TRUE(m_Backend->UploadLimit("VideoSdp.ch1", limit));
    EXPECT_EQ(limit, 4096u);
    ASSERT_TRUE(m_Backend->UploadLimit("ImageUpdate", limit));
    EXPECT_GT(limit, 64u * 1024 * 1024);

    const COid edid = COid::Str2Oid("Edid", false);
    for (const char* label : {"uploadFileName", "uploadFilePath", "uploadProcessFile"})
    {
        Engine().Subscribe(label, &m_Sink, edid);
    }
    // Upload takes the resolved path under the test root, while the engine value holds the path
    // without that root.
    const std::string stored = QW::Path::Resolve("/mnt/upload/edid-1");
    // The second round repeats name and path, so those two give no further event.
    // uploadProcessFile is an action that reads 0 again afterwards, so it fires 0>1 both times,
    // which makes four entries. Name and path come ahead of the first trigger, so the owner has
    // them when it acts.
    for (int round = 0; round < 2; ++round)
    {
        Backend::CResult result = m_Backend->Upload("Edid", "monitor.bin", stored);
        ASSERT_EQ(result.status, Backend::STATUS_OK) << result.message;
    }
    Engine().WaitForEvents();
    const std::string inst = edid.OidStr();
    // Each upload is a change for the owner, even of the same file.
    EXPECT_EQ(m_Journal.Entries(),
              (std::vector<std::string>{"uploadFileName" + inst + " >monitor.bin",
                                        "uploadFilePath" + inst + " >/mnt/upload/edid-1",
                                        "uploadProcessFile" + inst + " 0>1", "uploadProcessFile" + inst + " 0>1"}));
    EXPECT_EQ(Value("uploadProcessFile", inst.c_str()), "0");

    EXPECT_EQ(m_Backend->Upload("Edid", "x", QW::Path::Resolve("/etc/passwd")).status, Backend::STATUS_FAILED);
    EXPECT_EQ(m_Backend->Upload("CaCert", "x", stored).status, Backend::STATUS_NOT_FOUND);
}

TEST_F(EngineApiBackend, EventStreamFollowsItsLabelsAndInstances)
{
    std::mutex mutex;
    std::vector<std::string> seen;
    Backend::CEventFilter filter;
    // The percent sign stands for any rest of a label, and both the label and the instance must
    // match. Of the updates below, unitStatus at .1 fails on the instance and unitServerStatus on
    // the label, which leaves two.
    filter.labels = {"networksettings%", "unitStatus"};
    filter.instPattern = ".0";
    uint64_t id = m_Backend->Subscribe(filter, [&](const Backend::CChange& change) {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(change.label + change.inst + " " + change.oldValue + ">" + change.newValue);
    });
    ASSERT_NE(id, 0u);
    Engine().UpdateVar("networksettingsHostnameNew", COid(".0"), "a");
    Engine().UpdateVar("unitStatus", COid(".0"), "2");
    Engine().UpdateVar("unitStatus", COid(".1"), "2");
    Engine().UpdateVar("unitServerStatus", COid(".0"), "1");
    // Waiting before Unsubscribe lets the queued changes arrive; the update after it then shows
    // that nothing more is delivered.
    Engine().WaitForEvents();
    m_Backend->Unsubscribe(id);
    Engine().UpdateVar("unitStatus", COid(".0"), "1");
    Engine().WaitForEvents();
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"networksettingsHostnameNew.0 >a", "unitStatus.0 >2"}));
}
}  // namespace
