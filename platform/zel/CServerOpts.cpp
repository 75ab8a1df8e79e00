#include "CServerOpts.h"

#include <algorithm>
#include <filesystem>
#include <thread>

#include <boost/asio/ip/address.hpp>

#include "Path.h"

namespace ZEL
{
namespace
{
constexpr const char* BOARD_SCHEMA_DIR = "/usr/share/korvalen/schema";
}

CServerOpts::CServerOpts(int argc, char** argv, const std::string& schemaDefault, const std::string& rootDefault)
    : m_Root(rootDefault), m_SchemaDir(schemaDefault)
{
    if (argc > 0 && argv != nullptr && argv[0] != nullptr)
    {
        m_Program = std::filesystem::path(argv[0]).filename().string();
    }
    if (!Parse(argc, argv) || m_Help)
    {
        return;
    }
    std::error_code ec;
    if (m_Root.empty())
    {
        m_Root.push_back('/');  // (an assignment of "/" trips a false -Wrestrict of g++ 12 at -O3)
    }
    if (!std::filesystem::is_directory(m_Root, ec))
    {
        m_Error = "--root: no such folder: " + m_Root;
        return;
    }
    m_Root = std::filesystem::absolute(m_Root, ec).lexically_normal().string();
    if (m_Root.size() > 1 && m_Root.back() == '/')
    {
        m_Root.pop_back();
    }
    QW::Path::SetRoot(m_Root);
    if (!m_ApiThreadsGiven)
    {
        m_ApiThreads = DefaultApiThreads(!m_Sim && QW::Path::IsBoardRoot());
    }
    if (m_SchemaDir.empty())
    {
        m_SchemaDir = QW::Path::Resolve(BOARD_SCHEMA_DIR);
    }
}

bool CServerOpts::Parse(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i] != nullptr ? argv[i] : "";
        std::string value;
        bool inlineValue = false;
        const auto eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos)
        {
            value = arg.substr(eq + 1);
            arg.erase(eq);
            inlineValue = true;
        }
        const bool takesValue = arg == "--root" || arg == "--listen" || arg == "--schema" || arg == "--pidfile" ||
                                arg == "--api-threads" || arg == "--api-connections";
        const bool isFlag = arg == "--daemon" || arg == "--sim" || arg == "--help" || arg == "-h";
        if (!takesValue && !isFlag)
        {
            m_Error = arg.rfind("-", 0) == 0 ? "unknown option: " + arg : "unexpected argument: " + arg;
            return false;
        }
        if (isFlag && inlineValue)
        {
            m_Error = "option " + arg + " takes no value";
            return false;
        }
        if (takesValue && !inlineValue)
        {
            if (i + 1 >= argc || argv[i + 1] == nullptr)
            {
                m_Error = "option " + arg + " needs a value";
                return false;
            }
            value = argv[++i];
        }
        if (takesValue && value.empty())
        {
            m_Error = "option " + arg + " needs a value";
            return false;
        }
        if (arg == "--root")
        {
            m_Root = value;
        }
        else if (arg == "--listen")
        {
            if (!SetListen(value))
            {
                m_Error = "--listen: expected ADDRESS:PORT (for example 127.0.0.1:8080), got: " + value;
                return false;
            }
        }
        else if (arg == "--schema")
        {
            m_SchemaDir = value;
        }
        else if (arg == "--api-threads")
        {
            if (!ParseCount(value, MAX_API_THREADS, m_ApiThreads))
            {
                m_Error = "--api-threads: expected a number from 1 to " + std::to_string(MAX_API_THREADS) +
                          ", got: " + value;
                return false;
            }
            m_ApiThreadsGiven = true;
        }
        else if (arg == "--api-connections")
        {
            if (!ParseCount(value, MAX_API_CONNECTIONS, m_ApiConnections))
            {
                m_Error = "--api-connections: expected a number from 1 to " + std::to_string(MAX_API_CONNECTIONS) +
                          ", got: " + value;
                return false;
            }
        }
        else if (arg == "--pidfile")
        {
            m_PidFile = value;
        }
        else if (arg == "--daemon")
        {
            m_Daemonize = true;
        }
        else if (arg == "--sim")
        {
            m_Sim = true;
        }
        else
        {
            m_Help = true;
        }
    }
    return true;
}

bool CServerOpts::SetListen(const std::string& text)
{
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || text.size() - colon - 1 > 5)
    {
        return false;
    }
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    if (host.front() == '[')
    {
        if (host.back() != ']')
        {
            return false;
        }
        host = host.substr(1, host.size() - 2);
    }
    unsigned number = 0;
    for (char c : port)
    {
        if (c < '0' || c > '9')
        {
            return false;
        }
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(host, ec);
    if (ec || number > 65535 || (address.is_v6() && text.front() != '['))
    {
        return false;
    }
    m_ListenAddress = host;
    m_ListenPort = static_cast<uint16_t>(number);
    return true;
}

bool CServerOpts::ParseCount(const std::string& text, unsigned max, unsigned& count)
{
    if (text.empty() || text.size() > 6)
    {
        return false;
    }
    unsigned number = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
        {
            return false;
        }
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number == 0 || number > max)
    {
        return false;
    }
    count = number;
    return true;
}

unsigned CServerOpts::DefaultApiThreads(bool onBoard)
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, onBoard ? 4u : MAX_API_THREADS);
}

std::string CServerOpts::Usage(const std::string& program)
{
    return "usage: " + program +
           " [--root DIR] [--listen ADDRESS:PORT] [--schema DIR] [--api-threads N] [--api-connections N]\n"
           "       [--daemon] [--pidfile PATH] [--sim] [--help]\n"
           "  --root DIR             board root in front of every absolute path (default /)\n"
           "  --listen ADDRESS:PORT  management API address (default 127.0.0.1:8080)\n"
           "  --schema DIR           folder of the data-model declarations\n"
           "  --api-threads N        network threads of the management API (default: the cores, on the board 4)\n"
           "  --api-connections N    clients with the token the management API serves at once (default 1024)\n"
           "  --daemon               detach from the terminal\n"
           "  --pidfile PATH         file that receives the process id\n"
           "  --sim                  run on a simulated board\n"
           "  --help                 print this text\n";
}
}  // namespace ZEL
