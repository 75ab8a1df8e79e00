#include "UsbIpClient.h"

#include <unistd.h>

#include <exception>

#include "CDataEngine.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "ProductConstants.h"
#include "Str.h"
#include "UsbDeviceIdentity.h"
#include "UsbDeviceOid.h"
#include "UsbIpControlMessage.h"
#include "UsbIpModules.h"

namespace
{
const char* const ENABLE = "usbipclientEnable";
const char* const NIC = "usbipclientNic";
const char* const ALLOWED_ADDRESS = "usbipclientAllowedAddress";
const char* const ANY_ADDRESS = "0.0.0.0";

bool OnVhciBus(const std::string& busid)
{
    return busid.rfind(UsbIpClient::VHCI_BUS_PREFIX, 0) == 0;
}
}  // namespace

UsbIpClient::UsbIpClient(ZEL::CZelServer& server, QW::CSchedule& schedule)
    : UsbIpClient(server, schedule, Backend_t{})
{
}

UsbIpClient::UsbIpClient(ZEL::CZelServer& server, QW::CSchedule& schedule, Backend_t backend)
    : m_Server(server),
      m_DataEngine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_Backend(std::move(backend)),
      m_NotifyMsgQueue(NOTIFY_QUEUE_SIZE),
      m_TcpRxMsgQueue(RX_QUEUE_SIZE),
      m_TcpDisconnectMsgQueue(NOTIFY_QUEUE_SIZE),
      m_AcceptThread(QW::MakeFunctor(this, &UsbIpClient::ProcessTcpServerAcceptThread), "KVZ-UsbIpCAccept",
                     QW::CThread::GetPriority(), QW::CThread::GetPolicy()),
      m_NotifyThread(QW::MakeFunctor(this, &UsbIpClient::ProcessDeviceNotifyThread), "KVZ-UsbIpCNotify",
                     QW::CThread::GetPriority(), QW::CThread::GetPolicy()),
      m_Log(log4cpp::Category::getInstance("kvz.usbipclient")),
      m_Work(schedule)
{
    if (!m_Backend.stringDescriptors)
    {
        m_Backend.stringDescriptors =
            [this](const UsbDeviceId_t& id, std::string& manufacturer, std::string& product)
        { return m_DeviceMonitor.GetStringDescriptors(id, manufacturer, product); };
    }
    // A cancel ends each thread's wait at once.
    m_AcceptThread.SetCancelHook(QW::CFunctor<void()>::FromCallable(
        [this]
        {
            m_AcceptStop = true;
            m_TcpServer.interruptAccept();
            m_AcceptPause.Signal();
        }));
    m_NotifyThread.SetCancelHook(QW::CFunctor<void()>::FromCallable(
        [this]
        {
            m_NotifyStop = true;
            m_NotifyMsgQueue.Put(UsbDeviceNotifyMsg_t(), 0);
        }));

    m_Server.RegZelEventHandler(this);
    m_DataEngine.CreateGroup(GROUP_NAME, m_Oid, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_DataEngine.CreateList(LIST_NAME, m_Oid, this, nullptr, ZEL::CParam(), ZEL::CParam());
    {
        std::lock_guard<std::mutex> lock(m_ConfigMutex);
        m_Enable = Number(m_DataEngine.GetVar(DB_AUTH_USER, ENABLE, m_Oid).Val().ToString(""));
        m_Nic = NetworkConnector_e(Number(m_DataEngine.GetVar(DB_AUTH_USER, NIC, m_Oid).Val().ToString("")));
        m_AllowedAddress = m_DataEngine.GetVar(DB_AUTH_USER, ALLOWED_ADDRESS, m_Oid).Val().ToString("");
    }
    for (const char* label : {ENABLE, NIC, ALLOWED_ADDRESS})
        m_DataEngine.Subscribe(label, this, m_Oid);
    m_DeviceMonitor.SubscribeNotifyMsg(QW::MakeFunctor(this, &UsbIpClient::GetDeviceNotifyMsg));
}

UsbIpClient::~UsbIpClient()
{
    m_Work.Close();
    for (const char* label : {ENABLE, NIC, ALLOWED_ADDRESS})
        m_DataEngine.Unsubscribe(label, this, m_Oid);
    m_DeviceMonitor.UnsubscribeNotifyMsg(QW::MakeFunctor(this, &UsbIpClient::GetDeviceNotifyMsg));
    m_DeviceListDelegate.Clear();
    m_Server.UnregZelEventHandler(this);
    m_DataEngine.UnregisterHandler(this);
    // An event of this importer that runs now ends before its members go.
    m_Schedule.Flush();
    m_AcceptThread.Cancel();
    m_NotifyThread.Cancel();
    std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
    for (const int fd : m_OwnedSockets)
        ::close(fd);
    m_OwnedSockets.clear();
}

// ---------------------------------------------------------------------------------------------
// Start and stop

void UsbIpClient::StartClient()
{
    m_Log.debug("start usbip client");
    UsbIpModules::Load(UsbIpModules::Side_e::Importer, m_Log);
    m_Backend.clientInit();
    InitTcpServer();
    m_NotifyStop = false;
    m_AcceptStop = false;
    m_NotifyThread.Run();
    // Without its listening socket there is nothing to accept.
    if (m_TcpServerStarted)
        m_AcceptThread.Run();
    m_DeviceMonitor.StartMonitor();
    m_Work.Post([this] { ScheduleHeartBeatEvent(); }, HEARTBEAT_MS, true);
}

void UsbIpClient::StopClient()
{
    m_Log.debug("stop usbip client");
    m_NotifyThread.Cancel();
    m_AcceptThread.Cancel();
    m_DeviceMonitor.StopMonitor();
    UninitDevices();
    UsbIpModules::Unload(UsbIpModules::Side_e::Importer, m_Log);
    m_Backend.clientUninit();
}

void UsbIpClient::InitTcpServer()
{
    if (m_TcpServerStarted)
        return;
    const pipe_ret_t ret = m_TcpServer.start(m_Backend.controlPort, MAX_CLIENT_NUM, true);
    if (!ret.isSuccessful())
    {
        m_Log.error("start tcp server failed: %s", ret.message().c_str());
        return;
    }
    m_TcpServerStarted = true;
    server_observer_t observer;
    observer.wantedIP = "";
    observer.incomingPacketHandler = [this](const std::string& ip, uint16_t port, const std::string& text)
    { IncomingMsg(ip, port, text); };
    observer.disconnectionHandler = [this](const std::string& ip, uint16_t port, const std::string& reason)
    { Disconnected(ip, port, reason); };
    m_TcpServer.subscribe(observer);
}

size_t UsbIpClient::SubscribeDeviceList(const DeviceListFunctor_t& functor)
{
    return m_DeviceListDelegate.Subscribe(functor);
}

void UsbIpClient::UnsubscribeDeviceList(const DeviceListFunctor_t& functor)
{
    m_DeviceListDelegate.Unsubscribe(functor);
}

// ---------------------------------------------------------------------------------------------
// Configuration

uint32_t UsbIpClient::Number(const std::string& text)
{
    uint32_t value = 0;
    QW::Str::FromStr(text, value);
    return value;
}

void UsbIpClient::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                              const std::string& newValue, const ZEL::CParam& value)
{
    (void)value;
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s, inst %s, oldVal %s, newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    std::lock_guard<std::mutex> lock(m_ConfigMutex);
    if (label == NIC)
        m_Nic = NetworkConnector_e(Number(newValue));
    else if (label == ENABLE)
        m_Enable = Number(newValue);
    else if (label == ALLOWED_ADDRESS)
        m_AllowedAddress = newValue;
}

NetworkConnector_e UsbIpClient::Nic() const
{
    std::lock_guard<std::mutex> lock(m_ConfigMutex);
    return m_Nic;
}

bool UsbIpClient::Allowed(const std::string& ip) const
{
    std::lock_guard<std::mutex> lock(m_ConfigMutex);
    // Unset (the schema's 0.0.0.0, or empty) serves any address.
    return m_AllowedAddress.empty() || m_AllowedAddress == ANY_ADDRESS || m_AllowedAddress == ip;
}

std::map<std::string, UsbIpClient::Client_t> UsbIpClient::Clients() const
{
    std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
    return m_Clients;
}

// ---------------------------------------------------------------------------------------------
// Exporter connections

bool UsbIpClient::ProcessTcpServerAcceptThread()
{
    if (m_AcceptStop)
        return false;
    std::string ip;
    uint16_t port = 0;
    int fd = -1;
    try
    {
        fd = m_TcpServer.acceptClient(0, ip, port);
    }
    catch (const std::exception& error)
    {
        if (m_AcceptStop)
            return false;
        m_Log.error("accept client failed: %s", error.what());
        m_AcceptPause.Wait(ACCEPT_RETRY_MS);
        return !m_AcceptStop;
    }
    if (!Allowed(ip))
    {
        m_Log.warn("refuse client %s:%d(%d), not the allowed address", ip.c_str(), int(port), fd);
        m_TcpServer.close(fd);
        return !m_AcceptStop;
    }
    if (IsClientIpExsit(ip))
    {
        m_Log.debug("remove exist client [%s]", ip.c_str());
        m_TcpServer.close(fd);
        UninitDevices();
        return !m_AcceptStop;
    }
    DisconnectUsbipClients(ip);
    {
        std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
        Client_t client;
        client.ip = ip;
        client.port = port;
        client.fd = fd;
        m_Clients.emplace(ip, std::move(client));
    }
    m_Log.debug("add client %s:%d(%d)", ip.c_str(), int(port), fd);
    return !m_AcceptStop;
}

bool UsbIpClient::IsClientIpExsit(const std::string& ip) const
{
    std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
    return m_Clients.count(ip) != 0;
}

void UsbIpClient::DisconnectUsbipClients(const std::string& newcomer)
{
    std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
    while (!m_Clients.empty())
    {
        const auto client = m_Clients.begin();
        m_Log.warn("exporter %s takes over from %s", newcomer.c_str(), client->first.c_str());
        const std::string_view text = UsbIpControlMessage::DISCONNECT;
        if (client->second.fd >= 0)
            m_TcpServer.sendToClient(client->second.fd, text.data(), text.size());
        RemoveClient(client);
    }
}

void UsbIpClient::UninitDevices()
{
    std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
    while (!m_Clients.empty())
        RemoveClient(m_Clients.begin());
}

void UsbIpClient::CloseTcpClient(Client_t& client)
{
    if (client.fd == -1)
        return;
    try
    {
        m_TcpServer.close(client.fd);
    }
    catch (const std::exception& error)
    {
        m_Log.debug("close client %s(%d) failed: %s", client.ip.c_str(), client.fd, error.what());
    }
    client.fd = -1;
}

void UsbIpClient::RemoveClient(std::map<std::string, Client_t>::iterator client)
{
    CloseTcpClient(client->second);
    RemoveDevicesInClient(client->second);
    m_Log.debug("remove client %s:%d(%d)", client->second.ip.c_str(), int(client->second.port),
                client->second.fd);
    m_Clients.erase(client);
}

void UsbIpClient::IncomingMsg(const std::string& ip, unsigned short port, const std::string& text)
{
    TcpRxMsg_t msg;
    msg.ip = ip;
    msg.port = port;
    msg.msg = text.substr(0, UsbIpControlMessage::MAX_MESSAGE);
    m_TcpRxMsgQueue.Put(msg, MSG_ENQUEUE_WAIT_MS);
    m_Work.Post([this] { ScheduleTcpRxMsgEvent(); }, 0);
}

void UsbIpClient::ScheduleTcpRxMsgEvent()
{
    // Each text posts its own event, so taking what is queued without waiting leaves nothing
    // behind.
    TcpRxMsg_t msg;
    while (m_TcpRxMsgQueue.Get(msg, 0))
    {
        {
            std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
            const auto client = m_Clients.find(msg.ip);
            if (client == m_Clients.end() || client->second.port != msg.port)
                continue;
            client->second.hbeatCount = 0;
        }
        ProcessTcpServerRxMsg(msg);
    }
}

void UsbIpClient::ProcessTcpServerRxMsg(const TcpRxMsg_t& msg)
{
    const UsbIpControlMessage::Scan_t scan = UsbIpControlMessage::ScanExports(msg.msg);
    if (!scan.rejected.empty())
        m_Log.warn("ignore %lu exports of invalid busids from %s",
                   static_cast<unsigned long>(scan.rejected.size()), msg.ip.c_str());
    for (const std::string& busid : scan.busids)
        AttachRemoteDevice(msg.ip, busid);
}

void UsbIpClient::Disconnected(const std::string& ip, unsigned short port, const std::string& reason)
{
    (void)reason;
    m_Log.debug("disconnected %s:%d by the client", ip.c_str(), int(port));
    TcpDisconnectMsg_t msg;
    msg.ip = ip;
    msg.port = port;
    m_TcpDisconnectMsgQueue.Put(msg, MSG_ENQUEUE_WAIT_MS);
    m_Work.Post([this] { ScheduleDisconnectEvent(); }, 0);
}

void UsbIpClient::ScheduleDisconnectEvent()
{
    TcpDisconnectMsg_t msg;
    while (m_TcpDisconnectMsgQueue.Get(msg, 0))
    {
        std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
        const auto client = m_Clients.find(msg.ip);
        if (client != m_Clients.end() && client->second.port == msg.port)
            RemoveClient(client);
    }
}

void UsbIpClient::ScheduleHeartBeatEvent()
{
    std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
    const std::string_view text = UsbIpControlMessage::HEARTBEAT;
    for (auto client = m_Clients.begin(); client != m_Clients.end();)
    {
        const auto next = std::next(client);
        Client_t& served = client->second;
        if (served.fd >= 0)
            m_TcpServer.sendToClient(served.fd, text.data(), text.size());
        if (++served.hbeatCount > HEARTBEAT_LIMIT)
        {
            m_Log.debug("disconnect %s:%d(%d) because heartbeat timeout", served.ip.c_str(), int(served.port),
                        served.fd);
            RemoveClient(client);
        }
        client = next;
    }
}

// ---------------------------------------------------------------------------------------------
// Devices

void UsbIpClient::AttachRemoteDevice(const std::string& ip, const std::string& remoteBusid)
{
    m_Log.debug("try to attach %s/%s", ip.c_str(), remoteBusid.c_str());
    const int fd = m_Backend.attachDevice(ip, remoteBusid, Nic());
    if (fd < 0)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
        m_OwnedSockets.insert(fd);
        const auto client = m_Clients.find(ip);
        if (client == m_Clients.end())
            return;  // released when it shows up on the vhci bus
        auto& devices = client->second.devices;
        const auto old = devices.find(remoteBusid);
        if (old != devices.end())
        {
            Device_t& device = old->second;
            m_Log.debug("remove old %s dev %s/%s(%d)", device.ready ? "ready" : "unready", ip.c_str(),
                        remoteBusid.c_str(), device.fd);
            CloseUsbipDevice(device);
            if (device.ready)
                RemoveDeviceFromDatabase(device.localBusid);
            devices.erase(old);
        }
        Device_t device;
        device.remoteBusid = remoteBusid;
        device.ip = ip;
        device.fd = fd;
        devices.emplace(remoteBusid, device);
        m_Log.debug("add unready dev %s/%s(%d)", ip.c_str(), remoteBusid.c_str(), fd);
    }
    std::lock_guard<std::mutex> lock(m_EventMutex);
    m_ClearUnreadyEvent.Cancel();
    m_ClearUnreadyEvent = m_Work.Post([this] { ScheduleClearUnreadyDeviceEvent(); }, UNREADY_TIMEOUT_MS);
}

void UsbIpClient::GetDeviceNotifyMsg(const UsbDeviceNotifyMsg_t& msg)
{
    if (!m_NotifyMsgQueue.Put(msg, MSG_ENQUEUE_WAIT_MS))
        m_Log.error("enqueue device notify msg failed");
}

bool UsbIpClient::ProcessDeviceNotifyThread()
{
    UsbDeviceNotifyMsg_t msg;
    if (!m_NotifyMsgQueue.Get(msg, -1))
        return true;
    if (m_NotifyStop)
        return false;
    ProcessDeviceNotifyMsg(msg);
    ++m_NotificationsHandled;
    return true;
}

void UsbIpClient::ProcessDeviceNotifyMsg(const UsbDeviceNotifyMsg_t& msg)
{
    const std::string& busid = msg.busId;
    if (!OnVhciBus(busid))
    {
        m_Log.debug("ignore local dev %s", busid.c_str());
        return;
    }
    if (msg.attach)
    {
        std::string host;
        std::string remoteBusid;
        int socket = -1;
        if (!m_Backend.getRemoteInfo(busid, host, remoteBusid, socket))
        {
            m_Log.warn("get remote info failed for %s, will re-attach it later", busid.c_str());
            return;
        }
        {
            std::unique_lock<std::recursive_mutex> lock(m_ClientsMutex);
            const auto client = m_Clients.find(host);
            if (client == m_Clients.end())
            {
                lock.unlock();
                m_Log.info("ignore adding dev %s, the tcp client has been erased", busid.c_str());
                ReleaseUnclaimed(busid, socket);
                return;
            }
            const auto found = client->second.devices.find(remoteBusid);
            if (found == client->second.devices.end())
            {
                lock.unlock();
                m_Log.info("ignore adding dev %s, never happen", busid.c_str());
                ReleaseUnclaimed(busid, socket);
                return;
            }
            Device_t& device = found->second;
            device.id = msg.id;
            device.localBusid = busid;
            device.ready = true;
            AddDeviceToDatabase(msg);
            m_Log.debug("add remote dev %s(%d) %04x:%04x <- %s/%s", busid.c_str(), device.fd,
                        unsigned(msg.id.vendorId), unsigned(msg.id.productId), host.c_str(),
                        remoteBusid.c_str());
        }
        NotifyUsbGadget(READY_DELAY_MS);
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
        bool found = false;
        for (auto& [ip, client] : m_Clients)
        {
            for (auto device = client.devices.begin(); device != client.devices.end(); ++device)
            {
                if (device->second.localBusid != busid)
                    continue;
                CloseUsbipDevice(device->second);
                RemoveDeviceFromDatabase(busid);
                client.devices.erase(device);
                m_Log.debug("remove dev %s", busid.c_str());
                found = true;
                break;
            }
            if (found)
                break;
        }
        if (!found)
        {
            m_Log.debug("ignore removing %s", busid.c_str());
            return;
        }
    }
    NotifyUsbGadget(REMOVED_DELAY_MS);
}

void UsbIpClient::ReleaseUnclaimed(const std::string& localBusid, int recordedSocket)
{
    std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
    m_Backend.detachDevice(localBusid);
    // The recorded number is ours to close only while no entry holds it.
    for (const auto& [ip, client] : m_Clients)
        for (const auto& [remote, device] : client.devices)
            if (device.fd == recordedSocket)
                return;
    CloseOwnedSocket(recordedSocket);
}

void UsbIpClient::ScheduleClearUnreadyDeviceEvent()
{
    std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
    for (auto& [ip, client] : m_Clients)
    {
        for (auto device = client.devices.begin(); device != client.devices.end();)
        {
            if (device->second.ready)
            {
                ++device;
                continue;
            }
            m_Log.debug("remove unready dev %s/%s after timeout", ip.c_str(), device->first.c_str());
            CloseUsbipDevice(device->second);
            device = client.devices.erase(device);
        }
    }
}

void UsbIpClient::RemoveDevicesInClient(Client_t& client)
{
    bool anyReady = false;
    for (auto device = client.devices.begin(); device != client.devices.end();)
    {
        Device_t& removed = device->second;
        m_Log.debug("close %s/%s(%d)", client.ip.c_str(), device->first.c_str(), removed.fd);
        CloseUsbipDevice(removed);
        if (removed.ready)
        {
            RemoveDeviceFromDatabase(removed.localBusid);
            anyReady = true;
        }
        m_Log.debug("remove dev %s/%s", client.ip.c_str(), device->first.c_str());
        device = client.devices.erase(device);
    }
    if (anyReady)
        NotifyUsbGadget(REMOVED_DELAY_MS);
}

void UsbIpClient::CloseUsbipDevice(Device_t& device)
{
    m_Backend.detachDevice(device.localBusid);
    CloseOwnedSocket(device.fd);
}

void UsbIpClient::CloseOwnedSocket(int& fd)
{
    if (fd == -1)
        return;
    if (m_OwnedSockets.erase(fd) != 0)
        ::close(fd);
    fd = -1;
}

void UsbIpClient::AddDeviceToDatabase(const UsbDeviceInfo_t& info)
{
    std::string manufacturer;
    std::string product;
    m_Backend.stringDescriptors(info.id, manufacturer, product);
    const ZEL::CParam row = UsbDeviceRow(info, manufacturer, product);
    const ZEL::CAttachedThread attached(m_DataEngine);
    m_DataEngine.InsertRow(LIST_NAME, m_Oid, ZEL::COid(GetOidFromBusid(info.busId)), row, ZEL::CParam(),
                           ZEL::CParam());
}

void UsbIpClient::RemoveDeviceFromDatabase(const std::string& localBusid)
{
    const ZEL::CAttachedThread attached(m_DataEngine);
    m_DataEngine.RemoveRow(LIST_NAME, m_Oid, ZEL::COid(GetOidFromBusid(localBusid)), false);
}

void UsbIpClient::RefreshDeviceList(bool& anyUnready)
{
    anyUnready = false;
    std::vector<UsbDeviceId_t> list;
    {
        std::lock_guard<std::recursive_mutex> lock(m_ClientsMutex);
        for (const auto& [ip, client] : m_Clients)
        {
            for (const auto& [remote, device] : client.devices)
            {
                if (device.ready)
                    list.push_back(device.id);
                else
                    anyUnready = true;
            }
        }
    }
    std::lock_guard<std::recursive_mutex> lock(m_DeviceListMutex);
    m_DeviceList = std::move(list);
}

void UsbIpClient::NotifyUsbGadget(unsigned delayMs)
{
    bool anyUnready = false;
    RefreshDeviceList(anyUnready);
    std::lock_guard<std::mutex> lock(m_EventMutex);
    m_NotifyGadgetEvent.Cancel();
    m_NotifyGadgetEvent =
        m_Work.Post([this] { PutDeviceListFunctor(); }, anyUnready ? UNREADY_DELAY_MS : delayMs);
}

void UsbIpClient::PutDeviceListFunctor()
{
    std::lock_guard<std::recursive_mutex> lock(m_DeviceListMutex);
    m_Log.debug("put %lu devs to subscriber", static_cast<unsigned long>(m_DeviceList.size()));
    m_DeviceListDelegate(m_DeviceList);
}
