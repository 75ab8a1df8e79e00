#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "CRet.h"
#include "CServerDataEngine.h"

namespace ZEL
{
class CServerOpts;
class CApiServer;
class CEngineApiBackend;
class IZelHandler;

// The data-model server of the process: builds the engine from the schema and the saved values,
// creates the framework's own tables (the "Upload" list, the version list; the engine keeps the
// condition table "SysCondition"), starts the framework thread and serves the management API.
//
// Schema folder: the options' --schema folder, else the board's "/usr/share/korvalen/schema" under
// the root. When that folder holds no declarations (a development run on a root made for tests or
// by the simulator) the source tree's schema/ is used, and that is logged.
class CZelServer
{
public:
    // The owners' verdicts on an upload row, as they write them into uploadFileStatus.
    enum FileStatus_e
    {
        FILE_STATUS_ACCEPTED = 1,
        FILE_STATUS_NOT_FOUND = 3,
        FILE_STATUS_INVALID = 4,
        FILE_STATUS_UNREADABLE = 5,
        FILE_STATUS_EXISTS = 8
    };

    static constexpr const char* API_TOKEN_FILE = "/var/config/zel/api-token";
    // The address the API listens on, as a URL, while it listens: local clients given only the
    // root find the server there.
    static constexpr const char* API_ADDRESS_FILE = "/var/config/zel/api-address";
    static constexpr const char* UPLOAD_DIR = "/mnt/upload/";
    static constexpr const char* SDP_DIR = "/rfs/active/sdp/";

    explicit CZelServer(CServerOpts& opts);
    // Stop(), then the engine goes.
    ~CZelServer();
    CZelServer(const CZelServer&) = delete;
    CZelServer& operator=(const CZelServer&) = delete;

    CServerDataEngine& GetDataEngine() { return m_Engine; }

    // The handler gets HandleZelEvent(7) at the end of every client transaction.
    void RegZelEventHandler(IZelHandler* handler);
    // Withdraws it; waits for a call into it in progress on another thread.
    void UnregZelEventHandler(IZelHandler* handler);

    // Starts the framework thread: transactions run and queued events are delivered from here on.
    void StartServer();
    // Opens the management API on the options' address. A failure is logged; the server goes on
    // without it.
    void StartListening();
    // Adds an entry to the version table (CVersions) and publishes it in the "Version" list.
    CRet AddVersion(const std::string& key, const std::string& label, const std::string& version,
                    const std::string& extra);
    // Stops listening, delivers the queued events and writes the saved values. Idempotent.
    void Stop();

    // The port the API listens on (0 while it does not).
    uint16_t GetListenPort() const;
    // True on a simulated board: the board root is not "/", or the options say --sim. Services
    // then leave the machine's own settings alone.
    bool IsSimulated() const { return m_Simulated; }
    const std::string& GetSchemaDir() const { return m_SchemaDir; }

private:
    static std::string ChooseSchemaDir(const CServerOpts& opts);
    static CEngineConfig EngineConfig(const std::string& schemaDir);

    const std::string m_SchemaDir;
    const std::string m_ListenAddress;
    const uint16_t m_ListenPort;
    const unsigned m_ApiThreads;
    const unsigned m_ApiConnections;
    const bool m_Simulated;
    CServerDataEngine m_Engine;
    std::unique_ptr<CEngineApiBackend> m_Backend;
    std::unique_ptr<CApiServer> m_Api;
    bool m_Stopped = false;
};
}  // namespace ZEL
