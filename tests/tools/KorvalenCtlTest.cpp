// korvalen-ctl run as a user runs it, against the management API served from a small in-memory
// data model.

#include <fnmatch.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/CommandRun.h"
#include "../support/TempFolder.h"
#include "CApiServer.h"
#include "IApiBackend.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
const std::string kCtl = std::string(KORVALEN_BINARY_DIR) + "/tools/korvalen-ctl/korvalen-ctl";

bool Matches(const std::string& pattern, const std::string& text)
{
    std::string glob = pattern;
    std::replace(glob.begin(), glob.end(), '%', '*');
    return ::fnmatch(glob.c_str(), text.c_str(), 0) == 0;
}

// A few variables with a range check on unitMode, one list of rows and the Edid upload row.
class CModel : public ZEL::IApiBackend
{
public:
    CResult Read(const std::vector<std::string>& names) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Calls;
        json out = json::object();
        for (const auto& name : names)
        {
            const size_t dot = name.find('.');
            const std::string labels = name.substr(0, dot);
            const std::string insts = dot == std::string::npos ? "%" : name.substr(dot);
            for (const auto& [label, instances] : m_Values)
            {
                for (const auto& [inst, value] : instances)
                {
                    if (Matches(labels, label) && Matches(insts, inst))
                        out[label][inst] = value;
                }
            }
        }
        return CResult::Ok(out);
    }

    CResult Transaction(const std::vector<COpRequest>& ops) override
    {
        std::vector<CChange> changes;
        std::vector<ChangeCallback_t> callbacks;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            ++m_Calls;
            CResult refused = CResult::Fail(STATUS_REFUSED, "transaction refused");
            for (size_t i = 0; i < ops.size(); ++i)
            {
                if (!m_Values.count(ops[i].label))
                    refused.refused.push_back({i, ops[i].label, ops[i].inst, "no such variable"});
                else if (ops[i].label == "unitMode" && ops[i].value != "1" && ops[i].value != "2")
                    refused.refused.push_back(
                        {i, ops[i].label, ops[i].inst, "value " + ops[i].value + " is out of range 1..2"});
            }
            if (!refused.refused.empty())
                return refused;
            for (const auto& op : ops)
            {
                std::string& held = m_Values[op.label][op.inst];
                if (held != op.value)
                    changes.push_back({op.label, op.inst, held, op.value});
                held = op.value;
            }
            for (const auto& [id, subscriber] : m_Subscribers)
                callbacks.push_back(subscriber);
        }
        for (const auto& change : changes)
            for (const auto& callback : callbacks)
                callback(change);
        return CResult::Ok(json{{"ops", ops.size()}});
    }

    CResult RowCreate(const std::string& list, const std::string& row, const json& columns) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Calls;
        if (list != "IpmxInputIgmp")
            return CResult::Fail(STATUS_NOT_FOUND, "no such list: " + list);
        m_Rows[row] = columns;
        return CResult::Ok();
    }

    CResult RowDestroy(const std::string& list, const std::string& row) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Calls;
        if (list != "IpmxInputIgmp" || m_Rows.erase(row) == 0)
            return CResult::Fail(STATUS_NOT_FOUND, "no row " + row + " in " + list);
        return CResult::Ok();
    }

    CResult Schema() override
    {
        ++m_Calls;
        return CResult::Ok(json{{"tables", {{"Unit", {{"kind", "group"}}}}}});
    }

    bool UploadLimit(const std::string& row, uint64_t& maxBytes) override
    {
        maxBytes = 64 * 1024;
        return row == "Edid";
    }

    CResult Upload(const std::string& row, const std::string& fileName,
                   const std::string& storedPath) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        ++m_Calls;
        std::ifstream in(storedPath, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        m_Uploads[row] = {fileName, bytes.str()};
        return CResult::Ok(json{{"row", row}, {"name", fileName}});
    }

    uint64_t Subscribe(const CEventFilter& filter, ChangeCallback_t callback) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        const uint64_t id = ++m_NextId;
        m_Subscribers[id] = [filter, callback](const CChange& change)
        {
            const bool label = filter.labels.empty() ||
                               std::any_of(filter.labels.begin(), filter.labels.end(),
                                           [&](const std::string& l) { return Matches(l, change.label); });
            if (label && Matches(filter.instPattern, change.inst))
                callback(change);
        };
        return id;
    }

    void Unsubscribe(uint64_t id) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Subscribers.erase(id);
    }

    bool IsSecret(const std::string&) const override { return false; }

    std::string Value(const std::string& label, const std::string& inst)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Values[label][inst];
    }

    std::mutex m_Mutex;
    std::map<std::string, std::map<std::string, std::string>> m_Values = {
        {"unitServerStatus", {{".0", "1"}}},
        {"unitMode", {{".0", "2"}}},
        {"ipmxinputState", {{".1.1", "1"}, {".2.1", "2"}}},
    };
    std::map<std::string, json> m_Rows;
    std::map<std::string, std::pair<std::string, std::string>> m_Uploads;
    std::map<uint64_t, ChangeCallback_t> m_Subscribers;
    uint64_t m_NextId = 0;
    std::atomic<int> m_Calls{0};
};

class CtlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_Root.empty());
        fs::create_directories(m_Root / "var/config/zel");
        fs::create_directories(m_Root / "mnt/upload");
        ZEL::CApiServer::CConfig config;
        config.port = 0;
        config.tokenFile = (m_Root / "var/config/zel/api-token").string();
        config.uploadDir = (m_Root / "mnt/upload").string();
        config.sdpDir = (m_Root / "sdp").string();
        m_Server = std::make_unique<ZEL::CApiServer>(m_Model, config);
        ASSERT_TRUE(m_Server->Start());
        m_Url = "http://127.0.0.1:" + std::to_string(m_Server->GetPort());
    }

    void TearDown() override
    {
        if (m_Server)
            m_Server->Stop();
    }

    // Runs korvalen-ctl with the options that reach this server in front of args.
    TestSupport::CommandResult Ctl(const std::vector<std::string>& args, const std::string& input = "",
                                   bool reach = true)
    {
        std::vector<std::string> argv = {kCtl};
        if (reach)
            argv.insert(argv.end(), {"--root", m_Root.string(), "--url", m_Url});
        argv.insert(argv.end(), args.begin(), args.end());
        return TestSupport::RunCommand(argv, m_Root, input);
    }

    TestSupport::CTempFolder m_Folder{"korvalen-ctl-test"};
    const fs::path m_Root = m_Folder.Path();
    CModel m_Model;
    std::unique_ptr<ZEL::CApiServer> m_Server;
    std::string m_Url;
};

TEST_F(CtlTest, GetAndListPrintValues)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"get", "unitServerStatus", ".0"}, "1\n"},
        {{"get", "unitServerStatus", "0"}, "1\n"},
        {{"get", "ipmxinputState"}, ".1.1 1\n.2.1 2\n"},
        {{"get", "ipmxinputState", ".1.%"}, ".1.1 1\n"},
        {{"list", "unit%"}, "unitMode .0 2\nunitServerStatus .0 1\n"},
        {{"list", "ipmxinputState.2.%"}, "ipmxinputState .2.1 2\n"},
    };
    for (const Case& c : cases)
    {
        const TestSupport::CommandResult result = Ctl(c.args);
        EXPECT_EQ(result.status, 0) << c.args[1] << result.err;
        EXPECT_EQ(result.out, c.out) << c.args[1];
    }
    const TestSupport::CommandResult asJson = Ctl({"--json", "get", "unitServerStatus", ".0"});
    EXPECT_EQ(json::parse(asJson.out)["values"]["unitServerStatus"][".0"], "1");

    const TestSupport::CommandResult missing = Ctl({"get", "unitNothing", ".0"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("no value of unitNothing at .0"), std::string::npos) << missing.err;
}

TEST_F(CtlTest, WritesAreDoneOrRefusedWithTheServersMessage)
{
    EXPECT_EQ(Ctl({"set", "unitMode", ".0", "1"}).status, 0);
    EXPECT_EQ(m_Model.Value("unitMode", ".0"), "1");

    const TestSupport::CommandResult refused = Ctl({"set", "unitMode", ".0", "7"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("HTTP 422"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("refused: operation 0 (unitMode .0): value 7 is out of range 1..2"),
              std::string::npos)
        << refused.err;
    EXPECT_EQ(m_Model.Value("unitMode", ".0"), "1");

    // A transaction from a file: all or nothing, every refusal named.
    const fs::path file = m_Root / "txn.json";
    std::ofstream(file) << R"({"ops": [{"label": "unitMode", "inst": ".0", "value": "2"},
                                     {"label": "unitNothing", "inst": ".0", "value": "1"},
                                     {"label": "unitMode", "inst": ".0", "value": "0"}]})";
    const TestSupport::CommandResult txn = Ctl({"txn", file.string()});
    EXPECT_EQ(txn.status, 1);
    EXPECT_NE(txn.err.find("operation 1 (unitNothing .0): no such variable"), std::string::npos) << txn.err;
    EXPECT_NE(txn.err.find("operation 2 (unitMode .0): value 0 is out of range 1..2"), std::string::npos)
        << txn.err;
    EXPECT_EQ(m_Model.Value("unitMode", ".0"), "1");

    // From standard input, as a bare list of operations.
    EXPECT_EQ(Ctl({"txn", "-"}, R"([{"label": "unitMode", "inst": ".0", "value": "2"}])").status, 0);
    EXPECT_EQ(m_Model.Value("unitMode", ".0"), "2");

    const int before = m_Model.m_Calls;
    const TestSupport::CommandResult notJson = Ctl({"txn", "-"}, "{\"ops\": [");
    EXPECT_EQ(notJson.status, 1);
    EXPECT_NE(notJson.err.find("not JSON"), std::string::npos);
    EXPECT_EQ(m_Model.m_Calls, before);
}

TEST_F(CtlTest, RowsUploadAndSchema)
{
    EXPECT_EQ(
        Ctl({"row", "create", "IpmxInputIgmp", ".1.1.1.1.192.168.10.5", "ipmxinputigmpSourceIp=192.168.10.5"})
            .status,
        0);
    ASSERT_EQ(m_Model.m_Rows.count(".1.1.1.1.192.168.10.5"), 1u);
    EXPECT_EQ(m_Model.m_Rows[".1.1.1.1.192.168.10.5"]["ipmxinputigmpSourceIp"], "192.168.10.5");
    EXPECT_EQ(Ctl({"row", "destroy", "IpmxInputIgmp", ".1.1.1.1.192.168.10.5"}).status, 0);
    const TestSupport::CommandResult gone = Ctl({"row", "destroy", "IpmxInputIgmp", ".1.1.1.1.192.168.10.5"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("no row .1.1.1.1.192.168.10.5 in IpmxInputIgmp (HTTP 404)"), std::string::npos)
        << gone.err;

    const fs::path edid = m_Root / "my monitor.bin";
    std::ofstream(edid, std::ios::binary) << std::string("\x00\xff\xff\xff\xff\xff\xff\x00", 8);
    const TestSupport::CommandResult upload = Ctl({"upload", "Edid", edid.string()});
    EXPECT_EQ(upload.status, 0) << upload.err;
    EXPECT_EQ(m_Model.m_Uploads["Edid"].first, "my monitor.bin");
    EXPECT_EQ(m_Model.m_Uploads["Edid"].second, std::string("\x00\xff\xff\xff\xff\xff\xff\x00", 8));
    EXPECT_EQ(Ctl({"upload", "NoSuchRow", edid.string()}).status, 1);
    // Past the row's bound: refused from the announced length, nothing handed over.
    const fs::path big = m_Root / "big.bin";
    std::ofstream(big, std::ios::binary) << std::string(200 * 1024, 'x');
    const TestSupport::CommandResult tooBig = Ctl({"upload", "Edid", big.string()});
    EXPECT_EQ(tooBig.status, 1);
    EXPECT_NE(tooBig.err.find("HTTP 413"), std::string::npos) << tooBig.err;
    EXPECT_EQ(m_Model.m_Uploads["Edid"].first, "my monitor.bin");

    const TestSupport::CommandResult schema = Ctl({"schema"});
    EXPECT_EQ(schema.status, 0);
    EXPECT_EQ(json::parse(schema.out)["tables"]["Unit"]["kind"], "group");
}

TEST_F(CtlTest, WatchSeesAChange)
{
    const std::string command = TestSupport::CommandLine({kCtl, "--root", m_Root.string(), "--url", m_Url,
                                                          "watch", "--count", "1", "unitMode.0"}) +
                                " 2>&1";
    FILE* watch = ::popen(command.c_str(), "r");
    ASSERT_NE(watch, nullptr);
    char line[512];
    // The first line says the subscription is in place; only then is a change sure to be seen.
    ASSERT_NE(std::fgets(line, sizeof line, watch), nullptr);
    EXPECT_STREQ(line, "korvalen-ctl: watching unitMode.0\n");
    ASSERT_EQ(m_Model.Transaction({{"unitServerStatus", ".0", "2"}, {"unitMode", ".0", "1"}}).status,
              ZEL::IApiBackend::STATUS_OK);
    ASSERT_NE(std::fgets(line, sizeof line, watch), nullptr);
    EXPECT_STREQ(line, "unitMode .0 1\n");
    const int status = ::pclose(watch);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(CtlTest, ReachAndTokenFailuresAreClear)
{
    std::ofstream(m_Root / "wrong-token") << "0123\n";
    const TestSupport::CommandResult wrong = Ctl(
        {"--token-file", (m_Root / "wrong-token").string(), "--url", m_Url, "get", "unitServerStatus", ".0"},
        "", false);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("HTTP 401"), std::string::npos) << wrong.err;
    const TestSupport::CommandResult wrongWatch =
        Ctl({"--token-file", (m_Root / "wrong-token").string(), "--url", m_Url, "watch"}, "", false);
    EXPECT_EQ(wrongWatch.status, 1);
    EXPECT_NE(wrongWatch.err.find("HTTP 401"), std::string::npos) << "[" << wrongWatch.err << "]";

    const TestSupport::CommandResult noToken =
        Ctl({"--root", (m_Root / "elsewhere").string(), "get", "unitServerStatus"}, "", false);
    EXPECT_EQ(noToken.status, 1);
    EXPECT_NE(noToken.err.find("cannot read the token file"), std::string::npos) << noToken.err;

    const std::string port = std::to_string(m_Server->GetPort());
    m_Server->Stop();
    const TestSupport::CommandResult down = Ctl({"get", "unitServerStatus", ".0"});
    EXPECT_EQ(down.status, 1);
    EXPECT_NE(down.err.find("cannot connect to 127.0.0.1:" + port), std::string::npos) << down.err;
}

TEST_F(CtlTest, BadArgumentsSendNothing)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"get"},
        {"get", "a", "b", "c"},
        {"get", "unit%", ".0"},
        {"set", "unitMode", ".0"},
        {"list"},
        {"txn"},
        {"row", "create", "IpmxInputIgmp"},
        {"row", "create", "IpmxInputIgmp", ".1", "novalue"},
        {"row", "rename", "IpmxInputIgmp", ".1"},
        {"watch", "--count", "0"},
        {"watch", "a", "b"},
        {"upload", "Edid"},
        {"schema", "extra"},
        {"--bogus", "schema"},
        {"--url", "ftp://127.0.0.1:1", "schema"},
        {"--url", "http://127.0.0.1:99999", "schema"},
        {"--timeout", "soon", "schema"},
    };
    for (const auto& args : cases)
    {
        std::string shown;
        for (const auto& arg : args)
            shown += "[" + arg + "]";
        const int before = m_Model.m_Calls;
        const TestSupport::CommandResult result = Ctl(args);
        EXPECT_NE(result.status, 0) << shown;
        EXPECT_NE(result.err.find("korvalen-ctl: "), std::string::npos) << shown;
        EXPECT_EQ(m_Model.m_Calls, before) << shown;
    }
}
}  // namespace
