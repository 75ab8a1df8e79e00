/*
 * Runs the HTTP API server on a local port against a fake backend and talks to it through real
 * sockets. The fixture redirects the board's file paths into a scratch root, starts the server,
 * and reads the bearer token from the file that the start creates. Tests then send requests, some
 * of them raw or cut short, and check both the answer and what reached the backend. Event streams
 * need care with order: a test waits for the subscription before it makes changes. The last test
 * brings its own backend, which holds back the completion of saves until told.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "../../support/ApiTestClient.h"
#include "../../support/CommandRun.h"
#include "../../support/FakeApiBackend.h"
#include "CApiServer.h"
#include "CApiToken.h"
#include "Path.h"
#include "Process.h"

namespace http = boost::beast::http;
namespace fs = std::filesystem;
using nlohmann::json;

namespace
{
using TestSupport::ApiReply;
using TestSupport::ApiTestClient;

class ApiServer : public testing::Test
{
protected:
    // Small limits keep the requests that exceed them small. Port 0 lets the system pick a free
    // port, read back with GetPort(), so copies of the test can run side by side. tune runs after
    // the defaults and can override any of them.
    void Start(std::function<void(ZEL::CApiServer::CConfig&)> tune = {})
    {
        ZEL::CApiServer::CConfig config;
        config.address = "127.0.0.1";
        config.port = 0;
        config.tokenFile = "/var/config/zel/api-token";
        config.uploadDir = "/mnt/upload";
        config.sdpDir = "/rfs/active/sdp";
        config.bodyLimit = 4096;
        config.headerLimit = 2048;
        if (tune)
        {
            tune(config);
        }
        m_Server = std::make_unique<ZEL::CApiServer>(m_Backend, config);
        ASSERT_TRUE(m_Server->Start());
        // Read only after Start(), which makes the token file. m_Root turns the board's path into
        // the one in the scratch root, and getline leaves out the line end.
        std::ifstream in(m_Root(config.tokenFile));
        std::getline(in, m_Token);
    }

    // Opens a new connection for every call, so an earlier answer that closed its connection
    // cannot affect this one.
    ApiReply Call(http::verb method, const std::string& target, const std::string& body = "")
    {
        ApiTestClient client(m_Server->GetPort(), m_Token);
        return client.Request(method, target, body);
    }

    // Returns a marker text instead of failing when the body is not a JSON object with an error,
    // so a test can compare against the marker.
    static std::string ErrorMessage(const ApiReply& reply)
    {
        const json j = reply.Json();
        return j.is_object() && j.contains("error") ? j["error"].value("message", "") : "<no JSON error body>";
    }

    // The order of the members matters: they are destroyed in reverse, so the server goes first,
    // while the backend and the scratch root it uses still exist.
    QW::Path::CScopedRoot m_Root;
    // Values by label and instance. securityPassword stands for a secret, so its value must not
    // turn up in an answer or an event.
    TestSupport::CFakeApiBackend m_Backend{{
        {"unitStatus", {{".0", "1"}}},
        {"securityPassword", {{".0", "hunter2"}}},
        {"ipmxinputState", {{".1.1", "1"}, {".2.1", "1"}}},
    }};
    std::unique_ptr<ZEL::CApiServer> m_Server;
    std::string m_Token;
};
}  // namespace

TEST_F(ApiServer, TokenFileIsMadeOnceWithOwnerOnlyAccess)
{
    Start();
    const std::string boardPath = "/var/config/zel/api-token";
    const std::string path = m_Root(boardPath);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type from st_mode and leaves the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(m_Root("/var/config/zel").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // 64 hexadecimal digits, that is 32 bytes.
    EXPECT_EQ(m_Token.size(), 64u);
    EXPECT_EQ(m_Token.find_first_not_of("0123456789abcdef"), std::string::npos);

    ZEL::CApiToken again(boardPath);
    ASSERT_TRUE(again.Load());
    EXPECT_TRUE(again.Matches(m_Token));
    // The token without its first character has to fail: a match on part of the token is not
    // enough.
    EXPECT_FALSE(again.Matches(m_Token.substr(1)));
    EXPECT_FALSE(again.Matches(""));

    // An empty file would admit "Bearer ": it is replaced by a real token.
    std::ofstream(path, std::ios::trunc) << "\n";
    // The file now holds just a line end. Load() has to replace it, so neither the empty text nor
    // the earlier token matches afterwards.
    ZEL::CApiToken empty(boardPath);
    ASSERT_TRUE(empty.Load());
    EXPECT_FALSE(empty.Matches(""));
    EXPECT_FALSE(empty.Matches(m_Token));
}

TEST_F(ApiServer, MissingOrWrongTokenIsRefusedAndNothingIsDone)
{
    Start();
    const std::string txn = R"({"ops":[{"label":"unitStatus","inst":".0","value":"7"}]})";
    // In order: no header at all, a wrong token, the right one with a character too many, the
    // right one under another scheme, with a second space, and the scheme alone.
    const std::vector<std::string> auths = {"", "Bearer wrong", "Bearer " + m_Token + "x", "Basic " + m_Token,
                                            "Bearer  " + m_Token, "Bearer"};
    for (const std::string& auth : auths)
    {
        ApiTestClient client(m_Server->GetPort(), m_Token);
        std::map<std::string, std::string> fields;
        if (!auth.empty())
        {
            fields["Authorization"] = auth;
        }
        // The false keeps the client from adding its own token, so the request carries just what
        // is in fields.
        const ApiReply reply = client.Request(http::verb::post, "/api/v1/txn", txn, false, fields);
        EXPECT_EQ(reply.status, 401u) << auth;
        EXPECT_EQ(reply.type, "application/json");
        EXPECT_EQ(ErrorMessage(reply), "missing or wrong bearer token");
        // Unknown paths do not tell themselves apart without a token either. (A new connection: a
        // refused request's body is never read, so its connection is closed.)
        ApiTestClient other(m_Server->GetPort(), m_Token);
        EXPECT_EQ(other.Request(http::verb::get, "/nowhere", "", false, fields).status, 401u) << auth;
    }
    // The transaction would have set 7, so the old value shows that none of the refused requests
    // was carried out.
    EXPECT_EQ(m_Backend.Value("unitStatus", ".0"), "1");

    ApiTestClient client(m_Server->GetPort(), m_Token);
    EXPECT_EQ(
        client.Request(http::verb::post, "/api/v1/txn", txn, false, {{"Authorization", "bEARER " + m_Token}})
            .status,
        200u);  // the scheme's name is not case-sensitive
    EXPECT_EQ(m_Backend.Value("unitStatus", ".0"), "7");
}

TEST_F(ApiServer, ReadsVariablesAndPatternsWithoutSecrets)
{
    Start();
    ApiReply reply = Call(http::verb::get, "/api/v1/vars?name=unitStatus.0");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.Json(), json::parse(R"({"values":{"unitStatus":{".0":"1"}}})"));

    // %25 is an encoded percent sign, so the pattern is ".1.%", which takes in .1.1 but not .2.1.
    // A name without an instance gives all its instances. The secret is left out of the values
    // without turning the request into an error.
    reply = Call(http::verb::get, "/api/v1/vars?name=ipmxinputState.1.%25&name=securityPassword&name=unitStatus");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.Json(), json::parse(R"({"values":{"ipmxinputState":{".1.1":"1"},"unitStatus":{".0":"1"}}})"));
    EXPECT_EQ(reply.body.find("hunter2"), std::string::npos);

    // Asking for no name at all, or with an escape cut short as in "a%2", is the client's error.
    EXPECT_EQ(Call(http::verb::get, "/api/v1/vars").status, 400u);
    EXPECT_EQ(Call(http::verb::get, "/api/v1/vars?name=a%2").status, 400u);
    EXPECT_EQ(Call(http::verb::get, "/api/v1/schema").Json(),
              json::parse(R"({"tables":{"Unit":{"kind":"group"}}})"));
}

TEST_F(ApiServer, TransactionIsAllOrNothingAndNamesEachRefusal)
{
    Start();
    ApiReply reply = Call(http::verb::post, "/api/v1/txn", R"({"ops":[
        {"label":"unitStatus","inst":".0","value":"2"},
        {"label":"ipmxinputState","inst":".1.1","value":"bad"},
        {"label":"nosuch","inst":".0","value":"1"}]})");
    EXPECT_EQ(reply.status, 422u);
    const json body = reply.Json();
    ASSERT_TRUE(body.contains("refused")) << reply.body;
    // index counts the operations from 0. The first one is valid and so is not listed, but it is
    // not applied either.
    EXPECT_EQ(body["refused"], json::parse(R"([
        {"index":1,"label":"ipmxinputState","inst":".1.1","message":"value bad refused"},
        {"index":2,"label":"nosuch","inst":".0","message":"no such variable"}])"));
    EXPECT_EQ(ErrorMessage(reply), "transaction refused");
    EXPECT_EQ(m_Backend.Value("unitStatus", ".0"), "1");

    reply = Call(http::verb::post, "/api/v1/txn", R"({"ops":[{"label":"unitStatus","inst":".0","value":"2"}]})");
    EXPECT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(m_Backend.Value("unitStatus", ".0"), "2");
}

TEST_F(ApiServer, MalformedBodiesGet400WithAJsonError)
{
    Start();
    // Broken JSON, the wrong outer type, no operations, an empty list, a number where a text is
    // needed, a missing instance, and an operation that is not an object.
    const char* bodies[] = {
        "{not json",
        "[1,2]",
        "{}",
        R"({"ops":[]})",
        R"({"ops":[{"label":"unitStatus","inst":".0","value":2}]})",
        R"({"ops":[{"label":"unitStatus","value":"2"}]})",
        R"({"ops":["unitStatus"]})",
    };
    for (const char* body : bodies)
    {
        const ApiReply reply = Call(http::verb::post, "/api/v1/txn", body);
        EXPECT_EQ(reply.status, 400u) << body;
        EXPECT_EQ(reply.type, "application/json") << body;
        // A 400 alone is not enough: the body has to carry an error in the usual form.
        EXPECT_NE(ErrorMessage(reply), "<no JSON error body>") << body;
    }
    EXPECT_EQ(Call(http::verb::post, "/api/v1/rows", R"({"list":"IpmxInputIgmp","row":".1","columns":{"a":1}})").status,
              400u);
    EXPECT_EQ(m_Backend.Value("unitStatus", ".0"), "1");
}

TEST_F(ApiServer, DeeplyNestedBodiesGet400AndTheServerLives)
{
    // With the fixture's limit of 4096 bytes these bodies would be refused for their size with 413
    // before their depth mattered.
    Start([](ZEL::CApiServer::CConfig& c) { c.bodyLimit = 1024 * 1024; });
    // Each level takes two bytes, so arrays(500000) is 1,000,000 bytes and stays under the limit
    // of 1,048,576.
    const auto arrays = [](size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    std::string objects;
    // Built by hand as text: each of the 70000 levels adds five bytes in front and one behind,
    // about 420 KB in all.
    for (int i = 0; i < 70000; ++i)
    {
        objects += "{\"a\":";
    }
    objects += "\"x\"" + std::string(70000, '}');
    // A value is copied, compared or written out recursively: each of these would take the
    // thread's stack if it were built before its depth is known. 500,000 levels are the most
    // that fit the body bound.
    const std::pair<const char*, std::string> cases[] = {
        {"/api/v1/rows", R"({"list":"IpmxInputIgmp","row":".1.1","columns":)" + arrays(70000) + "}"},
        {"/api/v1/rows", R"({"list":"IpmxInputIgmp","row":".1.1","columns":)" + objects + "}"},
        {"/api/v1/rows", R"({"list":"IpmxInputIgmp","row":".1.1","columns":)" + arrays(500000) + "}"},
        {"/api/v1/txn", R"({"ops":[{"label":"unitStatus","inst":".0","value":)" + arrays(100000) + "}]}"},
        {"/api/v1/txn", arrays(500000)},
        {"/api/v1/txn", R"({"ops":)" + arrays(65) + "}"},
    };
    // The last case marks the bound from above: the outer object and 65 arrays make 66 levels. It
    // is refused with the same message as the huge ones.
    for (const auto& [target, body] : cases)
    {
        // A megabyte each way takes its time under a sanitizer on a busy machine: the bound only
        // keeps a server that never answers from hanging the test.
        ApiTestClient client(m_Server->GetPort(), m_Token);
        client.SetReadTimeout(60000);
        const ApiReply reply = client.Request(http::verb::post, target, body);
        EXPECT_EQ(reply.status, 400u) << target << " " << body.size();
        EXPECT_EQ(ErrorMessage(reply), "the body is nested deeper than 64 levels") << target << " " << body.size();
    }
    // Strings may hold brackets of any number, and 64 levels are still read.
    const std::string brackets(100000, '[');
    // The 100000 brackets are inside a string, so they add no depth. A check that just counted
    // brackets in the text would refuse this body.
    EXPECT_EQ(Call(http::verb::post, "/api/v1/txn",
                   R"({"ops":[{"label":"unitStatus","inst":".0","value":")" + brackets + R"("}]})")
                  .status,
              200u);
    EXPECT_EQ(m_Backend.Value("unitStatus", ".0"), brackets);
    // The outer object and 63 arrays make exactly 64 levels. The body passes the depth check and
    // fails on the form of its operation instead, which the different message shows.
    const ApiReply deepest = Call(http::verb::post, "/api/v1/txn", R"({"ops":)" + arrays(63) + "}");
    EXPECT_EQ(deepest.status, 400u);
    EXPECT_EQ(ErrorMessage(deepest), "operation 0: give \"label\", \"inst\" and \"value\" as texts");
}

TEST_F(ApiServer, RowsAreCreatedAndDestroyed)
{
    Start();
    EXPECT_EQ(Call(http::verb::post, "/api/v1/rows", R"({"list":"IpmxInputIgmp","row":".1.1.1.1.10","columns":{}})")
                  .status,
              201u);
    EXPECT_EQ(Call(http::verb::delete_, "/api/v1/rows?list=IpmxInputIgmp&row=.1.1.1.1.10").status, 200u);
    // The first delete removed the row, so the same request now finds nothing: 404 rather than
    // another 200.
    const ApiReply gone = Call(http::verb::delete_, "/api/v1/rows?list=IpmxInputIgmp&row=.1.1.1.1.10");
    EXPECT_EQ(gone.status, 404u);
    EXPECT_EQ(ErrorMessage(gone), "no row .1.1.1.1.10 in IpmxInputIgmp");
}

TEST_F(ApiServer, UnknownPathsAndMethods)
{
    Start();
    ApiReply reply = Call(http::verb::get, "/api/v1/nothing");
    EXPECT_EQ(reply.status, 404u);
    EXPECT_EQ(ErrorMessage(reply), "no such resource: /api/v1/nothing");
    // The path exists but does not take this method, which gives 405; an unknown path gives 404.
    reply = Call(http::verb::put, "/api/v1/txn", "{}");
    EXPECT_EQ(reply.status, 405u);
    EXPECT_EQ(ErrorMessage(reply), "method not allowed on /api/v1/txn");
}

TEST_F(ApiServer, OversizedBodiesAndHeadersGet413)
{
    Start();
    {
        ApiTestClient client(m_Server->GetPort(), m_Token);
        // 5000 bytes are over the fixture's bodyLimit of 4096, and Content-Length announces them
        // up front.
        const ApiReply reply = client.Request(http::verb::post, "/api/v1/txn", std::string(5000, ' '));
        EXPECT_EQ(reply.status, 413u);
        EXPECT_EQ(ErrorMessage(reply), "request body too large");
    }
    {
        // Chunked: no length up front, the bound is met while reading.
        ApiTestClient client(m_Server->GetPort(), m_Token);
        std::string raw = "POST /api/v1/txn HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + m_Token +
                          "\r\nTransfer-Encoding: chunked\r\n\r\n";
        // Chunk sizes are hexadecimal, so "400" is 1024 bytes. Five chunks make 5120, and the
        // limit of 4096 is passed within the last one.
        for (int i = 0; i < 5; ++i)
        {
            raw += "400\r\n" + std::string(1024, ' ') + "\r\n";
        }
        client.Send(raw + "0\r\n\r\n");
        EXPECT_EQ(client.Read().status, 413u);
    }
    {
        ApiTestClient client(m_Server->GetPort(), m_Token);
        // A single field of 3000 bytes goes over the headerLimit of 2048. The token is sent along,
        // so the refusal is for the size and not for missing access.
        const ApiReply reply = client.Request(http::verb::get, "/api/v1/vars?name=unitStatus", "", true,
                                              {{"X-Filler", std::string(3000, 'x')}});
        EXPECT_EQ(reply.status, 413u);
        EXPECT_EQ(ErrorMessage(reply), "request header too large");
    }
    EXPECT_EQ(m_Backend.Value("unitStatus", ".0"), "1");
}

TEST_F(ApiServer, KeepAliveServesSeveralRequestsOnOneConnection)
{
    Start();
    ApiTestClient client(m_Server->GetPort(), m_Token);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(client.Request(http::verb::get, "/api/v1/vars?name=unitStatus").status, 200u);
    }
    // An error answer such as 404 leaves the connection open, so the request after it goes out on
    // the same one.
    EXPECT_EQ(client.Request(http::verb::get, "/api/v1/nothing").status, 404u);
    EXPECT_EQ(client.Request(http::verb::get, "/api/v1/vars?name=unitStatus").status, 200u);
}

TEST_F(ApiServer, Http10KeepsTheConnectionOnlyWhenAskedAndSaysSo)
{
    Start();
    // Ends after a header line and not after the blank line, so each use below can add its own
    // fields before it closes the header.
    const std::string get10 = "GET /api/v1/vars?name=unitStatus HTTP/1.0\r\nAuthorization: Bearer " + m_Token + "\r\n";
    // Asked for: the answer says so, and the connection serves the next request.
    ApiTestClient kept(m_Server->GetPort(), m_Token);
    std::string got;
    ASSERT_TRUE(kept.Send(get10 + "Connection: keep-alive\r\n\r\n"));
    // The JSON body ends in a closing brace and a line end, which marks the end of the answer
    // without parsing its length.
    ASSERT_TRUE(kept.ReadUntil("}\n", got)) << got;
    EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
    EXPECT_NE(got.find("\r\nConnection: keep-alive\r\n"), std::string::npos) << got;
    EXPECT_EQ(kept.Get("/api/v1/vars?name=unitStatus").status, 200u);
    // Not asked for: answered and closed, as HTTP/1.0 has it.
    ApiTestClient closed(m_Server->GetPort(), m_Token);
    got.clear();
    ASSERT_TRUE(closed.Send(get10 + "\r\n"));
    // The text is one that does not come, so the call collects everything until the server closes
    // the connection and then returns false. The whole answer is left in got.
    EXPECT_FALSE(closed.ReadUntil("never in an answer", got));
    EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << got;
    EXPECT_EQ(got.find("keep-alive"), std::string::npos) << got;

    // ab speaks HTTP/1.0 and, with -k, waits for the server's keep-alive.
    if (!fs::exists("/usr/bin/ab"))
    {
        GTEST_SKIP() << "ab is not installed (scripts/setup installs apache2-utils)";
    }
    // The test's own folder for ab's streams, named before the machine's root is taken: inside that
    // scope it would be the machine's /tmp, which every other copy of this test writes too.
    const std::string scratch = m_Root("/tmp");
    fs::create_directories(scratch);
    TestSupport::CommandResult ab;
    {
        // The scope covers only the run of ab; the block ends it, so that later paths use the
        // scratch root again.
        QW::Path::CScopedRoot host("/");  // the machine's own ab
        ab = TestSupport::RunCommand({"/usr/bin/ab", "-k", "-n", "50", "-c", "2", "-s", "10", "-H",
                                      "Authorization: Bearer " + m_Token,
                                      "http://127.0.0.1:" + std::to_string(m_Server->GetPort()) +
                                          "/api/v1/vars?name=unitStatus"},
                                     scratch);
    }
    ASSERT_EQ(ab.status, 0) << ab.out << ab.err;
    // The last of the three counts matters most here: 50 out of 50 means that every answer told ab
    // the connection stays open.
    EXPECT_NE(ab.out.find("Complete requests:      50\n"), std::string::npos) << ab.out;
    EXPECT_NE(ab.out.find("Failed requests:        0\n"), std::string::npos) << ab.out;
    EXPECT_NE(ab.out.find("Keep-Alive requests:    50\n"), std::string::npos) << ab.out;
}

TEST_F(ApiServer, StalledClientDoesNotHoldUpOthersAndIsClosed)
{
    // Short enough for the test to see the time-out, while the two normal calls below are answered
    // in between.
    Start([](ZEL::CApiServer::CConfig& c) { c.requestTimeout = std::chrono::milliseconds(500); });
    ApiTestClient stalled(m_Server->GetPort(), m_Token);
    // Announces 100 bytes and sends 7, so the server is left waiting for the rest of the body.
    stalled.Send("POST /api/v1/txn HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + m_Token +
                 "\r\nContent-Length: 100\r\n\r\n{\"ops\":");
    ApiTestClient halfHeader(m_Server->GetPort(), m_Token);
    halfHeader.Send("GET /api/v1/vars?name=unitStatus HTTP/1.1\r\nHost: ");

    // Both stalled connections are still open at this point. A server that handled one connection
    // at a time would hang here.
    EXPECT_EQ(Call(http::verb::get, "/api/v1/vars?name=unitStatus").status, 200u);
    EXPECT_EQ(Call(http::verb::post, "/api/v1/txn", R"({"ops":[{"label":"unitStatus","inst":".0","value":"3"}]})")
                  .status,
              200u);
    // One stopped within its body, the other within its header; the server has to give up on both
    // by itself.
    EXPECT_TRUE(stalled.ClosedByServer());
    EXPECT_TRUE(halfHeader.ClosedByServer());
}

TEST_F(ApiServer, GuestsCannotTakeTheSlotsOfClientsWithTheToken)
{
    Start([](ZEL::CApiServer::CConfig& c) {
        // maxConnections counts clients that have shown the token, maxGuests those that have not
        // yet. The numbers are kept small so that ten guests are more than enough to fill the
        // guest slots.
        c.maxConnections = 2;
        c.maxGuests = 4;
        c.guestHeaderTimeout = std::chrono::seconds(60);  // room is made by closing the oldest only
    });
    // Ten connections that have not shown the token: some send nothing, some half a header.
    std::vector<std::unique_ptr<ApiTestClient>> guests;
    for (int i = 0; i < 10; ++i)
    {
        // Kept in the vector so that the connections stay open; a closed one would give up its
        // slot and prove nothing.
        guests.push_back(std::make_unique<ApiTestClient>(m_Server->GetPort(), m_Token));
        if (i % 2 != 0)
        {
            guests.back()->Send("GET /api/v1/vars?name=unitStatus HTTP/1.1\r\nHost: ");
        }
    }
    // Two clients with the token, guests too until they show it. The guests that came first made
    // room: 12 came, 4 have guest slots. (Both are in before either shows the token: one that
    // showed it first would leave its guest slot before the other came.)
    ApiTestClient first(m_Server->GetPort(), m_Token);
    ApiTestClient second(m_Server->GetPort(), m_Token);
    // Twelve connections for four guest slots means that the oldest eight are closed. Guests 8 and
    // 9 stay, next to first and second.
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_TRUE(guests[i]->ClosedByServer()) << i;
    }
    // Still, with the token they get in, into the two slots for them.
    EXPECT_EQ(first.Get("/api/v1/vars?name=unitStatus").status, 200u);
    EXPECT_EQ(second.Get("/api/v1/vars?name=unitStatus").status, 200u);
    // Both slots taken, a third client with the token is told so.
    ApiTestClient third(m_Server->GetPort(), m_Token);
    // The connection itself is accepted as a guest. It is refused only when it shows the token and
    // finds both slots for such clients in use.
    const ApiReply full = third.Get("/api/v1/vars?name=unitStatus");
    EXPECT_EQ(full.status, 503u);
    EXPECT_EQ(ErrorMessage(full), "too many connections");
    EXPECT_TRUE(third.ClosedByServer());
    // A request without the token is answered, and its connection closed: it holds nothing.
    ApiTestClient anonymous(m_Server->GetPort(), m_Token);
    EXPECT_EQ(anonymous.Request(http::verb::get, "/api/v1/vars?name=unitStatus", "", false).status, 401u);
    EXPECT_TRUE(anonymous.ClosedByServer());
}

TEST_F(ApiServer, ClientsBelowTheDefaultConnectionLimitAreAllServed)
{
    Start();
    // More connections than the usual descriptor limit of 1024 holds at both ends: the server
    // makes room for its limit, and none of them is told the server is full.
    std::vector<std::unique_ptr<ApiTestClient>> clients;
    // Both ends are in this process, so 600 connections take 1200 descriptors.
    for (int i = 0; i < 600; ++i)
    {
        clients.push_back(std::make_unique<ApiTestClient>(m_Server->GetPort(), m_Token));
        ASSERT_TRUE(clients.back()->IsConnected()) << i;
        ASSERT_EQ(clients.back()->Get("/api/v1/vars?name=unitStatus").status, 200u) << i;
    }
    // A second round over all of them: the early connections have to be still open after the later
    // ones came.
    for (auto& client : clients)
    {
        EXPECT_EQ(client->Get("/api/v1/vars?name=unitStatus").status, 200u);
    }
}

TEST_F(ApiServer, EventStreamSendsOnlyMatchingChangesAndNoSecrets)
{
    Start();
    ApiTestClient stream(m_Server->GetPort(), m_Token);
    // Two labels separated by a comma, and %25 again for the percent sign, which makes the
    // instance pattern ".1.%".
    stream.Send("GET /api/v1/events?label=ipmxinputState,securityPassword&inst=.1.%25 HTTP/1.1\r\nHost: x\r\n"
                "Authorization: Bearer " + m_Token + "\r\n\r\n");
    std::string got;
    // Has to come before the changes: a change made before the subscription is in place would not
    // reach this stream, and the test would depend on timing.
    ASSERT_TRUE(stream.ReadUntil(": subscribed\n\n", got));  // the subscription is in place
    EXPECT_NE(got.find("Content-Type: text/event-stream"), std::string::npos) << got;

    // Only the last one matches. If one of the first three were sent, it would arrive earlier and
    // fail the comparison of the block below.
    const char* changes[] = {
        R"({"ops":[{"label":"ipmxinputState","inst":".2.1","value":"2"}]})",    // other instance
        R"({"ops":[{"label":"unitStatus","inst":".0","value":"2"}]})",          // other label
        R"({"ops":[{"label":"securityPassword","inst":".1.1","value":"pw"}]})",  // secret
        R"({"ops":[{"label":"ipmxinputState","inst":".1.1","value":"2"}]})",    // the one
    };
    for (const char* change : changes)
    {
        // Each transaction is made on a connection of its own, since the stream's connection is
        // taken up by the events.
        ASSERT_EQ(Call(http::verb::post, "/api/v1/txn", change).status, 200u) << change;
    }
    got.clear();
    ASSERT_TRUE(stream.ReadUntil("\n\n", got)) << got;
    // Every change but a secret one has its number, whoever follows it.
    const size_t data = got.find("\nevent: change\ndata: ");
    ASSERT_NE(data, std::string::npos) << got;
    EXPECT_EQ(got.substr(0, 4), "id: ");
    // The text just before the line end of the id. The changes to .2.1 and unitStatus took the
    // numbers 1 and 2, the secret one took none, so the matching change is number 3.
    EXPECT_EQ(got.substr(data - 2, 2), "-3") << got;
    // The whole rest is compared, up to the blank line that ends an event. The json type sorts its
    // keys, so the order of the text does not depend on how it is written here.
    EXPECT_EQ(got.substr(data + 1), "event: change\ndata: " +
                                        json({{"label", "ipmxinputState"}, {"inst", ".1.1"}, {"old", "1"}, {"value", "2"}})
                                            .dump() +
                                        "\n\n");

    // Stop has to end the open stream as well: its subscription is taken back from the backend and
    // its connection is closed.
    m_Server->Stop();
    EXPECT_EQ(m_Backend.Subscribers(), 0u);
    EXPECT_TRUE(stream.ClosedByServer());
}

TEST_F(ApiServer, EventStreamOutlivesTheRequestTimeOutWithKeepAlives)
{
    Start([](ZEL::CApiServer::CConfig& c) {
        // The heartbeat is shorter than the request time-out, so a stream that was wrongly under
        // that time-out would end after about two keep-alives.
        c.requestTimeout = std::chrono::milliseconds(200);
        c.heartbeat = std::chrono::milliseconds(100);
    });
    ApiTestClient stream(m_Server->GetPort(), m_Token);
    ASSERT_TRUE(stream.OpenEvents("?label=unitStatus"));
    // Eight quiet periods of 100 ms, each ended by a keep-alive, are four request time-outs.
    for (int i = 0; i < 8; ++i)
    {
        const TestSupport::StreamBlock block = stream.ReadBlock();
        ASSERT_TRUE(block.ok) << "the stream ended after " << i << " keep-alives";
        EXPECT_EQ(block.comment, "keep-alive");
    }
    ASSERT_EQ(Call(http::verb::post, "/api/v1/txn", R"({"ops":[{"label":"unitStatus","inst":".0","value":"5"}]})").status,
              200u);
    TestSupport::StreamBlock block;
    // Further keep-alives may come before the change. They have no event name, so they are passed
    // over until a named event arrives or the stream ends.
    do
    {
        block = stream.ReadBlock();
    } while (block.ok && block.event.empty());
    EXPECT_EQ(block.event, "change");
    EXPECT_EQ(json::parse(block.data)["value"], "5");
}

TEST_F(ApiServer, AStreamReaderThatTakesNothingIsClosedAndTheOthersGoOn)
{
    Start([](ZEL::CApiServer::CConfig& c) {
        // Small limits, so that the stalled stream's queue is full after few changes.
        c.eventQueueLimit = 8;
        c.replayLimit = 4;
    });
    ApiTestClient stalled(m_Server->GetPort(), m_Token);
    // Subscribed to the label that gets the large changes, but not read until the end of the test.
    ASSERT_TRUE(stalled.OpenEvents("?label=unitStatus"));
    ApiTestClient reader(m_Server->GetPort(), m_Token);
    ASSERT_TRUE(reader.OpenEvents("?label=ipmxinputState"));
    // Changes large enough to fill what the sockets buffer, then the stream's queue: the stalled
    // stream ends, and its changes never held up the delivery of the others.
    const std::string large(256 * 1024, 'x');
    for (int i = 0; i < 200; ++i)
    {
        // Goes straight to the backend, since 256 KB would not pass the fixture's limit on request
        // bodies. The number at the end makes each value differ from the one before it. In all,
        // about 50 MB are meant for a reader that takes nothing.
        m_Backend.Transaction({{"unitStatus", ".0", large + std::to_string(i)}});
    }
    m_Backend.Transaction({{"ipmxinputState", ".1.1", "7"}});
    // This stream follows the other label, so the large changes are not sent to it and the small
    // one is the first it sees.
    const TestSupport::StreamBlock block = reader.ReadBlock();
    ASSERT_TRUE(block.ok);
    EXPECT_EQ(json::parse(block.data)["value"], "7");
    EXPECT_TRUE(stalled.ClosedByServer());
}

TEST_F(ApiServer, AReconnectWithTheLastEventIdGetsWhatItMissed)
{
    Start([](ZEL::CApiServer::CConfig& c) { c.replayLimit = 4; });
    // Makes one change over HTTP and expects it to succeed. The calls below are numbered in order,
    // and the ids checked later count on exactly these calls.
    const auto write = [&](const std::string& label, const std::string& inst, const std::string& value) {
        ASSERT_EQ(Call(http::verb::post, "/api/v1/txn",
                       json{{"ops", {{{"label", label}, {"inst", inst}, {"value", value}}}}}.dump())
                      .status,
                  200u);
    };
    std::string lastId;
    {
        ApiTestClient stream(m_Server->GetPort(), m_Token);
        std::vector<TestSupport::StreamBlock> opening;
        // Collects the blocks that come before the stream is live. A normal opening has one; a
        // refused resume has a reset in addition.
        ASSERT_TRUE(stream.OpenEvents("?label=unitStatus", "", &opening));
        // Even before any change, the opening carries the id to resume from.
        ASSERT_EQ(opening.size(), 1u);
        EXPECT_FALSE(opening[0].id.empty());
        write("unitStatus", ".0", "2");
        const TestSupport::StreamBlock first = stream.ReadBlock();
        EXPECT_EQ(json::parse(first.data)["value"], "2");
        // The first change, so this id ends in "-1". What follows it is what the reconnect has to
        // bring.
        lastId = first.id;
    }
    // Made while no stream was open: the two of unitStatus come on the reconnect, in order.
    write("unitStatus", ".0", "3");
    write("ipmxinputState", ".1.1", "4");
    write("unitStatus", ".0", "5");
    ApiTestClient again(m_Server->GetPort(), m_Token);
    std::vector<TestSupport::StreamBlock> opening;
    // Changes 2, 3 and 4 were made in between, and all are among the four kept. Number 3 is of
    // another label, so the stream resumes with 2 and 4.
    ASSERT_TRUE(again.OpenEvents("?label=unitStatus", lastId, &opening));
    EXPECT_EQ(opening.size(), 1u) << "no reset";
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i)
    {
        // Written only after both missed changes have been read, so the third block has to come
        // from the live stream, with number 5.
        if (i == 2)
        {
            write("unitStatus", ".0", "6");  // and then live ones
        }
        const TestSupport::StreamBlock block = again.ReadBlock();
        ASSERT_TRUE(block.ok);
        // Keeps the value and the id from its dash on, such as "3 -2", as the part before the dash
        // differs from run to run.
        seen.push_back(json::parse(block.data)["value"].get<std::string>() + " " + block.id.substr(block.id.find('-')));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"3 -2", "5 -4", "6 -5"}));

    // An id of another run, a malformed one, one from the future and one past the kept changes
    // (4 kept, 5 made since) cannot be resumed from: the reader is told to read its values again.
    write("unitStatus", ".0", "7");
    write("unitStatus", ".0", "8");
    write("unitStatus", ".0", "9");
    write("unitStatus", ".0", "10");
    // An id is the server run's own part, a dash and the number of the change. Nine changes have
    // been made by now and the last four, 6 to 9, are kept, so the reader that stopped at lastId,
    // number 1, has gaps that cannot be filled.
    const std::string run = lastId.substr(0, lastId.find('-'));
    for (const std::string& id : {std::string("0badf00d-1"), std::string("nonsense"), run + "-99", lastId})
    {
        ApiTestClient late(m_Server->GetPort(), m_Token);
        std::vector<TestSupport::StreamBlock> blocks;
        ASSERT_TRUE(late.OpenEvents("?label=unitStatus", id, &blocks)) << id;
        ASSERT_EQ(blocks.size(), 2u) << id;
        EXPECT_EQ(blocks[0].event, "reset") << id;
        // The reset names the id it could not resume from. Its own id is the current position,
        // number 9, so a reader that reads its values again and reconnects with that id misses
        // nothing after it.
        EXPECT_EQ(json::parse(blocks[0].data), json({{"lastEventId", id}}));
        EXPECT_EQ(blocks[0].id, run + "-9") << "the id to resume from next time";
    }
}

TEST_F(ApiServer, UploadsStoreAPlainNameUnderTheUploadFolder)
{
    Start();
    const std::string folder = m_Root("/mnt/upload");
    // The names are percent-encoded: %2F is a slash, %5C a backslash and %0A a line feed. They
    // have to be checked after decoding, or "..%2F..%2Fetc%2Fpasswd" would look like a plain name.
    for (const char* name : {"..", ".", "a%2Fb", "..%2F..%2Fetc%2Fpasswd", "a%5Cb", "x%0Ay", ""})
    {
        const ApiReply reply =
            Call(http::verb::post, std::string("/api/v1/upload?row=Edid&name=") + name, "data");
        EXPECT_EQ(reply.status, 400u) << name;
    }
    // A row that does not take uploads is not found. 65 bytes are far below the fixture's
    // bodyLimit, so the 413 comes from a limit that belongs to the row.
    EXPECT_EQ(Call(http::verb::post, "/api/v1/upload?row=Nope&name=a.bin", "data").status, 404u);
    EXPECT_EQ(Call(http::verb::post, "/api/v1/upload?row=Edid&name=a.bin", std::string(65, 'e')).status, 413u);
    // None of the refused uploads may reach the backend or leave a file behind, not even a partial
    // one.
    EXPECT_TRUE(m_Backend.Uploads().empty());
    EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder));

    const ApiReply reply = Call(http::verb::post, "/api/v1/upload?row=Edid&name=my%20edid.bin", "EDIDBYTES");
    EXPECT_EQ(reply.status, 201u) << reply.body;
    const auto uploads = m_Backend.Uploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].row, "Edid");
    // The backend gets the decoded name, with a space for %20, separately from the path of the
    // stored file.
    EXPECT_EQ(uploads[0].fileName, "my edid.bin");
    const fs::path stored = uploads[0].storedPath;
    // The file has to lie directly in the upload folder, not in a folder below or beside it.
    EXPECT_EQ(stored.parent_path(), fs::path(folder));
    struct stat st {};
    ASSERT_EQ(::stat(stored.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // uploads may be keys
    std::stringstream content;
    content << std::ifstream(stored).rdbuf();
    EXPECT_EQ(content.str(), "EDIDBYTES");
}

TEST_F(ApiServer, SdpFilesAreServedReadOnlyWithoutTokenAndNeverOutsideTheirFolder)
{
    Start();
    const std::string folder = m_Root("/rfs/active/sdp");
    fs::create_directories(folder);
    std::ofstream(folder + "/video.sdp") << "v=0\r\n";
    // The link has a plain name within the folder but points at the token file, so a check of the
    // name alone would let it through.
    fs::create_symlink(m_Root("/var/config/zel/api-token"), folder + "/token.sdp");

    // One connection for all the requests; the false in each of them leaves the token out.
    ApiTestClient client(m_Server->GetPort(), m_Token);
    ApiReply reply = client.Request(http::verb::get, "/sdp/video.sdp", "", false);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.type, "application/sdp");
    EXPECT_EQ(reply.body, "v=0\r\n");

    struct Case
    {
        const char* target;
        unsigned status;
    };
    // A name that is not a plain one gives 400, written out or percent-encoded. A plain name that
    // is missing or is a link gives 404.
    const Case cases[] = {
        {"/sdp/../../var/config/zel/api-token", 400},
        {"/sdp/%2e%2e%2f%2e%2e%2fvar%2fconfig%2fzel%2fapi-token", 400},
        {"/sdp/..", 400},
        {"/sdp/", 400},
        {"/sdp/token.sdp", 404},  // a link is never followed
        {"/sdp/missing.sdp", 404},
    };
    for (const auto& c : cases)
    {
        reply = client.Request(http::verb::get, c.target, "", false);
        EXPECT_EQ(reply.status, c.status) << c.target;
        // Whatever the status, the contents of the token file must not be in the answer.
        EXPECT_EQ(reply.body.find(m_Token), std::string::npos) << c.target;
    }
    // The folder is open for reading without a token, but no other method is allowed on it.
    EXPECT_EQ(client.Request(http::verb::post, "/sdp/video.sdp", "x", false).status, 405u);
}

TEST_F(ApiServer, CurlUploadsWithExpectContinueAndReadsErrors)
{
    Start();
    if (!fs::exists("/usr/bin/curl"))
    {
        GTEST_SKIP() << "curl is not installed (scripts/setup installs it)";
    }
    const std::string file = m_Root("/tmp/image.bin");
    const std::string headers = m_Root("/tmp/headers.txt");
    const std::string body = m_Root("/tmp/body.json");
    fs::create_directories(m_Root("/tmp"));
    // 200000 bytes are far more than the bodyLimit of 4096, so this also shows that uploads are
    // not held to that limit.
    std::ofstream(file) << std::string(200000, 'i');
    const std::string base = "http://127.0.0.1:" + std::to_string(m_Server->GetPort());
    // The paths of the output files are worked out before the scope changes the root, so they
    // still point into the scratch root. Headers and body go to separate files, and --max-time
    // keeps a silent server from hanging the test.
    auto curl = [&](std::vector<std::string> args) {
        QW::Path::CScopedRoot host("/");  // the machine's own curl
        args.insert(args.begin(), {"/usr/bin/curl", "-sS", "--max-time", "10", "-D", headers, "-o", body});
        return QW::Process::Run(args);
    };
    auto read = [](const std::string& path) {
        std::stringstream text;
        text << std::ifstream(path).rdbuf();
        return text.str();
    };

    ASSERT_EQ(curl({"-H", "Authorization: Bearer " + m_Token, "-H", "Expect: 100-continue", "--data-binary",
                    "@" + file, base + "/api/v1/upload?row=ImageUpdate&name=image.bin"}),
              0);
    const std::string answer = read(headers);
    // The header file holds both heads of the exchange, in order: the server first says to go on,
    // and sends the final 201 after it has the body.
    EXPECT_EQ(answer.rfind("HTTP/1.1 100 Continue\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("HTTP/1.1 201 Created\r\n"), std::string::npos) << answer;
    ASSERT_EQ(m_Backend.Uploads().size(), 1u);
    EXPECT_EQ(fs::file_size(m_Backend.Uploads()[0].storedPath), 200000u);

    // curl exits with 0 for an HTTP error unless told otherwise, so the status has to be checked
    // in the headers.
    ASSERT_EQ(curl({"-H", "Authorization: Bearer nope", base + "/api/v1/vars?name=unitStatus"}), 0);
    EXPECT_EQ(read(headers).rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u);
    EXPECT_EQ(json::parse(read(body), nullptr, false)["error"]["status"], 401);
}

namespace
{
// Transactions whose saved values stay on their way to the disk until the test settles them.
class CPendingSaves : public TestSupport::CFakeApiBackend
{
public:
    CPendingSaves() : CFakeApiBackend({{"unitStatus", {{".0", "1"}}}}) {}

    // The change takes effect at once in the fake; only its save is left open. The counter is
    // raised before it is used, so the first pendingSave is 1 and none is 0.
    CResult Transaction(const std::vector<COpRequest>& ops) override
    {
        CResult result = CFakeApiBackend::Transaction(ops);
        std::lock_guard<std::mutex> lock(m_SaveMutex);
        result.pendingSave = ++m_Generation;
        return result;
    }
    // Keeps the callback instead of calling it, which holds the server's answer back until
    // Settle() is called. The generation is ignored, as saves are settled in the order they were
    // asked about.
    void WhenSaved(uint64_t, std::function<void(bool)> done) override
    {
        std::lock_guard<std::mutex> lock(m_SaveMutex);
        m_Waiting.push_back(std::move(done));
        m_Changed.notify_all();
    }
    // Waits until the API asks about a save.
    bool Asked()
    {
        // The condition is checked before waiting too, so a request that came earlier is not
        // missed. After five seconds without one the result is false, and the test fails instead
        // of hanging.
        std::unique_lock<std::mutex> lock(m_SaveMutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(5), [this] { return !m_Waiting.empty(); });
    }
    // Settles the save asked about first.
    void Settle(bool saved)
    {
        // Needs a waiting callback, so Asked() has to have returned true first. The lock is
        // released before done() runs, because the callback goes into the server's code, and
        // Transaction() and WhenSaved() take the same mutex.
        std::unique_lock<std::mutex> lock(m_SaveMutex);
        auto done = std::move(m_Waiting.front());
        m_Waiting.erase(m_Waiting.begin());
        lock.unlock();
        done(saved);
    }

private:
    std::mutex m_SaveMutex;  // guards the members below
    std::condition_variable m_Changed;
    std::vector<std::function<void(bool)>> m_Waiting;
    // Raised for each transaction, and unlike the waiting callbacks not lowered when one is
    // settled.
    uint64_t m_Generation = 0;
};
}  // namespace

TEST(ApiServerSaves, AChangeIsAnsweredOnceItsSavedValuesAreOnDisk)
{
    // No fixture here, as that has a backend of its own type. The order of these locals counts in
    // the same way: the server is destroyed before the backend and the root.
    QW::Path::CScopedRoot root;
    CPendingSaves backend;
    ZEL::CApiServer::CConfig config;
    config.port = 0;
    config.tokenFile = "/var/config/zel/api-token";
    ZEL::CApiServer server(backend, config);
    ASSERT_TRUE(server.Start());
    std::string token;
    std::ifstream(root(config.tokenFile)) >> token;
    ApiTestClient client(server.GetPort(), token);
    const std::string body = R"({"ops":[{"label":"unitStatus","inst":".0","value":"2"}]})";
    const std::string txn = "POST /api/v1/txn HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + token +
                            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body;

    ASSERT_TRUE(client.Send(txn));
    // Waits until the server has made the change and asked about its save; without this, Settle()
    // could find no callback to take.
    ASSERT_TRUE(backend.Asked());
    backend.Settle(true);  // the answer waits for this
    EXPECT_EQ(client.Read().status, 200u);
    EXPECT_EQ(backend.Value("unitStatus", ".0"), "2");

    ASSERT_TRUE(client.Send(txn));
    ASSERT_TRUE(backend.Asked());
    // A failed save does not undo the change, so the answer has to say that it is made but may not
    // last. The connection stays usable, and the next request goes out on it.
    backend.Settle(false);
    const ApiReply unsaved = client.Read();
    EXPECT_EQ(unsaved.status, 500u);
    EXPECT_EQ(unsaved.Json()["error"]["message"],
              "the change is made but could not be saved to disk; it may be lost at a restart");

    // A stop waits for a save still on its way, whose answer then goes nowhere.
    ASSERT_TRUE(client.Send(txn));
    ASSERT_TRUE(backend.Asked());
    // Stop() blocks until the save is settled. Called on this thread it would keep Settle() from
    // being reached, and the test would hang.
    std::thread stop([&] { server.Stop(); });
    backend.Settle(true);
    // Returns only if Stop() came to an end, and has to come before the server and the thread
    // object go out of scope.
    stop.join();
}
