#include "CApiServer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <log4cpp/Category.hh>

#include "CApiContext.h"
#include "CApiSession.h"
#include "Clock.h"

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

// Every connection is a descriptor, and the usual soft limit (1024) is below what the connection
// limits ask for: it is raised as far as the hard limit lets it.
void EnsureDescriptors(rlim_t wanted)
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= wanted)
    {
        return;
    }
    const rlim_t before = limit.rlim_cur;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    if (limit.rlim_cur > before && ::setrlimit(RLIMIT_NOFILE, &limit) != 0)
    {
        limit.rlim_cur = before;
    }
    if (limit.rlim_cur < wanted)
    {
        Log().warn("management API: the process may open %llu descriptors, fewer than its connection limits need (%llu)",
                   static_cast<unsigned long long>(limit.rlim_cur), static_cast<unsigned long long>(wanted));
    }
}

std::string Times(uint64_t failures)
{
    return failures == 1 ? "failed once" : "failed " + std::to_string(failures) + " times";
}
}  // namespace

struct CApiServer::CImpl
{
    CImpl(IApiBackend& backend, const CConfig& config)
        : m_Pool(std::max(1u, config.workerThreads)),
          m_Context(std::make_shared<CApiContext>(backend, config, m_Pool))
    {
        for (unsigned i = 0; i < std::max(1u, config.ioThreads); ++i)
        {
            // One thread runs each: it may skip the locking that several threads would need.
            m_Ios.push_back(std::make_unique<net::io_context>(1));
            m_Work.emplace_back(m_Ios.back()->get_executor());
            m_Pacers.push_back(std::make_unique<net::steady_timer>(*m_Ios.back()));
        }
        m_Acceptor = std::make_unique<tcp::acceptor>(*m_Ios.front());
        m_Retry = std::make_unique<net::steady_timer>(*m_Ios.front());
    }

    // Where a new connection runs: each network thread has a queue of its own, and the
    // connections are dealt out in turn, so that a connection's work stays on one thread, with no
    // hand-off between threads. (Called on the accepting thread only.)
    net::io_context& NextIo()
    {
        net::io_context& io = *m_Ios[m_NextIo];
        m_NextIo = (m_NextIo + 1) % m_Ios.size();
        return io;
    }

    void Accept()
    {
        m_Acceptor->async_accept(NextIo().get_executor(), [this](boost::system::error_code ec, CApiSession::Socket_t socket) {
            if (!m_Acceptor->is_open() || ec == net::error::operation_aborted)
            {
                return;
            }
            if (ec)
            {
                OnAcceptError(ec);
                return;
            }
            if (m_Failing)
            {
                Log().notice("management API accepts connections again (%s since the last report)",
                             Times(m_Failures).c_str());
                m_Failing = false;
                m_Failures = 0;
            }
            m_Backoff = MIN_BACKOFF;
            std::make_shared<CApiSession>(std::move(socket), m_Context)->Start();
            KeepReserve();
            Accept();
        });
    }

    // Out of descriptors (or memory), accept fails at once for as long as the connection waits:
    // retrying at once would spin. The reserve descriptor is given up to take that connection and
    // tell its client 503, and the next try waits, longer each time up to a second.
    void OnAcceptError(const boost::system::error_code& ec)
    {
        ReportAcceptError(ec);
        if (m_Reserve >= 0)
        {
            ::close(m_Reserve);
            m_Reserve = -1;
            CApiSession::Socket_t socket(NextIo().get_executor());
            boost::system::error_code acceptError;
            m_Acceptor->accept(socket, acceptError);  // non-blocking: nothing waiting is no error
            if (!acceptError)
            {
                std::make_shared<CApiSession>(std::move(socket), m_Context)
                    ->Reject("the server cannot take more connections now");
            }
        }
        m_Retry->expires_after(m_Backoff);
        m_Backoff = std::min(m_Backoff * 2, MAX_BACKOFF);
        m_Retry->async_wait([this](boost::system::error_code timerError) {
            if (timerError || !m_Acceptor->is_open())
            {
                return;
            }
            KeepReserve();
            Accept();
        });
    }

    // Once a second at most, with how often it happened since.
    void ReportAcceptError(const boost::system::error_code& ec)
    {
        ++m_Failures;
        const uint64_t now = QW::Clock::NowNs();
        if (m_Failing && now - m_LastReport < 1000000000u)
        {
            return;
        }
        if (m_Failing)
        {
            Log().warn("management API cannot accept a connection: %s (%s in the last %.1f s)", ec.message().c_str(),
                       Times(m_Failures).c_str(), static_cast<double>(now - m_LastReport) / 1e9);
        }
        else
        {
            Log().warn("management API cannot accept a connection: %s", ec.message().c_str());
        }
        m_Failing = true;
        m_Failures = 0;
        m_LastReport = now;
    }

    // Holds one descriptor back, for the answer above.
    void KeepReserve()
    {
        if (m_Reserve < 0)
        {
            m_Reserve = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        }
    }

    // A queue reprograms its timer descriptor (a system call) whenever a timer becomes its
    // earliest, which every read and every answer of a connection would, as each sets its
    // deadline. A timer due within PACE, kept going on each queue, is earlier than any deadline
    // of the usual settings (PACE or more away), so theirs no longer are.
    void Pace(net::steady_timer& pacer)
    {
        pacer.expires_after(PACE);
        pacer.async_wait([this, &pacer](boost::system::error_code ec) {
            if (!ec)
            {
                Pace(pacer);
            }
        });
    }

    void RunIo(net::io_context& io)
    {
        // No exception may end a thread of the server: log it and go on serving.
        for (;;)
        {
            try
            {
                io.run();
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
    // A queue per network thread, the first with the accept loop too; held by pointer so that
    // Stop can drop every connection left in them. Each is kept running while it has no
    // connection.
    std::vector<std::unique_ptr<net::io_context>> m_Ios;
    std::vector<net::executor_work_guard<net::io_context::executor_type>> m_Work;
    size_t m_NextIo = 0;
    static constexpr std::chrono::milliseconds PACE{1000};
    std::vector<std::unique_ptr<net::steady_timer>> m_Pacers;  // one per queue, in their order
    std::unique_ptr<tcp::acceptor> m_Acceptor;
    std::unique_ptr<net::steady_timer> m_Retry;
    std::vector<std::thread> m_Threads;
    // The accept loop's own (one accept or retry runs at a time).
    static constexpr std::chrono::milliseconds MIN_BACKOFF{10};
    static constexpr std::chrono::milliseconds MAX_BACKOFF{1000};
    std::chrono::milliseconds m_Backoff = MIN_BACKOFF;
    bool m_Failing = false;
    uint64_t m_Failures = 0;  // since the last report
    uint64_t m_LastReport = 0;
    int m_Reserve = -1;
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
    // Room for the rest of the process beside the connections and the network threads' queues
    // (a few descriptors each).
    EnsureDescriptors(static_cast<rlim_t>(config.maxConnections + config.maxGuests + 256 + 4 * m_Impl->m_Ios.size()));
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
    acceptor.non_blocking(true, ec);
    m_Impl->KeepReserve();
    m_Impl->Accept();
    for (auto& pacer : m_Impl->m_Pacers)
    {
        m_Impl->Pace(*pacer);
    }
    for (auto& io : m_Impl->m_Ios)
    {
        m_Impl->m_Threads.emplace_back([impl = m_Impl.get(), &io = *io] { impl->RunIo(io); });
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
    for (auto& io : m_Impl->m_Ios)
    {
        io->stop();
    }
    for (auto& thread : m_Impl->m_Threads)
    {
        thread.join();
    }
    m_Impl->m_Threads.clear();
    // Backend calls in progress finish, and so do waits for the disk; their answers go nowhere.
    m_Impl->m_Pool.join();
    m_Impl->m_Context->WaitForJobs();
    m_Impl->m_Context->WaitForSaves();
    // Destroying the queues destroys the sessions in them, which closes their sockets.
    m_Impl->m_Retry.reset();
    m_Impl->m_Pacers.clear();
    m_Impl->m_Acceptor.reset();
    m_Impl->m_Work.clear();
    m_Impl->m_Ios.clear();
    if (m_Impl->m_Reserve >= 0)
    {
        ::close(m_Impl->m_Reserve);
        m_Impl->m_Reserve = -1;
    }
}

uint16_t CApiServer::GetPort() const
{
    return m_Impl->m_Port;
}
}  // namespace ZEL
