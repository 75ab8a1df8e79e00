#pragma once

#include <cstdint>
#include <string>

namespace ZEL
{
// The server's command line:
//   --root DIR           board root for every absolute path (default "/", or the second default)
//   --listen ADDR:PORT   management API address (default 127.0.0.1:8080; "[::1]:8080" for IPv6)
//   --schema DIR         folder of the data-model declarations
//   --api-threads N      network threads of the management API (default: the cores; on the board,
//                        at most its 4)
//   --api-connections N  connections the management API serves at once with the token (default 1024)
//   --daemon             detach from the terminal
//   --pidfile PATH       file that receives the process id when detached
//   --sim                running on a simulated board
//   --help               print the usage and stop
// "--name=value" is accepted as well as "--name value". A valid root becomes the process's board
// root (QW::Path) as the options are read. A bad command line changes nothing: IsValid() is false
// and GetError() says what is wrong, for main to print before it exits non-zero.
class CServerOpts
{
public:
    // schemaDefault and rootDefault are used when the command line gives no --schema or --root;
    // empty texts mean the built-in defaults.
    CServerOpts(int argc, char** argv, const std::string& schemaDefault, const std::string& rootDefault);

    bool IsValid() const { return m_Error.empty(); }
    const std::string& GetError() const { return m_Error; }
    bool GetHelp() const { return m_Help; }
    static std::string Usage(const std::string& program);
    const std::string& GetProgram() const { return m_Program; }

    const std::string& GetRoot() const { return m_Root; }
    const std::string& GetListenAddress() const { return m_ListenAddress; }
    uint16_t GetListenPort() const { return m_ListenPort; }
    // A folder as the host sees it: the --schema text, the first default, or the board's
    // "/usr/share/korvalen/schema" under the root.
    const std::string& GetSchemaDir() const { return m_SchemaDir; }
    bool GetDaemonize() const { return m_Daemonize; }
    const std::string& GetPidFile() const { return m_PidFile; }
    bool GetSim() const { return m_Sim; }
    unsigned GetApiThreads() const { return m_ApiThreads; }
    unsigned GetApiConnections() const { return m_ApiConnections; }
    // One network thread per core of the machine; on the board (root "/", not --sim) at most its
    // four, more than its cores would only take turns.
    static unsigned DefaultApiThreads(bool onBoard);

    static constexpr unsigned MAX_API_THREADS = 64;
    static constexpr unsigned MAX_API_CONNECTIONS = 65536;

private:
    bool Parse(int argc, char** argv);
    bool SetListen(const std::string& text);
    // A decimal number from 1 to max; false for anything else.
    static bool ParseCount(const std::string& text, unsigned max, unsigned& count);

    std::string m_Program = "korvalen-server";
    std::string m_Error;
    bool m_Help = false;
    std::string m_Root;
    std::string m_ListenAddress = "127.0.0.1";
    uint16_t m_ListenPort = 8080;
    std::string m_SchemaDir;
    bool m_Daemonize = false;
    std::string m_PidFile;
    bool m_Sim = false;
    unsigned m_ApiThreads = DefaultApiThreads(true);  // the machine's default once the root is known
    bool m_ApiThreadsGiven = false;
    unsigned m_ApiConnections = 1024;
};
}  // namespace ZEL
