// korvalen-ctl run as a user runs it, against the management API served from a small in-memory
// data model.

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "../support/CommandRun.h"
#include "../support/FakeApiBackend.h"
#include "../support/TempFolder.h"
#include "CApiServer.h"
#include "Path.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
// Runs the korvalen-ctl binary as a child process and judges it by its exit status, its output,
// its messages and what the data model holds afterwards. The fixture serves m_Model through a real
// API server inside the test process, so a test can read or change the model directly while the
// tool goes over HTTP. CCannedServer takes that server's place where a test needs broken streams
// or odd answers. Ctl builds the command line; with reach set to false the caller names the server
// and the token itself.
const std::string kCtl = std::string(KORVALEN_BINARY_DIR) + "/tools/korvalen-ctl/korvalen-ctl";

// Answers each connection with the next of its HTTP answers, whatever was asked: a server whose
// answers do not hold what the client expects of them.
class CCannedServer
{
public:
    // Port 0 lets the system pick a free port, which Url reads back. The acceptor listens as soon
    // as it is constructed, so a client may connect before the thread reaches accept.
    explicit CCannedServer(std::vector<std::string> answers)
        : m_Acceptor(m_Io, {boost::asio::ip::make_address("127.0.0.1"), 0})
    {
        // Started in the constructor body, when the members the thread uses already exist. The
        // answers move into the lambda, so the thread owns them.
        m_Thread = std::thread(
            [this, answers = std::move(answers)]
            {
                for (const std::string& answer : answers)
                {
                    boost::asio::ip::tcp::socket socket(m_Io);
                    boost::system::error_code ec;
                    m_Acceptor.accept(socket, ec);
                    // This is how the destructor ends the thread early: shutting the listening
                    // socket down makes accept fail, and the answers left over are dropped.
                    if (ec)
                        return;
                    boost::beast::flat_buffer buffer;
                    boost::beast::http::request<boost::beast::http::string_body> request;
                    // The request is read before the answer goes out. A read error is not looked
                    // at: the connection still uses up one answer, and its entry in LastEventIds
                    // is whatever was parsed, or "".
                    boost::beast::http::read(socket, buffer, request, ec);
                    {
                        std::lock_guard<std::mutex> lock(m_Mutex);
                        // Recorded before the answer is written, so a client that has read its
                        // answer is already in the list when the test asks for it.
                        m_LastEventIds.emplace_back(request["Last-Event-ID"]);
                    }
                    boost::asio::write(socket, boost::asio::buffer(answer), ec);
                    // Ends the connection after one answer. For an event stream this is the break
                    // that makes the client connect again.
                    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ec);
                }
            });
    }
    ~CCannedServer()
    {
        ::shutdown(m_Acceptor.native_handle(), SHUT_RDWR);  // ends a wait for a client that never came
        // The join must come before the members go away, since the thread uses the acceptor, the
        // mutex and the list. Destroying a joinable std::thread would also end the whole process.
        m_Thread.join();
    }
    CCannedServer(const CCannedServer&) = delete;
    CCannedServer& operator=(const CCannedServer&) = delete;

    std::string Url() const
    {
        return "http://127.0.0.1:" + std::to_string(m_Acceptor.local_endpoint().port());
    }

    // The Last-Event-ID of each request so far ("" when it had none).
    std::vector<std::string> LastEventIds()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_LastEventIds;
    }

    // An answer with a JSON body, or an event stream when type says so.
    static std::string Answer(const std::string& status, const std::string& body,
                              const std::string& type = "application/json")
    {
        // Content-Length is computed from the body, so the answer is complete HTTP even when the
        // body is an event stream that stops after a few events.
        return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    }

private:
    boost::asio::io_context m_Io;
    // Built on m_Io, so it has to be declared after it; destruction in reverse order then closes
    // the acceptor first.
    boost::asio::ip::tcp::acceptor m_Acceptor;
    std::mutex m_Mutex;  // guards m_LastEventIds
    std::vector<std::string> m_LastEventIds;
    std::thread m_Thread;
};

// The members depend on their order: the folder gives the root path, the root path gives the board
// root, and the server comes after the model it serves. They are destroyed in reverse, so the
// server goes before the model and the folder.
class CtlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // An empty root would turn the paths below into relative ones and create folders in the
        // working directory. A fatal failure here also keeps the test body from running.
        ASSERT_FALSE(m_Root.empty());
        fs::create_directories(m_Root / "var/config/zel");
        fs::create_directories(m_Root / "mnt/upload");
        ZEL::CApiServer::CConfig config;
        // Port 0 asks for a free port, so tests can run side by side. The real number is known
        // only after Start, which is why m_Url is set last.
        config.port = 0;
        // Board paths, which m_BoardRoot places below m_Root: the token lands in
        // m_Root/var/config/zel/api-token, in a folder made above. The tool finds the same file
        // through --root.
        config.tokenFile = "/var/config/zel/api-token";
        config.uploadDir = "/mnt/upload";
        config.sdpDir = "/sdp";
        m_Server = std::make_unique<ZEL::CApiServer>(m_Model, config);
        ASSERT_TRUE(m_Server->Start());
        m_Url = "http://127.0.0.1:" + std::to_string(m_Server->GetPort());
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even when SetUp failed, and then there may be no server yet.
        // ReachAndTokenFailuresAreClear stops the server itself, so Stop runs a second time after
        // it.
        if (m_Server)
            m_Server->Stop();
    }

    // Runs korvalen-ctl with the options that reach this server in front of args.
    TestSupport::CommandResult Ctl(const std::vector<std::string>& args, const std::string& input = "",
                                   bool reach = true)
    {
        std::vector<std::string> argv = {kCtl};
        // Left out when a test passes its own --url, --root or --token-file, so that the fixture's
        // values do not get in the way.
        if (reach)
            argv.insert(argv.end(), {"--root", m_Root.string(), "--url", m_Url});
        argv.insert(argv.end(), args.begin(), args.end());
        return TestSupport::RunCommand(argv, m_Root, input);
    }

    TestSupport::CTempFolder m_Folder{"korvalen-ctl-test"};
    const fs::path m_Root = m_Folder.Path();
    QW::Path::CScopedRoot m_BoardRoot{m_Root.string()};  // the API server's paths are board paths
    // A few variables with a range check on unitMode, one list of rows and the Edid upload row.
    TestSupport::CFakeApiBackend m_Model{{
        {"unitServerStatus", {{".0", "1"}}},
        {"unitMode", {{".0", "2"}}},
        {"ipmxinputState", {{".1.1", "1"}, {".2.1", "2"}}},
    }};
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
    // An exact instance prints the bare value, with or without its leading dot. No instance, or
    // one with %, prints the instance in front of each value: .1.% keeps .1.1 and drops .2.1. list
    // adds the label and sorts by it, so unitMode comes first although the model names
    // unitServerStatus first. In ipmxinputState.2.% the label ends at the first dot and the rest
    // is the instance pattern.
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

    // A missing value leaves standard output empty and fails, so a script cannot take the message
    // for a value.
    const TestSupport::CommandResult missing = Ctl({"get", "unitNothing", ".0"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_NE(missing.err.find("no value of unitNothing at .0"), std::string::npos) << missing.err;
}

TEST_F(CtlTest, WritesAreDoneOrRefusedWithTheServersMessage)
{
    EXPECT_EQ(Ctl({"set", "unitMode", ".0", "1"}).status, 0);
    // Read from the model and not through the tool, so this shows what the server really stored.
    EXPECT_EQ(m_Model.Value("unitMode", ".0"), "1");

    // A set is one operation: its refusal is said once, in the server's words.
    const TestSupport::CommandResult refused = Ctl({"set", "unitMode", ".0", "7"});
    EXPECT_EQ(refused.status, 1);
    // The whole error output is compared, so a refusal printed twice would fail here.
    EXPECT_EQ(refused.err, "korvalen-ctl: refused: unitMode .0: value 7 is out of range 1..2\n");
    EXPECT_EQ(m_Model.Value("unitMode", ".0"), "1");

    // A transaction from a file: all or nothing, every refusal named.
    const fs::path file = m_Root / "txn.json";
    // Operations are counted from 0. Operation 0 is valid and would set unitMode from 1 to 2;
    // operations 1 and 2 are refused. The value still being 1 afterwards shows that the valid one
    // was not applied either.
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

    // The unchanged call count shows that the broken JSON never got as far as the model.
    const int before = m_Model.Calls();
    const TestSupport::CommandResult notJson = Ctl({"txn", "-"}, "{\"ops\": [");
    EXPECT_EQ(notJson.status, 1);
    EXPECT_NE(notJson.err.find("not JSON"), std::string::npos);
    EXPECT_EQ(m_Model.Calls(), before);
}

TEST_F(CtlTest, RowsUploadAndSchema)
{
    EXPECT_EQ(
        Ctl({"row", "create", "IpmxInputIgmp", ".1.1.1.1.192.168.10.5", "ipmxinputigmpSourceIp=192.168.10.5"})
            .status,
        0);
    const auto rows = m_Model.Rows();
    // Guards the at() below, which throws when the row is missing.
    ASSERT_EQ(rows.count(".1.1.1.1.192.168.10.5"), 1u);
    EXPECT_EQ(rows.at(".1.1.1.1.192.168.10.5")["ipmxinputigmpSourceIp"], "192.168.10.5");
    EXPECT_EQ(Ctl({"row", "destroy", "IpmxInputIgmp", ".1.1.1.1.192.168.10.5"}).status, 0);
    // The same destroy again: the row is gone by now, so the server's 404 has to come through as a
    // failure.
    const TestSupport::CommandResult gone = Ctl({"row", "destroy", "IpmxInputIgmp", ".1.1.1.1.192.168.10.5"});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("no row .1.1.1.1.192.168.10.5 in IpmxInputIgmp (HTTP 404)"), std::string::npos)
        << gone.err;

    const fs::path edid = m_Root / "my monitor.bin";
    // The length is given because the content starts with a zero byte; without it the string would
    // end there and be empty. The space in the file name checks that the name arrives unchanged.
    std::ofstream(edid, std::ios::binary) << std::string("\x00\xff\xff\xff\xff\xff\xff\x00", 8);
    const TestSupport::CommandResult upload = Ctl({"upload", "Edid", edid.string()});
    EXPECT_EQ(upload.status, 0) << upload.err;
    ASSERT_EQ(m_Model.Uploads().size(), 1u);
    EXPECT_EQ(m_Model.Uploads()[0].row, "Edid");
    EXPECT_EQ(m_Model.Uploads()[0].fileName, "my monitor.bin");
    EXPECT_EQ(m_Model.Uploads()[0].bytes, std::string("\x00\xff\xff\xff\xff\xff\xff\x00", 8));
    EXPECT_EQ(Ctl({"upload", "NoSuchRow", edid.string()}).status, 1);
    // Past the row's bound: refused from the announced length, nothing handed over.
    const fs::path big = m_Root / "big.bin";
    // 200 * 1024 is 204800 bytes. The upload count below stays at 1, the one from the good file.
    std::ofstream(big, std::ios::binary) << std::string(200 * 1024, 'x');
    const TestSupport::CommandResult tooBig = Ctl({"upload", "Edid", big.string()});
    EXPECT_EQ(tooBig.status, 1);
    EXPECT_NE(tooBig.err.find("HTTP 413"), std::string::npos) << tooBig.err;
    EXPECT_EQ(m_Model.Uploads().size(), 1u);

    const TestSupport::CommandResult schema = Ctl({"schema"});
    EXPECT_EQ(schema.status, 0);
    EXPECT_EQ(json::parse(schema.out)["tables"]["Unit"]["kind"], "group");
}

TEST_F(CtlTest, WatchSeesAChange)
{
    // popen gives only standard output, so 2>&1 brings the "watching" message into the same pipe.
    // --count 1 makes the tool exit after one change, without which pclose would wait on.
    const std::string command = TestSupport::CommandLine({kCtl, "--root", m_Root.string(), "--url", m_Url,
                                                          "watch", "--count", "1", "unitMode.0"}) +
                                " 2>&1";
    FILE* watch = ::popen(command.c_str(), "r");
    ASSERT_NE(watch, nullptr);
    char line[512];
    // The first line says the subscription is in place; only then is a change sure to be seen.
    ASSERT_NE(std::fgets(line, sizeof line, watch), nullptr);
    EXPECT_STREQ(line, "korvalen-ctl: watching unitMode.0\n");
    // Two variables change, but only unitMode is watched: the next line being unitMode's shows
    // that the other change was filtered out. unitMode starts at 2, so 1 is a real change.
    ASSERT_EQ(m_Model.Transaction({{"unitServerStatus", ".0", "2"}, {"unitMode", ".0", "1"}}).status,
              ZEL::IApiBackend::STATUS_OK);
    ASSERT_NE(std::fgets(line, sizeof line, watch), nullptr);
    EXPECT_STREQ(line, "unitMode .0 1\n");
    // pclose waits for the child and returns a wait status, not an exit code, hence the macros
    // below.
    const int status = ::pclose(watch);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(CtlTest, WatchResumesABrokenStreamAfterTheLastEventItRead)
{
    // Builds one change event; the blank line at its end is what completes an event in the stream
    // format.
    const auto change = [](const char* id, const char* value) {
        return std::string("id: ") + id + "\nevent: change\ndata: {\"label\":\"unitMode\",\"inst\":\".0\",\"value\":\"" +
               value + "\"}\n\n";
    };
    // Each stream ends after its changes, as a broken connection would; the third could not be
    // resumed and says so.
    CCannedServer server({
        CCannedServer::Answer("200 OK", "id: r-0\n: subscribed\n\n" + change("r-1", "1"), "text/event-stream"),
        CCannedServer::Answer("200 OK", ": subscribed\n\n: keep-alive\n\n" + change("r-2", "2"), "text/event-stream"),
        CCannedServer::Answer("200 OK",
                              "id: r-7\nevent: reset\ndata: {\"lastEventId\":\"r-2\"}\n\n: subscribed\n\n" +
                                  change("r-8", "3"),
                              "text/event-stream"),
    });
    // The token still comes from --root, where the fixture's server wrote it, while --url names
    // the canned server. The count of 3 runs across connections: each stream brings one change.
    const TestSupport::CommandResult watch =
        Ctl({"--root", m_Root.string(), "--url", server.Url(), "watch", "--count", "3", "unitMode.0"}, "", false);
    EXPECT_EQ(watch.status, 0) << watch.err;
    EXPECT_EQ(watch.out, "unitMode .0 1\nunitMode .0 2\nunitMode .0 3\n");
    // The first request has no id to send. The first stream goes from r-0 to r-1, so the second
    // request carries r-1; the comments in the second stream have no id and change nothing, and
    // its r-2 goes into the third request.
    EXPECT_EQ(server.LastEventIds(), (std::vector<std::string>{"", "r-1", "r-2"}));
    for (const char* told : {"watching unitMode.0\n", "the server ended the event stream; reconnecting\n",
                             "watching unitMode.0 again\n", "changes may have been missed"})
    {
        EXPECT_NE(watch.err.find(told), std::string::npos) << told << " in [" << watch.err << "]";
    }

    // A server that does not come back within the time-out ends the watch with a failure. The
    // time-out also bounds the wait for the first answer, which comes from a thread of this test: it
    // is long enough for a loaded machine to get to that thread.
    CCannedServer gone({CCannedServer::Answer("200 OK", ": subscribed\n\n", "text/event-stream")});
    // The server has only one answer, but its socket goes on listening until it is destroyed. The
    // second connection is therefore taken by the system and never answered, and only the time-out
    // ends the wait.
    const TestSupport::CommandResult lost =
        Ctl({"--root", m_Root.string(), "--url", gone.Url(), "--timeout", "5000", "watch"}, "", false);
    EXPECT_EQ(lost.status, 1);
    EXPECT_NE(lost.err.find("the event stream could not be opened again"), std::string::npos) << lost.err;
}

TEST_F(CtlTest, ReachAndTokenFailuresAreClear)
{
    std::ofstream(m_Root / "wrong-token") << "0123\n";
    const TestSupport::CommandResult wrong = Ctl(
        {"--token-file", (m_Root / "wrong-token").string(), "--url", m_Url, "get", "unitServerStatus", ".0"},
        "", false);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("HTTP 401"), std::string::npos) << wrong.err;
    // A refused token ends a watch at once with the HTTP status, unlike a broken stream, which is
    // opened again.
    const TestSupport::CommandResult wrongWatch =
        Ctl({"--token-file", (m_Root / "wrong-token").string(), "--url", m_Url, "watch"}, "", false);
    EXPECT_EQ(wrongWatch.status, 1);
    EXPECT_NE(wrongWatch.err.find("HTTP 401"), std::string::npos) << "[" << wrongWatch.err << "]";

    // The folder "elsewhere" is never created, so there is no token file to be found below it.
    const TestSupport::CommandResult noToken =
        Ctl({"--root", (m_Root / "elsewhere").string(), "get", "unitServerStatus"}, "", false);
    EXPECT_EQ(noToken.status, 1);
    EXPECT_NE(noToken.err.find("cannot read the token file"), std::string::npos) << noToken.err;

    // Taken while the server still runs. m_Url keeps the same port, so the tool then goes to an
    // address where nobody listens.
    const std::string port = std::to_string(m_Server->GetPort());
    m_Server->Stop();
    const TestSupport::CommandResult down = Ctl({"get", "unitServerStatus", ".0"});
    EXPECT_EQ(down.status, 1);
    EXPECT_NE(down.err.find("cannot connect to 127.0.0.1:" + port), std::string::npos) << down.err;
}

TEST_F(CtlTest, AnswersOfUnexpectedShapeAreShownNotTrusted)
{
    struct Case
    {
        std::vector<std::string> args;
        std::string answer;
        int status;
        std::string out;
        std::string err;  // a part of the error output
    };
    // Values that are not strings are printed as JSON text: 2, null, true, [".0"]. An entry that
    // is no object, such as unitOther with 5 or the refusal "odd", must not stop the tool. The
    // refusal's index, label and instance have the wrong types and are still shown, as "operation
    // first (7 [".0"])".
    const Case cases[] = {
        {{"get", "unitMode", ".0"},
         CCannedServer::Answer("200 OK", R"({"values": {"unitMode": {".0": 2}}})"),
         0,
         "2\n",
         ""},
        {{"list", "unit%"},
         CCannedServer::Answer("200 OK", R"({"values": {"unitMode": {".0": null}, "unitOther": 5}})"),
         0,
         "unitMode .0 null\n",
         ""},
        {{"set", "unitMode", ".0", "7"},
         CCannedServer::Answer("422 Unprocessable Entity",
                               R"({"error": {"status": 422, "message": "transaction refused"},
                 "refused": [{"index": "first", "label": 7, "inst": [".0"]}, "odd"]})"),
         1,
         "",
         R"(refused: operation first (7 [".0"]): )"},
        {{"watch", "--count", "1"},
         CCannedServer::Answer(
             "200 OK",
             ": subscribed\n\nevent: change\ndata: {\"label\":1,\"inst\":\".0\",\"value\":true}\n\n",
             "text/event-stream"),
         0,
         "1 .0 true\n",
         "watching every change"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.args[0]);
        // A new server for each case, since it holds a single answer and gives it to the first
        // connection.
        CCannedServer server({c.answer});
        std::vector<std::string> args = {"--root", m_Root.string(), "--url", server.Url()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const TestSupport::CommandResult result = Ctl(args, "", false);
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_EQ(result.out, c.out);
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    }
}

TEST_F(CtlTest, BadArgumentsSendNothing)
{
    // Among these, "get" takes no pattern as its label, "set" lacks its value, a count of 0 is
    // refused, "novalue" has no "=", and port 99999 is above the highest port, 65535.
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
        const int before = m_Model.Calls();
        // The options that reach the server are passed here too, so an unchanged call count means
        // more than that the tool had nowhere to send to.
        const TestSupport::CommandResult result = Ctl(args);
        EXPECT_NE(result.status, 0) << shown;
        EXPECT_NE(result.err.find("korvalen-ctl: "), std::string::npos) << shown;
        EXPECT_EQ(m_Model.Calls(), before) << shown;
    }
}
}  // namespace
