#include "CApiServer.h"

#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <log4cpp/Category.hh>

#include "CApiContext.h"
#include "CApiSession.h"

namespace ZEL
{
namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace
{
log4cpp::Category& Log()
{
    return log4cpp::Category::getInstance("zel.api");
}
}  // namespace

struct CApiServer::CImpl
{
    CImpl(IApiBackend& backend, const CConfig& config)
        : m_Pool(std::max(1u, config.workerThreads)),
          m_Context(std::make_shared<CApiContext>(backend, config, m_Pool)),
          m_Io(std::make_unique<net::io_context>()),
          m_Acceptor(std::make_unique<tcp::acceptor>(*m_Io))
    {
    }

    void Accept()
    {
        m_Acceptor->async_accept(net::make_strand(*m_Io), [this](boost::system::error_code ec, tcp::socket socket) {
            if (ec)
            {
                if (ec == net::error::operation_aborted || !m_Acceptor->is_open())
                {
                    return;
                }
                Log().warn("management API accept failed: %s", ec.message().c_str());
            }
            else
            {
                const bool full = m_Context->m_Connections.load() >= m_Context->Config().maxConnections;
                auto session = std::make_shared<CApiSession>(std::move(socket), m_Context);
                if (full)
                {
                    session->Reject();
                }
                else
                {
                    session->Start();
                }
            }
            Accept();
        });
    }

    void RunIo()
    {
        // No exception may end a thread of the server: log it and go on serving.
        for (;;)
        {
            try
            {
                m_Io->run();
                return;
            }
            catch (const std::exception& e)
            {
                Log().error("management API thread: %s", e.what());
            }
        }
    }

    // Declared first so that it goes last: sessions left in the I/O queue hold the context.
    net::thread_pool m_Pool;
    std::shared_ptr<CApiContext> m_Context;
    // Held by pointer so that Stop can drop every connection left in the queue.
    std::unique_ptr<net::io_context> m_Io;
    std::unique_ptr<tcp::acceptor> m_Acceptor;
    std::vector<std::thread> m_Threads;
    std::mutex m_Mutex;  // guards starting and stopping
    bool m_Started = false;
    bool m_Stopped = false;
    uint16_t m_Port = 0;
};

CApiServer::CApiServer(IApiBackend& backend, const CConfig& config) : m_Impl(std::make_unique<CImpl>(backend, config))
{
}

CApiServer::~CApiServer()
{
    Stop();
}

bool CApiServer::Start()
{
    std::lock_guard<std::mutex> lock(m_Impl->m_Mutex);
    if (m_Impl->m_Started || m_Impl->m_Stopped)
    {
        return m_Impl->m_Started;
    }
    const CConfig& config = m_Impl->m_Context->Config();
    if (!m_Impl->m_Context->Token().Load())
    {
        Log().error("management API not started: no token");
        return false;
    }
    boost::system::error_code ec;
    const auto address = net::ip::make_address(config.address, ec);
    if (ec)
    {
        Log().error("management API: bad listen address %s", config.address.c_str());
        return false;
    }
    const tcp::endpoint endpoint(address, config.port);
    auto& acceptor = *m_Impl->m_Acceptor;
    acceptor.open(endpoint.protocol(), ec);
    if (!ec)
    {
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
        acceptor.bind(endpoint, ec);
    }
    if (!ec)
    {
        acceptor.listen(net::socket_base::max_listen_connections, ec);
    }
    if (ec)
    {
        Log().error("management API cannot listen on %s:%u: %s", config.address.c_str(), config.port,
                    ec.message().c_str());
        acceptor.close(ec);
        return false;
    }
    if (!m_Impl->m_Context->Feed().Start())
    {
        Log().error("management API not started: the data model gives no change feed");
        acceptor.close(ec);
        return false;
    }
    m_Impl->m_Port = acceptor.local_endpoint(ec).port();
    m_Impl->Accept();
    for (unsigned i = 0; i < std::max(1u, config.ioThreads); ++i)
    {
        m_Impl->m_Threads.emplace_back([impl = m_Impl.get()] { impl->RunIo(); });
    }
    m_Impl->m_Started = true;
    Log().info("management API listening on %s:%u", config.address.c_str(), m_Impl->m_Port);
    return true;
}

void CApiServer::Stop()
{
    std::lock_guard<std::mutex> lock(m_Impl->m_Mutex);
    if (m_Impl->m_Stopped)
    {
        return;
    }
    m_Impl->m_Stopped = true;
    // The feed first: from here on the backend calls nobody of ours.
    m_Impl->m_Context->Feed().Stop();
    m_Impl->m_Io->stop();
    for (auto& thread : m_Impl->m_Threads)
    {
        thread.join();
    }
    m_Impl->m_Threads.clear();
    // Backend calls in progress finish; their answers go nowhere.
    m_Impl->m_Pool.join();
    // Destroying the queue destroys the sessions in it, which closes their sockets.
    m_Impl->m_Acceptor.reset();
    m_Impl->m_Io.reset();
}

uint16_t CApiServer::GetPort() const
{
    return m_Impl->m_Port;
}
}  // namespace ZEL
