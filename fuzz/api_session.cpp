// The management API's request handling: request line, target and query, header fields, the JSON
// bodies of transactions and row creation, upload names, the event stream and the SDP files. The
// session code runs as the server runs it, over the data engine on the checkout's schema; the
// connection is a socket pair inside the process, so no network and no port are involved. The
// input is what a client sends, then its side is shut.

#include "CApiContext.h"
#include "CApiServer.h"
#include "CApiSession.h"
#include "CEngineApiBackend.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "FuzzSupport.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cerrno>
#include <chrono>
#include <memory>

namespace
{
namespace net = boost::asio;

// The token clients of the seeds and the dictionary present.
constexpr const char* TOKEN = "fuzz-token";

struct CApi
{
    CApi()
    {
        FuzzSupport::Put(ZEL::CZelServer::API_TOKEN_FILE, TOKEN);
        FuzzSupport::Put(std::string(ZEL::CZelServer::SDP_DIR) + "tx-video-0.sdp", "v=0\r\ns=fuzz\r\n");
        engine = std::make_unique<ZEL::CServerDataEngine>(EngineConfig());
        // Two upload rows, as the components that take SDP files and EDIDs make them.
        engine->CreateList("Upload", ZEL::COid(".0"), nullptr);
        for (const char* row : {"VideoSdp0", "Edid"})
        {
            engine->InsertRow("Upload", ZEL::COid(".0"), ZEL::COid::Str2Oid(row));
        }
        engine->Start();
        backend = std::make_unique<ZEL::CEngineApiBackend>(*engine, ZEL::CZelServer::UPLOAD_DIR);
        ZEL::CApiServer::CConfig config;
        config.tokenFile = ZEL::CZelServer::API_TOKEN_FILE;
        config.uploadDir = ZEL::CZelServer::UPLOAD_DIR;
        config.sdpDir = ZEL::CZelServer::SDP_DIR;
        context = std::make_shared<ZEL::CApiContext>(*backend, config, pool);
        FUZZ_CHECK(context->Token().Load());
    }

    static ZEL::CEngineConfig EngineConfig()
    {
        ZEL::CEngineConfig config;
        config.schemaPaths = {std::string(KORVALEN_SOURCE_DIR) + "/schema"};
        return config;
    }

    net::io_context io;
    net::thread_pool pool{1};
    std::unique_ptr<ZEL::CServerDataEngine> engine;
    std::unique_ptr<ZEL::CEngineApiBackend> backend;
    std::shared_ptr<ZEL::CApiContext> context;
};

// A session that has not closed after this long is stuck: a finding.
constexpr auto STUCK = std::chrono::seconds(10);
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzSupport::Root();
    // Never destroyed: the engine outlives the thread-local state that exit tears down first.
    static CApi& api = *new CApi;

    int fds[2];
    FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    const int client = fds[1];
    ::fcntl(client, F_SETFL, O_NONBLOCK);
    ZEL::CApiSession::Socket_t socket(api.io.get_executor());
    socket.assign(net::ip::tcp::v4(), fds[0]);
    std::weak_ptr<ZEL::CApiSession> alive;
    {
        auto session = std::make_shared<ZEL::CApiSession>(std::move(socket), api.context);
        alive = session;
        session->Start();
    }

    auto work = net::make_work_guard(api.io);
    const auto start = std::chrono::steady_clock::now();
    size_t written = 0;
    bool shut = false;
    std::string answer;
    char buffer[65536];
    while (!alive.expired())
    {
        if (written < size)
        {
            const ssize_t n = ::send(client, data + written, size - written, MSG_NOSIGNAL);
            if (n > 0)
            {
                written += static_cast<size_t>(n);
            }
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
            {
                written = size;  // the server closed: the rest is never read
            }
        }
        if (written == size && !shut)
        {
            ::shutdown(client, SHUT_WR);
            shut = true;
        }
        for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
        {
            answer.append(buffer, static_cast<size_t>(n));
        }
        api.io.restart();
        api.io.run_one_for(std::chrono::milliseconds(1));
        FUZZ_CHECK(std::chrono::steady_clock::now() - start < STUCK);
    }
    work.reset();
    api.io.restart();
    api.io.poll();
    for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;)
    {
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(client);
    // Whatever came in, every answer is an HTTP/1.1 response.
    FUZZ_CHECK(answer.empty() || answer.rfind("HTTP/1.1 ", 0) == 0);
    FuzzSupport::Remove(ZEL::CZelServer::UPLOAD_DIR);
    return 0;
}
