#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "CMutex.h"
#include "COid.h"
#include "CSemaphore.h"
#include "CThread.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "Rs232Hal.h"
#include "TcpClient.h"
#include "TcpServer.h"

class IMemAdapter;

namespace log4cpp
{
class Category;
}

namespace ZEL
{
class CZelServer;
class CServerDataEngine;
}  // namespace ZEL

// RS-232 over IP. What the UART reads goes, as raw bytes without framing, to every peer of the
// tunnel server (TCP port 65129) and, on a decoder, to the encoder its tunnel client connected to;
// what any peer sends is written to the UART. It also applies the line settings of the group
// "Serial" to the UART, sends named ("SerialCustomerCmd") and raw commands, as text or hexadecimal
// pairs, to the peers and the UART, lists every chunk read from the UART in "SerialData" (at most
// 200 rows), publishes whether the tunnel client and server have a connection, and sets the ssh
// start script's serial client port. Any peer may connect: raw bytes leave no room for a login.
//
// Every operation is applied at once in ExecuteOp. Threads: the framework's (operations, rows);
// "SerialRs232ReadWorker" (UART to network); "SerialServerConnectClientWorker" (accepts);
// "SerialClientConnectServerWorker" (decoder only: connects, once a second); the TCP library's
// receive threads (network to UART, departures).
class SerialController : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr uint16_t TUNNEL_PORT = 65129;
    static constexpr const char* DEVICE = "/dev/ttyUL2";
    static constexpr const char* SSH_SCRIPT = "/etc/init.d/ssh";
    static constexpr const char* GROUP_NAME = "Serial";
    static constexpr const char* CMD_LIST_NAME = "SerialCustomerCmd";
    static constexpr const char* DATA_LIST_NAME = "SerialData";
    static constexpr size_t MAX_DATA_ROWS = 200;
    static constexpr size_t READ_BUFFER_SIZE = 1024;
    static constexpr int LISTEN_BACKLOG = 64;
    static constexpr unsigned ACCEPT_WAIT_S = 1;
    static constexpr unsigned CONNECT_TIMEOUT_S = 5;
    static constexpr uint32_t CLIENT_PERIOD_MS = 1000;
    static constexpr uint32_t STOP_ACK_WAIT_MS = 3000;
    static constexpr uint32_t DEFAULT_READ_PAUSE_MS = 100;

    // The port is the tunnel's for the server and for the client (65129 on every unit).
    SerialController(ZEL::CZelServer& server, IMemAdapter& memAdapter, uint16_t tunnelPort = TUNNEL_PORT);
    ~SerialController() override;
    SerialController(const SerialController&) = delete;
    SerialController& operator=(const SerialController&) = delete;

    // Nothing is subscribed, so nothing calls it; it only logs.
    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;
    void ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void RecordRowCreate(ZEL::CRowS& rows, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void RecordRowDestroy(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;

    // The TCP library's handlers: record or write, never call back into the TCP objects.
    void ServerIncomingMsg(const std::string& clientIp, uint16_t clientPort, const std::string& msg);
    void ServerDisconnection(const std::string& clientIp, uint16_t clientPort, const std::string& reason);
    void ClientIncomingMsg(const char* msg, size_t size);
    void ClientDisconnection(const pipe_ret_t& ret);
    // Sends a buffer to the tunnel server's peers and through the tunnel client.
    void SendIpMessage(const char* msg, size_t size);

    // The bytes of a command: the text itself, or with hex mode 1 the text as pairs of hexadecimal
    // digits (no bytes for an empty or odd-length text; a pair that does not start with a hex digit
    // gives 0, as strtoul reads it).
    static std::string CommandBytes(const std::string& text, Enable_e hexMode);
    // The ssh start script with every SERIAL_CLIENT_PORT=<digits> set to the port.
    static std::string WithSerialClientPort(const std::string& script, uint32_t port);

private:
    using NamedCommand_t = std::pair<Enable_e, std::string>;

    void BuildDataGroup();
    void StartWorkers();
    void Initialize();
    // False when the value is refused (the engine then keeps the one it held).
    bool HandleVars(const std::string& label, const ZEL::COid& inst, const std::string& value);
    void SendCommand(const std::string& text, Enable_e hexMode);
    void SendToPeers(const std::string& bytes, const char* caller);
    void WriteToUart(const std::string& bytes);
    bool SetSerialClientPort(uint32_t port);
    void PublishStatus(const char* label, Lock_e status);
    void AddDataRow(const std::string& chunk);

    bool Rs232ReadWorker();
    bool ServerConnectClientWorker();
    bool ClientConnectServerWorker();
    void WakeReadWorker();
    void WakeAcceptWorker();
    void WakeClientWorker();
    void StopTcpServer();
    void StopTcpClient();

    log4cpp::Category& m_Log;
    ZEL::CServerDataEngine& m_Engine;
    Rs232Hal m_Rs232;
    QW::CThread m_ReadWorker;
    std::shared_ptr<QW::CThread> m_AcceptWorker;
    std::shared_ptr<QW::CThread> m_ClientWorker;
    std::atomic<bool> m_StopAcceptRequest{false};
    QW::CSemaphore m_StopAcceptAck{0};
    std::shared_ptr<TcpServer> m_TcpServer;
    std::shared_ptr<TcpClient> m_TcpClient;
    std::atomic<bool> m_CloseRequest{false};
    std::atomic<bool> m_ClientConnected{false};
    const ZEL::COid m_Inst{".1"};
    QW::CMutex m_ClientMutex;  // the client settings below and each pass of the client worker
    QW::CMutex m_PeersMutex;   // m_Peers and m_EarlyDepartures, and the server status published
    Enable_e m_ConnectState = ENABLE_OFF;
    NetworkConnector_e m_ClientNic = NETWORK_CONNECTOR_NONE;
    std::string m_ServerAddress;
    const uint16_t m_TunnelPort;
    Enable_e m_RawCmdHexMode = ENABLE_OFF;
    std::atomic<uint32_t> m_ReadPauseMs{DEFAULT_READ_PAUSE_MS};
    bool m_SettingsChanged = false;
    // The peers connected now (IP, port): the server status is 2 only when none is left.
    std::set<std::pair<std::string, uint16_t>> m_Peers;
    // Connections that ended before their accept was counted (IP, port): not counted then.
    std::set<std::pair<std::string, uint16_t>> m_EarlyDepartures;
    std::map<std::string, NamedCommand_t> m_NamedCommands;
    std::deque<ZEL::COid> m_DataRows;  // "SerialData" rows, oldest first (read worker)
    uint64_t m_LastRowTick = 0;        // read worker
    bool m_ServerStarted = false;

    // Ours: wake the workers' pauses when they are cancelled.
    QW::CSemaphore m_ReadPauseWake{0};
    QW::CSemaphore m_ClientPauseWake{0};
};
