#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/ApiTestClient.h"
#include "../support/CommandRun.h"
#include "../support/ServerProcess.h"
#include "../support/TempFolder.h"

namespace
{
namespace fs = std::filesystem;
using TestSupport::ApiReply;
using TestSupport::ApiTestClient;
using TestSupport::ServerProcess;

const std::string kServer = std::string(KORVALEN_BINARY_DIR) + "/server/korvalen-server";

// A board root of the test's own with korvalen-server running on it.
class ServerSystem : public ::testing::Test
{
protected:
    TestSupport::CTempFolder m_Folder{"korvalen-system"};
    const fs::path m_Root = m_Folder.Path();
    std::unique_ptr<ServerProcess> m_Server;

    void SetUp() override
    {
        ASSERT_FALSE(m_Root.empty());
        ServerProcess::PrepareRoot(m_Root);
        // Left from an earlier life of the unit: two core dumps and the framework's input file.
        fs::create_directories(m_Root / "mnt/media/.coredump");
        fs::create_directories(m_Root / "tmp");
        for (const char* name :
             {"mnt/media/.coredump/core-100.gz", "mnt/media/.coredump/core-99.gz", "tmp/ZEL.in"})
        {
            std::ofstream(m_Root / name) << "x";
        }
        StartServer();
    }
    void TearDown() override { m_Server.reset(); }
    void StartServer(rlim_t fileLimit = 0, const std::vector<std::string>& extra = {})
    {
        m_Server = std::make_unique<ServerProcess>(kServer);
        ASSERT_TRUE(m_Server->Start(m_Root, ServerProcess::FreePort(), extra, fileLimit));
        ASSERT_TRUE(m_Server->WaitReady()) << m_Server->Log() << m_Server->Console();
    }
    ApiTestClient Client() { return ApiTestClient(m_Server->Port(), m_Server->Token()); }
    // Stops the server with sig and expects an orderly end. How long the stop takes is measured in
    // bench/zel_server.cpp; the limit here only keeps a hung server from holding the test up.
    void StopWith(int sig)
    {
        ASSERT_TRUE(m_Server->Signal(sig));
        int code = -2;
        ASSERT_TRUE(m_Server->WaitExit(std::chrono::seconds(20), code)) << "still running after 20 s";
        EXPECT_EQ(code, 0);
        EXPECT_NE(m_Server->Log().find("ERROR kvz.server.main: exiting"), std::string::npos);
    }
};

TEST_F(ServerSystem, ReportsItsStatusAndVersionsOnceStarted)
{
    ApiTestClient client = Client();
    EXPECT_EQ(client.Value("unitServerStatus", ".0"), "1");
    EXPECT_EQ(client.Value("unitStatus", ".0"), "1");
    ApiReply versions = client.Get("/api/v1/vars?name=versionVersion");
    ASSERT_EQ(versions.status, 200u);
    std::string text = versions.body;
    EXPECT_NE(text.find("korvalen.r8984"), std::string::npos) << text;
    EXPECT_NE(text.find("b'8984'"), std::string::npos) << text;
    // The network-settings service has its rows for the three adapters.
    EXPECT_EQ(client.Value("networkadapterName", ".3"), "eth2");
    EXPECT_EQ(client.Value("networkinterfaceRefInst", ".1.1"), ".1");
    const std::string log = m_Server->Log();
    for (const char* line :
         {"DEBUG kvz.server.main: Starting server.", "DEBUG kvz.KorvalenServer: Listen for clients"})
    {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
}

TEST_F(ServerSystem, TidiesCoreDumpsAndTheStaleFrameworkFileUnderItsRoot)
{
    EXPECT_TRUE(fs::exists(m_Root / "mnt/media/.coredump/core-100.gz"));
    EXPECT_FALSE(fs::exists(m_Root / "mnt/media/.coredump/core-99.gz"));
    EXPECT_FALSE(fs::exists(m_Root / "tmp/ZEL.in"));
}

TEST_F(ServerSystem, RefusedWriteComesBackWithItsMessageAndChangesNothing)
{
    ApiTestClient client = Client();
    // The first start's host name (model and MAC) stays.
    const std::string hostname = client.Value("networksettingsHostnameNew", ".0");
    ApiReply reply = client.Post("/api/v1/txn", R"({"ops": [
        {"label": "networksettingsHostnameNew", "inst": ".0", "value": "unit-1"},
        {"label": "unitStatus", "inst": ".0", "value": "2"}]})");
    ASSERT_EQ(reply.status, 422u) << reply.body;
    nlohmann::json body = reply.Json();
    ASSERT_EQ(body["refused"].size(), 1u) << reply.body;
    EXPECT_EQ(body["refused"][0]["index"], 1);
    EXPECT_EQ(body["refused"][0]["label"], "unitStatus");
    EXPECT_FALSE(body["refused"][0]["message"].get<std::string>().empty());
    EXPECT_EQ(client.Value("unitStatus", ".0"), "1");
    EXPECT_EQ(client.Value("networksettingsHostnameNew", ".0"), hostname) << "all or nothing";
}

TEST_F(ServerSystem, ChangesArriveOnTheEventStream)
{
    ApiTestClient stream = Client();
    ASSERT_TRUE(
        stream.Send("GET /api/v1/events?label=networksettingsHostnameNew HTTP/1.1\r\nHost: x\r\n"
                    "Authorization: Bearer " +
                    m_Server->Token() + "\r\nAccept: text/event-stream\r\n\r\n"));
    std::string got;
    ASSERT_TRUE(stream.ReadUntil(": subscribed", got)) << got;

    ApiTestClient writer = Client();
    const std::string hostname = writer.Value("networksettingsHostnameNew", ".0");
    ASSERT_EQ(
        writer
            .Post("/api/v1/txn",
                  R"({"ops": [{"label": "networksettingsHostnameNew", "inst": ".0", "value": "unit-5"}]})")
            .status,
        200u);
    ASSERT_TRUE(stream.ReadUntil("unit-5\"}\n", got)) << got;
    const size_t event = got.find("event: change\ndata: ");
    ASSERT_NE(event, std::string::npos) << got;
    const size_t data = event + std::string("event: change\ndata: ").size();
    nlohmann::json change =
        nlohmann::json::parse(got.substr(data, got.find('\n', data) - data), nullptr, false);
    EXPECT_EQ(
        change,
        (nlohmann::json{
            {"label", "networksettingsHostnameNew"}, {"inst", ".0"}, {"old", hostname}, {"value", "unit-5"}}))
        << got;
}

TEST_F(ServerSystem, AnEventStreamLivesOnWithKeepAlivesAndAReconnectMissesNothing)
{
    const auto write = [&](const std::string& value)
    {
        return Client()
            .Post("/api/v1/txn",
                  nlohmann::json{
                      {"ops", {{{"label", "networksettingsHostnameNew"}, {"inst", ".0"}, {"value", value}}}}}
                      .dump())
            .status;
    };
    std::string lastId;
    {
        ApiTestClient stream = Client();
        stream.SetReadTimeout(20000);
        ASSERT_TRUE(stream.OpenEvents("?label=networksettingsHostnameNew"));
        ASSERT_EQ(write("stream-1"), 200u);
        TestSupport::StreamBlock block = stream.ReadBlock();
        ASSERT_EQ(block.event, "change");
        // Quiet for 30 s, three request time-outs: a keep-alive after each 15 s, and still open.
        const auto quiet = std::chrono::steady_clock::now();
        for (int keepAlives = 0; keepAlives < 2;)
        {
            block = stream.ReadBlock();
            ASSERT_TRUE(block.ok)
                << "the stream ended after "
                << std::chrono::duration<double>(std::chrono::steady_clock::now() - quiet).count() << " s";
            keepAlives += block.comment == "keep-alive";
        }
        EXPECT_GE(std::chrono::steady_clock::now() - quiet, std::chrono::seconds(29));
        ASSERT_EQ(write("stream-2"), 200u);
        block = stream.ReadBlock();
        EXPECT_EQ(nlohmann::json::parse(block.data, nullptr, false)["value"], "stream-2");
        lastId = block.id;
    }
    // Made while no stream is open; curl, reconnecting as an event-stream client does, is given both.
    ASSERT_EQ(write("stream-3"), 200u);
    ASSERT_EQ(write("stream-4"), 200u);
    if (!fs::exists("/usr/bin/curl"))
    {
        GTEST_SKIP() << "curl is not installed (scripts/setup installs it)";
    }
    const TestSupport::CommandResult curl = TestSupport::RunCommand(
        {"/usr/bin/curl", "-sN", "--max-time", "2", "-H", "Authorization: Bearer " + m_Server->Token(), "-H",
         "Last-Event-ID: " + lastId,
         "http://127.0.0.1:" + std::to_string(m_Server->Port()) +
             "/api/v1/events?label=networksettingsHostnameNew"},
        m_Root / "tmp");
    EXPECT_EQ(curl.status, 28) << "ended by its own time limit, not by the server";
    const std::string run = lastId.substr(0, lastId.rfind('-') + 1);
    const uint64_t last = std::stoull(lastId.substr(run.size()));
    const size_t subscribed = curl.out.find(": subscribed\n\n");
    const size_t third = curl.out.find("id: " + run + std::to_string(last + 1) + "\nevent: change\n");
    const size_t fourth = curl.out.find("id: " + run + std::to_string(last + 2) + "\nevent: change\n");
    ASSERT_NE(subscribed, std::string::npos) << curl.out;
    EXPECT_EQ(curl.out.rfind("event: reset"), std::string::npos) << curl.out;
    ASSERT_NE(third, std::string::npos) << curl.out;
    ASSERT_NE(fourth, std::string::npos) << curl.out;
    EXPECT_LT(subscribed, third);
    EXPECT_LT(third, fourth);
    EXPECT_NE(curl.out.find("stream-3", third), std::string::npos);
    EXPECT_NE(curl.out.find("stream-4", fourth), std::string::npos);
}

// The REST authentication switches are the administrator's, which every holder of the token is;
// the management API keeps asking for the token whatever they say.
TEST_F(ServerSystem, TheAdministratorSetsTheRestSwitchesAndTheTokenIsStillAskedFor)
{
    if (!fs::exists("/usr/bin/curl"))
    {
        GTEST_SKIP() << "curl is not installed (scripts/setup installs it)";
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(m_Server->Port());
    const TestSupport::CommandResult set = TestSupport::RunCommand(
        {"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H",
         "Authorization: Bearer " + m_Server->Token(), "-H", "Content-Type: application/json", "--data",
         R"({"ops": [{"label": "restapiauthDisableAuthentication", "inst": ".0", "value": "1"}]})",
         url + "/api/v1/txn"},
        m_Root);
    EXPECT_EQ(set.out, "200") << set.err;
    EXPECT_EQ(Client().Value("restapiauthDisableAuthentication", ".0"), "1");
    const TestSupport::CommandResult anonymous =
        TestSupport::RunCommand({"/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}",
                                 url + "/api/v1/vars?name=unitStatus"},
                                m_Root);
    EXPECT_EQ(anonymous.out, "401");
    EXPECT_NE(
        m_Server->Log().find("ExecuteOp: RestApiAuth setting updated: restapiauthDisableAuthentication = 1"),
        std::string::npos);
}

TEST_F(ServerSystem, TokenAndRequestBoundsAreEnforced)
{
    ApiTestClient anonymous(m_Server->Port(), "");
    ApiReply reply =
        anonymous.Request(boost::beast::http::verb::get, "/api/v1/vars?name=unitStatus", "", false);
    EXPECT_EQ(reply.status, 401u);
    EXPECT_TRUE(reply.Json().contains("error")) << reply.body;
    ApiTestClient wrong(m_Server->Port(), std::string(64, '0'));
    EXPECT_EQ(wrong.Get("/api/v1/vars?name=unitStatus").status, 401u);

    // A body over the bound is refused from its announced length, before it is sent.
    ApiTestClient client = Client();
    ASSERT_TRUE(client.Send("POST /api/v1/txn HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " +
                            m_Server->Token() +
                            "\r\nContent-Type: application/json\r\nContent-Length: 2000000\r\n\r\n"));
    EXPECT_EQ(client.Read().status, 413u);
    // Other clients are served as before.
    EXPECT_EQ(Client().Value("unitServerStatus", ".0"), "1");
}

// Two hundred connections that send nothing or half a header and two hundred that send a request
// without the token, all open at once: a client with the token is still served, within a second,
// each time. On loopback, over in a few seconds.
TEST_F(ServerSystem, ConnectionsWithoutTheTokenCannotLockOutThoseWithIt)
{
    if (!fs::exists("/usr/bin/curl"))
    {
        GTEST_SKIP() << "curl is not installed (scripts/setup installs it)";
    }
    const auto open = [&](const std::string& send)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(m_Server->Port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const timeval wait{10, 0};  // bounds the test should the server keep a connection
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::send(fd, send.data(), send.size(), MSG_NOSIGNAL), static_cast<ssize_t>(send.size()));
        return fd;
    };
    // What comes until the server closes; "<open>" when it does not within the time-out.
    const auto rest = [](int fd)
    {
        std::string got;
        char buffer[4096];
        for (;;)
        {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno == ECONNRESET))
            {
                return got;
            }
            if (n < 0)
            {
                return got + "<open>";
            }
            got.append(buffer, static_cast<size_t>(n));
        }
    };
    std::vector<int> slow;
    std::vector<int> anonymous;
    for (int i = 0; i < 200; ++i)
    {
        slow.push_back(open(i % 2 == 0 ? "" : "GET /api/v1/vars?name=unitStatus HTTP/1.1\r\nHost: "));
    }
    for (int i = 0; i < 200; ++i)
    {
        anonymous.push_back(open("GET /api/v1/vars?name=unitStatus HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    // The time bound only guards against a client left waiting for a freed slot; how fast it is
    // served is measured in bench/, not here, so a loaded machine cannot fail the test.
    for (int i = 0; i < 5; ++i)
    {
        const TestSupport::CommandResult curl = TestSupport::RunCommand(
            {"/usr/bin/curl", "-sS", "--max-time", "5", "-o", "/dev/null", "-w", "%{http_code}", "-H",
             "Authorization: Bearer " + m_Server->Token(),
             "http://127.0.0.1:" + std::to_string(m_Server->Port()) + "/api/v1/vars?name=unitServerStatus"},
            m_Root / "tmp");
        EXPECT_EQ(curl.out, "200") << curl.err;
    }
    // None of them is kept: a refusal closes its connection, and one that shows no token within
    // 2 s is closed too, unless it was closed before to make room. Only 64 may wait for their
    // token, so a request the server has not read yet when room is made goes unanswered.
    size_t refused = 0;
    for (int fd : anonymous)
    {
        const std::string got = rest(fd);
        ASSERT_TRUE(got.empty() || got.rfind("HTTP/1.1 401 Unauthorized\r\n", 0) == 0) << got;
        ASSERT_EQ(got.find("<open>"), std::string::npos) << got;
        refused += got.empty() ? 0 : 1;
        ::close(fd);
    }
    EXPECT_GT(refused, 0u);  // the last ones, for which no room had to be made
    for (int fd : slow)
    {
        ASSERT_EQ(rest(fd), "");
        ::close(fd);
    }
}

// Out of file descriptors (the server's own limit lowered to 40), the server neither spins nor
// floods its log: a client it cannot take is answered 503, the fault is logged once a second at
// most with a count, and once descriptors are free again it serves as before.
TEST_F(ServerSystem, OutOfFileDescriptorsItAnswers503AndBacksOff)
{
    // As many network threads as the board has, whatever this machine's cores: each holds
    // descriptors of its own. The limit leaves room for ten connections beside what the started
    // server holds, however many descriptors its components open.
    const std::vector<std::string> boardThreads = {"--api-threads", "4"};
    m_Server.reset();
    StartServer(0, boardThreads);
    const size_t started = m_Server->OpenDescriptors();
    ASSERT_GT(started, 3u);
    m_Server.reset();
    const size_t limit = started + 10;
    StartServer(limit, boardThreads);
    std::vector<std::unique_ptr<ApiTestClient>> held;
    const auto probe = [&]
    {
        auto client = std::make_unique<ApiTestClient>(m_Server->Port(), m_Server->Token());
        client->SetReadTimeout(3000);
        const ApiReply reply = client->Get("/api/v1/vars?name=unitServerStatus");
        if (reply.status == 200)
        {
            held.push_back(std::move(client));  // kept alive: one descriptor of the server's
        }
        return reply;
    };
    ApiReply reply;
    while (held.size() < limit && (reply = probe()).status == 200)
    {
    }
    ASSERT_EQ(reply.status, 503u) << held.size() << " connections held";
    EXPECT_EQ(reply.Json()["error"]["message"], "the server cannot take more connections now");
    const auto exhausted = std::chrono::steady_clock::now();
    const double cpuBefore = m_Server->CpuSeconds();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(probe().status, 503u) << i;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - exhausted).count();
    EXPECT_LT(m_Server->CpuSeconds() - cpuBefore, 0.5 * wall) << "over " << wall << " s";

    held.clear();
    ApiTestClient client = Client();
    client.SetReadTimeout(3000);
    EXPECT_EQ(client.Get("/api/v1/vars?name=unitServerStatus").status, 200u);
    const double failing =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - exhausted).count();
    const std::string log = m_Server->Log();
    size_t reports = 0;
    for (size_t at = log.find("cannot accept a connection"); at != std::string::npos;
         at = log.find("cannot accept a connection", at + 1))
    {
        ++reports;
    }
    EXPECT_GE(reports, 1u);
    EXPECT_LE(reports, static_cast<size_t>(failing) + 2) << "over " << failing << " s";
    EXPECT_NE(log.find("management API accepts connections again"), std::string::npos);
}

// Writers on four connections change saved values as fast as they are answered; the server is
// killed (SIGKILL) after a pseudo-random number of answers, 50 times over. After each restart every
// value a writer was told is done is there, or the one it was writing when the server died.
TEST_F(ServerSystem, AnAcknowledgedSavedValueSurvivesAKill)
{
    const std::pair<const char*, const char*> variables[] = {
        {"networksettingsHostnameNew", ".0"},
        {"networkadapterAlias", ".1"},
        {"networkadapterAlias", ".2"},
        {"networkadapterAlias", ".3"},
    };
    // A fixed seed: every run kills the server after the same numbers of answers, so a failure
    // comes back when the test is run again.
    std::mt19937 random(20261229);
    for (int run = 1; run <= 50; ++run)
    {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::string prefix = "r" + std::to_string(run) + "-";
        const int target = std::uniform_int_distribution<int>(4, 120)(random);
        std::mutex mutex;  // guards acked and answered
        std::condition_variable progress;
        std::vector<int> acked(std::size(variables), 0);
        int answered = 0;
        std::vector<std::thread> writers;
        for (size_t w = 0; w < std::size(variables); ++w)
        {
            writers.emplace_back(
                [&, w]
                {
                    ApiTestClient client = Client();
                    for (int n = 1;; ++n)
                    {
                        const nlohmann::json txn{{"ops",
                                                  {{{"label", variables[w].first},
                                                    {"inst", variables[w].second},
                                                    {"value", prefix + std::to_string(n)}}}}};
                        if (client.Post("/api/v1/txn", txn.dump()).status != 200)
                        {
                            return;  // the server is gone
                        }
                        std::lock_guard<std::mutex> lock(mutex);
                        acked[w] = n;
                        ++answered;
                        progress.notify_all();
                    }
                });
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            progress.wait(lock,
                          [&] {
                              return answered >= target &&
                                     std::all_of(acked.begin(), acked.end(), [](int n) { return n > 0; });
                          });
        }
        ASSERT_TRUE(m_Server->Signal(SIGKILL));
        int code = 0;
        ASSERT_TRUE(m_Server->WaitExit(std::chrono::seconds(20), code));
        for (auto& writer : writers)
        {
            writer.join();
        }
        ASSERT_NO_FATAL_FAILURE(StartServer());
        ApiTestClient reader = Client();
        for (size_t w = 0; w < std::size(variables); ++w)
        {
            const std::string value = reader.Value(variables[w].first, variables[w].second);
            const std::string last = prefix + std::to_string(acked[w]);
            const std::string writing = prefix + std::to_string(acked[w] + 1);
            ASSERT_TRUE(value == last || value == writing)
                << variables[w].first << variables[w].second << " is \"" << value << "\", acknowledged "
                << last;
        }
    }
    // Writes cut short leave nothing behind beside the file and its last good copy.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(m_Root / "var/config/zel"))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind("saved.json", 0) == 0 && name != "saved.json" && name != "saved.json.bak")
        {
            left.push_back(name);
        }
    }
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(ServerSystem, StopsInOrderOnSignalsAndKeepsSavedValues)
{
    ASSERT_EQ(
        Client()
            .Post("/api/v1/txn",
                  R"({"ops": [{"label": "networksettingsHostnameNew", "inst": ".0", "value": "kept-7"}]})")
            .status,
        200u);
    StopWith(SIGTERM);

    StartServer();
    EXPECT_EQ(Client().Value("networksettingsHostnameNew", ".0"), "kept-7");
    EXPECT_EQ(Client().Value("unitServerStatus", ".0"), "1");
    StopWith(SIGINT);
}

TEST(ServerCommandLine, BadOptionIsRefusedAndHelpIsShown)
{
    const TestSupport::CTempFolder folder("korvalen-cmdline");
    const fs::path& scratch = folder.Path();
    ASSERT_FALSE(scratch.empty());
    TestSupport::CommandResult bad = TestSupport::RunCommand({kServer, "--bogus"}, scratch);
    EXPECT_NE(bad.status, 0);
    EXPECT_NE(bad.err.find("unknown option: --bogus"), std::string::npos) << bad.err;
    TestSupport::CommandResult help = TestSupport::RunCommand({kServer, "--help"}, scratch);
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("--listen ADDRESS:PORT"), std::string::npos) << help.out;
}
}  // namespace
