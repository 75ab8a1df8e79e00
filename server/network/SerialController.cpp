#include "SerialController.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <stdexcept>

#include <log4cpp/Category.hh>

#include "CFs.h"
#include "CParam.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "Path.h"
#include "Process.h"
#include "ProductConstants.h"
#include "Str.h"
#include "Time.h"

namespace
{
// sed's statuses for a script it cannot read and one it cannot write, which the log reports.
constexpr int SED_CANNOT_READ = 2;
constexpr int SED_CANNOT_WRITE = 4;
constexpr uint32_t MAX_PORT = 65535;

uint32_t Number(const std::string& text)
{
    return ZEL::CParam(text).ToUInt32(0);
}

QW::CSlice<unsigned char> Span(const std::string& bytes)
{
    return QW::CSlice<unsigned char>(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                                     bytes.size());
}
}  // namespace

SerialController::SerialController(ZEL::CZelServer& server, IMemAdapter& memAdapter, uint16_t tunnelPort)
    : m_Log(log4cpp::Category::getInstance("korvalen.serialContoller")),
      m_Engine(server.GetDataEngine()),
      m_Rs232(memAdapter),
      m_ReadWorker(QW::MakeFunctor(this, &SerialController::Rs232ReadWorker), "SerialRs232ReadWorker",
                   QW::CThread::GetPriority(), QW::CThread::GetPolicy()),
      m_TunnelPort(tunnelPort)
{
    m_ReadWorker.SetCancelHook(QW::MakeFunctor(this, &SerialController::WakeReadWorker));
    if (m_Rs232.Open(DEVICE))
    {
        m_Rs232.SetRawInputMode();
    }
    BuildDataGroup();

    if (CommonInterface::GetUnitMode(m_Engine, m_Log) == UNIT_MODE_DECODER)
    {
        m_ClientWorker = std::make_shared<QW::CThread>(
            QW::MakeFunctor(this, &SerialController::ClientConnectServerWorker),
            "SerialClientConnectServerWorker", QW::CThread::GetPriority(), QW::CThread::GetPolicy());
        m_ClientWorker->SetCancelHook(QW::MakeFunctor(this, &SerialController::WakeClientWorker));
        m_TcpClient = std::make_shared<TcpClient>();
        client_observer_t observer;
        observer.incomingPacketHandler = [this](const char* msg, size_t size)
        { ClientIncomingMsg(msg, size); };
        observer.disconnectionHandler = [this](const pipe_ret_t& ret) { ClientDisconnection(ret); };
        m_TcpClient->subscribe(observer);
    }

    m_AcceptWorker = std::make_shared<QW::CThread>(
        QW::MakeFunctor(this, &SerialController::ServerConnectClientWorker),
        "SerialServerConnectClientWorker", QW::CThread::GetPriority(), QW::CThread::GetPolicy());
    m_AcceptWorker->SetCancelHook(QW::MakeFunctor(this, &SerialController::WakeAcceptWorker));
    m_TcpServer = std::make_shared<TcpServer>();
    const pipe_ret_t started = m_TcpServer->start(m_TunnelPort, LISTEN_BACKLOG, true);
    if (!started.isSuccessful())
    {
        m_Log.error("start tcp server failed: %s", started.message().c_str());
        return;
    }
    m_ServerStarted = true;
    server_observer_t observer;
    observer.incomingPacketHandler = [this](const std::string& ip, uint16_t port, const std::string& msg)
    { ServerIncomingMsg(ip, port, msg); };
    observer.disconnectionHandler = [this](const std::string& ip, uint16_t port, const std::string& reason)
    { ServerDisconnection(ip, port, reason); };
    m_TcpServer->subscribe(observer);
    StartWorkers();
}

SerialController::~SerialController()
{
    // No operation reaches the controller while it goes.
    m_Engine.UnregisterHandler(this);
    m_ReadWorker.Cancel();
    StopTcpServer();
    // The client worker ends first, so no pass connects again once the client is stopped.
    if (m_ClientWorker)
    {
        m_ClientWorker->Cancel();
    }
    StopTcpClient();
    m_AcceptWorker->Cancel();
}

void SerialController::BuildDataGroup()
{
    m_Engine.CreateGroup(GROUP_NAME, m_Inst, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_Engine.CreateList(CMD_LIST_NAME, m_Inst, this, nullptr, ZEL::CParam(), ZEL::CParam());
    m_Engine.CreateList(DATA_LIST_NAME, m_Inst, this, nullptr, ZEL::CParam(), ZEL::CParam());
    m_Engine.RegRecordRowHandler(CMD_LIST_NAME, m_Inst, this);
}

void SerialController::StartWorkers()
{
    m_AcceptWorker->Run();
    if (m_ClientWorker)
    {
        m_ClientWorker->Run();
    }
    Initialize();
    m_ReadWorker.Run();
}

void SerialController::Initialize()
{
    const ZEL::CRet settings = m_Engine.ReadTables(DB_AUTH_USER, ZEL::CParam("Serial.1"), ZEL::COid(".0"));
    const ZEL::CParam& group = settings.Val()["Serial.1"];
    for (size_t i = 0; i < group.Length(); ++i)
    {
        const std::string inst = group.GetKey(i);
        const ZEL::CParam& vars = group[inst];
        for (size_t v = 0; v < vars.Length(); ++v)
        {
            const std::string label = vars.GetKey(v);
            // Settings are applied again; commands are not sent again at every start, and the
            // ssh script is only rewritten for a port that was set.
            if (label == "serialRawCmd" || label == "serialControlCmd" ||
                (label == "serialClientPort" &&
                 !m_Engine.GetVar(DB_AUTH_USER, label, ZEL::COid(inst), false).Success()))
            {
                continue;
            }
            HandleVars(label, ZEL::COid(inst), vars[label].ToString());
        }
    }

    const ZEL::CRet commands = m_Engine.ReadTables(DB_AUTH_USER, ZEL::CParam(CMD_LIST_NAME), ZEL::COid(".0"));
    const ZEL::CParam& rows = commands.Val()[CMD_LIST_NAME];
    for (size_t i = 0; i < rows.Length(); ++i)
    {
        const std::string row = rows.GetKey(i);
        m_NamedCommands[row] =
            NamedCommand_t(Enable_e(Number(rows[row]["serialcustomercmdHexMode"].ToString())),
                           rows[row]["serialcustomercmdRawCmd"].ToString());
    }

    // The workers run already: publish what they have found so far, not a blind 2.
    {
        QW::CMutex::Guard guard(m_ClientMutex);
        PublishStatus("serialConnectClientStatus", m_ClientConnected ? LOCK_LOCKED : LOCK_UNLOCKED);
    }
    QW::CMutex::Guard guard(m_PeersMutex);
    PublishStatus("serialConnectServerStatus", m_Peers.empty() ? LOCK_UNLOCKED : LOCK_LOCKED);
}

void SerialController::HandleEvent(const std::string& label, const ZEL::COid& inst,
                                   const std::string& oldValue, const std::string& newValue,
                                   const ZEL::CParam& value)
{
    (void)oldValue;
    (void)value;
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label = %s, inst = %s, value = %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), newValue.c_str());
}

void SerialController::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine)
{
    (void)txn;
    (void)engine;
    if (!HandleVars(ops.Label(), ops.Inst(), ops.Value().ToString()))
    {
        ops.SetMessage(ops.Label() + " is a TCP port: 1 to 65535");
        ops.MarkExecuted(false);
    }
}

bool SerialController::HandleVars(const std::string& label, const ZEL::COid& inst, const std::string& value)
{
    m_Log.debug("%s label = %s, inst = %s, value = %s", "HandleVars", label.c_str(), inst.OidStr().c_str(),
                value.c_str());
    if (label == "serialSpeed")
    {
        m_Rs232.SetSpeed(SerialSpeed_e(Number(value)));
    }
    else if (label == "serialDataBits")
    {
        m_Rs232.SetDataBits(SerialDataBits_e(Number(value)));
    }
    else if (label == "serialStopBits")
    {
        m_Rs232.SetStopBits(SerialStopBits_e(Number(value)));
    }
    else if (label == "serialFlowControl")
    {
        m_Rs232.SetFlowControl(SerialFlowControl_e(Number(value)));
    }
    else if (label == "serialParity")
    {
        m_Rs232.SetParity(SerialParity_e(Number(value)));
    }
    else if (label == "serialConnectState" || label == "serialConnectIpAddress" ||
             label == "serialConnectNic")
    {
        QW::CMutex::Guard guard(m_ClientMutex);
        if (label == "serialConnectState")
        {
            m_ConnectState = Enable_e(Number(value));
        }
        else if (label == "serialConnectIpAddress")
        {
            m_ServerAddress = value;
        }
        else
        {
            m_ClientNic = NetworkConnector_e(Number(value));
        }
        m_SettingsChanged = true;
    }
    else if (label == "serialControlCmd")
    {
        const auto command = m_NamedCommands.find(ZEL::COid(value).OidStr());
        if (value.empty() || command == m_NamedCommands.end())
        {
            m_Log.error("Not found in the cmd map.");
            return true;
        }
        SendCommand(command->second.second, command->second.first);
    }
    else if (label == "serialRawCmd")
    {
        SendCommand(value, m_RawCmdHexMode);
    }
    else if (label == "serialCmdHexMode")
    {
        m_RawCmdHexMode = Enable_e(Number(value));
    }
    else if (label == "serialcustomercmdRawCmd" || label == "serialcustomercmdHexMode")
    {
        const auto command = m_NamedCommands.find(inst.OidStr());
        if (command != m_NamedCommands.end())
        {
            if (label == "serialcustomercmdRawCmd")
            {
                command->second.second = value;
            }
            else
            {
                command->second.first = Enable_e(Number(value));
            }
        }
    }
    else if (label == "serialReadDataTimeout")
    {
        m_ReadPauseMs = Number(value);
    }
    else if (label == "serialClientPort")
    {
        const uint32_t port = Number(value);
        if (port < 1 || port > MAX_PORT)
        {
            m_Log.error("serialClientPort %s refused: not a TCP port", value.c_str());
            return false;
        }
        SetSerialClientPort(port);
    }
    return true;
}

std::string SerialController::CommandBytes(const std::string& text, Enable_e hexMode)
{
    if (hexMode != ENABLE_ON)
    {
        return text;
    }
    std::string bytes;
    if (text.empty() || text.size() % 2 != 0)
    {
        return bytes;
    }
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2)
    {
        const char pair[3] = {text[i], text[i + 1], '\0'};
        bytes += static_cast<char>(std::strtoul(pair, nullptr, 16) & 0xFF);
    }
    return bytes;
}

void SerialController::SendCommand(const std::string& text, Enable_e hexMode)
{
    const std::string bytes = CommandBytes(text, hexMode);
    SendToPeers(bytes, "SendCommand");
    WriteToUart(bytes);
}

void SerialController::SendToPeers(const std::string& bytes, const char* caller)
{
    const pipe_ret_t sent = m_TcpServer->sendToAllClients(bytes.data(), bytes.size());
    if (!sent.isSuccessful())
    {
        m_Log.error("%s:%d Failed to sendToAllClient :%s", caller, __LINE__, sent.message().c_str());
    }
    if (m_TcpClient)
    {
        const pipe_ret_t through = m_TcpClient->sendMsg(bytes.data(), bytes.size());
        if (!through.isSuccessful())
        {
            m_Log.debug("%s:%d Failed to sendMsg :%s\n", caller, __LINE__, through.message().c_str());
        }
    }
}

void SerialController::SendIpMessage(const char* msg, size_t size)
{
    SendToPeers(std::string(msg, size), "SendIpMessage");
}

void SerialController::WriteToUart(const std::string& bytes)
{
    m_Rs232.Write(Span(bytes));
    m_Rs232.Flush();
}

std::string SerialController::WithSerialClientPort(const std::string& script, uint32_t port)
{
    static const std::regex assignment("SERIAL_CLIENT_PORT=[0-9]+");
    return std::regex_replace(script, assignment, "SERIAL_CLIENT_PORT=" + std::to_string(port));
}

bool SerialController::SetSerialClientPort(uint32_t port)
{
    // The assignment is rewritten here, in one atomic replacement of the script, and the script
    // restarted by its path: no shell ever sees a value that came from a client.
    m_Log.debug("Executing command: %s",
                ("set SERIAL_CLIENT_PORT=" + std::to_string(port) + " in " + SSH_SCRIPT).c_str());
    const std::string path = QW::Path::Resolve(SSH_SCRIPT);
    std::ifstream in(path, std::ios::binary);
    struct stat info
    {
    };
    if (!in || ::stat(path.c_str(), &info) != 0)
    {
        m_Log.error("Failed to update SERIAL_CLIENT_PORT using sed, result: %d", SED_CANNOT_READ);
        return false;
    }
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string updated = WithSerialClientPort(script, port);
    if (updated != script && !QW::CFs::ReplaceFile(SSH_SCRIPT, updated, info.st_mode & 07777))
    {
        m_Log.error("Failed to update SERIAL_CLIENT_PORT using sed, result: %d", SED_CANNOT_WRITE);
        return false;
    }
    const int status = QW::Process::Run({SSH_SCRIPT, "restart"});
    if (status != 0)
    {
        m_Log.error("Failed to restart SSH service, result: %d", status);
        return false;
    }
    m_Log.debug("SSH service restarted successfully after port change to %u", port);
    return true;
}

void SerialController::PublishStatus(const char* label, Lock_e status)
{
    ZEL::CAttachedThread attached(m_Engine);
    m_Engine.UpdateVar(label, m_Inst, QW::Str::ToStr(status), false, ZEL::CParam(ZEL::CParam::PT_NULL), true);
}

void SerialController::RecordRowCreate(ZEL::CRowS& rows, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine)
{
    (void)txn;
    const uint32_t status = rows.RowStatusOp().Value().ToUInt32(0);
    const ZEL::CParam& data = rows.GetRowData();
    const bool both = data.KeyExists("serialcustomercmdRawCmd") && data.KeyExists("serialcustomercmdHexMode");
    if (status != 4 && !(status == 5 && both))
    {
        return;
    }
    m_NamedCommands[rows.RowInst().OidStr()] =
        NamedCommand_t(Enable_e(Number(data["serialcustomercmdHexMode"].ToString())),
                       data["serialcustomercmdRawCmd"].ToString());
    engine.InsertRow(CMD_LIST_NAME, m_Inst, rows.RowInst(), data, ZEL::CParam(), ZEL::CParam());
    rows.MarkRecorded();
}

void SerialController::RecordRowDestroy(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine)
{
    (void)txn;
    engine.RemoveRow(CMD_LIST_NAME, m_Inst, ops.Inst(), false);
    m_NamedCommands.erase(ops.Inst().OidStr());
    ops.MarkRecorded();
}

bool SerialController::Rs232ReadWorker()
{
    unsigned char buffer[READ_BUFFER_SIZE];
    size_t count = m_Rs232.Read(QW::CSlice<unsigned char>(buffer, sizeof buffer));
    if (count == 0)
    {
        if (!m_Rs232.IsOpen() || m_Rs232.IsReadBroken())
        {
            // Nothing will ever come: the worker rests instead of spinning on the failed reads.
            m_Log.error("%s:%d Rs232 device %s gives no data, reading stops", "Rs232ReadWorker", __LINE__,
                        m_Rs232.IsOpen() ? "hung up and" : "is not open and");
            return false;
        }
        return true;  // woken to end
    }
    const uint32_t pause = m_ReadPauseMs;
    if (pause > 0)
    {
        m_ReadPauseWake.Wait(pause);
    }
    count += m_Rs232.NonBlockingRead(buffer + count, sizeof buffer - count);
    const std::string chunk(reinterpret_cast<const char*>(buffer), count);
    if (m_Log.isDebugEnabled())
    {
        m_Log.debug(QW::Str::Format("Rs232 receive %ld data ", static_cast<long>(count)) + chunk + "\n");
    }
    SendToPeers(chunk, "Rs232ReadWorker");
    AddDataRow(chunk);
    return true;
}

void SerialController::AddDataRow(const std::string& chunk)
{
    ZEL::CAttachedThread attached(m_Engine);
    if (m_DataRows.size() >= MAX_DATA_ROWS)
    {
        m_Engine.RemoveRow(DATA_LIST_NAME, m_Inst, m_DataRows.front(), false);
        m_DataRows.pop_front();
    }
    // A clock that has not moved (a manual one, a coarse one) must not fold two chunks into one row.
    uint64_t tick = QW::Time::GetTicks1G();
    if (tick <= m_LastRowTick)
    {
        tick = m_LastRowTick + 1;
    }
    m_LastRowTick = tick;
    const ZEL::COid row(tick);
    ZEL::CParam data(ZEL::CParam::PT_OBJECT);
    data["serialdataMessage"] = ZEL::CParam(chunk);
    m_Engine.InsertRow(DATA_LIST_NAME, m_Inst, row, data, ZEL::CParam(), ZEL::CParam());
    m_DataRows.push_back(row);
}

void SerialController::ServerIncomingMsg(const std::string& clientIp, uint16_t clientPort,
                                         const std::string& msg)
{
    (void)clientIp;
    (void)clientPort;
    if (m_Log.isDebugEnabled())
    {
        m_Log.debug("Server get msg " + msg);
    }
    WriteToUart(msg);
}

void SerialController::ClientIncomingMsg(const char* msg, size_t size)
{
    const std::string bytes(msg, size);
    if (m_Log.isDebugEnabled())
    {
        m_Log.debug("Client get msg " + bytes);
    }
    WriteToUart(bytes);
}

void SerialController::ServerDisconnection(const std::string& clientIp, uint16_t clientPort,
                                           const std::string& reason)
{
    (void)reason;
    QW::CMutex::Guard guard(m_PeersMutex);
    if (m_Peers.erase({clientIp, clientPort}) == 0)
    {
        // Gone before its accept was counted: the accept worker leaves it out.
        m_EarlyDepartures.insert({clientIp, clientPort});
        return;
    }
    m_Log.debug("Client ip: [%s]:[%d] disconnected!", clientIp.c_str(), clientPort);
    if (m_Peers.empty())
    {
        PublishStatus("serialConnectServerStatus", LOCK_UNLOCKED);
    }
}

void SerialController::ClientDisconnection(const pipe_ret_t& ret)
{
    (void)ret;
    m_CloseRequest = true;
}

bool SerialController::ServerConnectClientWorker()
{
    auto stopRequested = [this]
    {
        if (!m_StopAcceptRequest)
        {
            return false;
        }
        m_StopAcceptAck.Signal();
        m_StopAcceptRequest = false;
        return true;
    };
    // Once the stop is acknowledged no further accept may touch the listening socket: the worker
    // rests until it is cancelled.
    if (stopRequested())
    {
        return false;
    }
    try
    {
        std::string ip;
        uint16_t port = 0;
        m_TcpServer->acceptClient(ACCEPT_WAIT_S, ip, port);
        {
            QW::CMutex::Guard guard(m_PeersMutex);
            if (m_EarlyDepartures.erase({ip, port}) == 0)
            {
                m_Peers.insert({ip, port});
                PublishStatus("serialConnectServerStatus", LOCK_LOCKED);
            }
        }
        m_Log.debug("%s:%d Accepting new client with IP: [%s]:[%d]", "ServerConnectClientWorker", __LINE__,
                    ip.c_str(), port);
    }
    catch (const std::runtime_error& error)
    {
        if (std::string(error.what()).find("Timeout") == std::string::npos)
        {
            m_Log.error("%s:%d Accepting client failed: %s", "ServerConnectClientWorker", __LINE__,
                        error.what());
        }
    }
    return !stopRequested();
}

bool SerialController::ClientConnectServerWorker()
{
    {
        QW::CMutex::Guard guard(m_ClientMutex);
        if (m_SettingsChanged)
        {
            if (m_ClientConnected)
            {
                m_CloseRequest = true;
            }
            m_SettingsChanged = false;
        }
        if (m_CloseRequest)
        {
            m_Log.debug("%s Close old client connection", "ClientConnectServerWorker");
            const pipe_ret_t closed = m_TcpClient->close();
            if (closed.isSuccessful())
            {
                m_Log.debug("%s:%d closed client successfully", "ClientConnectServerWorker", __LINE__);
            }
            else
            {
                m_Log.error("%s:%d closing client failed :%s", "ClientConnectServerWorker", __LINE__,
                            closed.message().c_str());
            }
            m_ClientConnected = false;
            m_CloseRequest = false;
            PublishStatus("serialConnectClientStatus", LOCK_UNLOCKED);
        }
        if (m_ConnectState == ENABLE_ON && !m_ClientConnected)
        {
            const pipe_ret_t connected =
                m_TcpClient->connectTo(m_ServerAddress, m_TunnelPort, CONNECT_TIMEOUT_S,
                                       CommonInterface::GetTranslateNetworkName(m_ClientNic));
            m_ClientConnected = connected.isSuccessful();
            if (m_ClientConnected)
            {
                m_Log.debug("%s:%d Client connected successfully", "ClientConnectServerWorker", __LINE__);
                PublishStatus("serialConnectClientStatus", LOCK_LOCKED);
            }
        }
    }
    m_ClientPauseWake.Wait(CLIENT_PERIOD_MS);
    return true;
}

void SerialController::WakeReadWorker()
{
    m_Rs232.Interrupt();
    m_ReadPauseWake.Signal();
}

void SerialController::WakeAcceptWorker()
{
    m_TcpServer->interruptAccept();
}

void SerialController::WakeClientWorker()
{
    m_ClientPauseWake.Signal();
}

void SerialController::StopTcpServer()
{
    if (m_ServerStarted)
    {
        m_StopAcceptRequest = true;
        m_TcpServer->interruptAccept();
        m_StopAcceptAck.Wait(STOP_ACK_WAIT_MS);
    }
    const pipe_ret_t stopped = m_TcpServer->close();
    if (stopped.isSuccessful())
    {
        m_Log.debug("%s:%d Server stop succeeded", "StopTcpServer", __LINE__);
    }
    else
    {
        m_Log.error("%s:%d Server stop failed :%s", "StopTcpServer", __LINE__, stopped.message().c_str());
    }
}

void SerialController::StopTcpClient()
{
    if (!m_TcpClient)
    {
        return;
    }
    QW::CMutex::Guard guard(m_ClientMutex);
    if (!m_ClientConnected)
    {
        return;  // nothing open: closing would only report "client is already closed"
    }
    const pipe_ret_t closed = m_TcpClient->close();
    if (closed.isSuccessful())
    {
        m_Log.debug("%s:%d closed client successfully", "StopTcpClient", __LINE__);
    }
    else
    {
        m_Log.error("%s:%d closing client failed :%s", "StopTcpClient", __LINE__, closed.message().c_str());
    }
    m_ClientConnected = false;
}
