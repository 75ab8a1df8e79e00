#include "UsbIpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "CDataEngine.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "Path.h"
#include "ProductConstants.h"
#include "Str.h"
#include "Time.h"
#include "UsbDeviceOid.h"
#include "UsbIpControlMessage.h"
#include "UsbIpModules.h"

namespace
{
const char* const ENABLE = "usbipserverEnable";
const char* const SERVER_IP = "usbipserverServerIpAddress";
const char* const NIC = "usbipserverNic";
const char* const CONNECT_STATUS = "usbipserverConnectStatus";
const char* const DEVICE_CONNECT = "usbdeviceConnect";

bool Contains(const char* text, const char* part)
{
    return std::strstr(text, part) != nullptr;
}
}  // namespace

UsbIpServer::UsbIpServer(ZEL::CZelServer& server, QW::CSchedule& schedule)
    : UsbIpServer(server, schedule, Backend_t{})
{
}

UsbIpServer::UsbIpServer(ZEL::CZelServer& server, QW::CSchedule& schedule, Backend_t backend)
    : m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_Backend(std::move(backend)),
      m_Log(log4cpp::Category::getInstance("kvz.usbipserver")),
      m_NotifyQueue(NOTIFY_QUEUE_SIZE),
      m_NotifyThread(QW::MakeFunctor(this, &UsbIpServer::ProcessDeviceNotifyThread), "KVZ-UsbIpDNotify",
                     QW::CThread::GetPriority(), QW::CThread::GetPolicy()),
      m_MainThread(QW::MakeFunctor(this, &UsbIpServer::ConnectionTick), "KVZ-UsbIpDMain",
                   QW::CThread::GetPriority(), QW::CThread::GetPolicy()),
      m_DaemonThread(QW::MakeFunctor(this, &UsbIpServer::DaemonService), "KVZ-UsbIpDaemon",
                     QW::CThread::GetPriority(), QW::CThread::GetPolicy()),
      m_Work(schedule)
{
    if (!m_Backend.stringDescriptors)
    {
        m_Backend.stringDescriptors =
            [this](const UsbDeviceId_t& id, std::string& manufacturer, std::string& product)
        { return m_DeviceMonitor.GetStringDescriptors(id, manufacturer, product); };
    }
    // A cancel ends each thread's wait at once.
    m_NotifyThread.SetCancelHook(QW::CFunctor<void()>::FromCallable(
        [this]
        {
            m_NotifyStop = true;
            m_NotifyQueue.Put(UsbDeviceNotifyMsg_t(), 0);
        }));
    m_MainThread.SetCancelHook(QW::CFunctor<void()>::FromCallable(
        [this]
        {
            m_TickStop = true;
            m_TickWake.Signal();
        }));
    m_DaemonThread.SetCancelHook(QW::CFunctor<void()>::FromCallable(
        [this]
        {
            m_DaemonWake.Signal();
            m_DaemonPause.Signal();
        }));

    m_Server.RegZelEventHandler(this);
    m_Engine.CreateGroup(GROUP_NAME, m_Inst, this, ZEL::CParam(), ZEL::CParam(), ZEL::CParam());
    m_Engine.CreateList(LIST_NAME, m_Inst, this, nullptr, ZEL::CParam(), ZEL::CParam());

    for (const char* label : {ENABLE, SERVER_IP, NIC})
        m_Engine.Subscribe(label, this, m_Inst);
    m_Engine.Subscribe(DEVICE_CONNECT, this, "%");

    {
        std::lock_guard<std::mutex> lock(m_ConfigMutex);
        m_Enabled = Number(m_Engine.GetVar(DB_AUTH_USER, ENABLE, m_Inst).Val().ToString("")) == 1;
        m_Nic = NetworkConnector_e(Number(m_Engine.GetVar(DB_AUTH_USER, NIC, m_Inst).Val().ToString("")));
        m_ServerAddress = m_Engine.GetVar(DB_AUTH_USER, SERVER_IP, m_Inst).Val().ToString("");
        m_ConfigChanged = false;
    }

    TurnVbusPowerOn();

    m_EarlyMonitor.SubscribeNotifyMsg(QW::MakeFunctor(this, &UsbIpServer::GetEarlyNotifyMsg));
    m_DeviceMonitor.SubscribeNotifyMsg(QW::MakeFunctor(this, &UsbIpServer::GetDeviceNotifyMsg));
}

UsbIpServer::~UsbIpServer()
{
    m_Work.Close();
    for (const char* label : {ENABLE, SERVER_IP, NIC})
        m_Engine.Unsubscribe(label, this, m_Inst);
    m_Engine.Unsubscribe(DEVICE_CONNECT, this, "%");
    m_EarlyMonitor.UnsubscribeNotifyMsg(QW::MakeFunctor(this, &UsbIpServer::GetEarlyNotifyMsg));
    m_DeviceMonitor.UnsubscribeNotifyMsg(QW::MakeFunctor(this, &UsbIpServer::GetDeviceNotifyMsg));
    m_UsbStatus.Clear();
    m_Server.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
    // An event of this exporter that runs now ends before its members go.
    m_Schedule.Flush();
    m_NotifyThread.Cancel();
    m_MainThread.Cancel();
    m_DaemonThread.Cancel();
    CloseListener();
}

// ---------------------------------------------------------------------------------------------
// Start and stop

void UsbIpServer::StartServer()
{
    m_Log.debug("start usbip server");
    UsbIpModules::Load(UsbIpModules::Side_e::Exporter, m_Log);
    if (m_Backend.daemonInit())
        m_ListenFd = m_Backend.daemonListen();
    InitTcpClient();
    m_NotifyStop = false;
    m_TickStop = false;
    m_NotifyThread.Run();
    m_MainThread.Run();
    m_DaemonThread.Run();
    m_EarlyMonitor.StartMonitor();
    m_DeviceMonitor.StartMonitor();
}

void UsbIpServer::StopServer()
{
    m_Log.debug("stop usbip server");
    m_NotifyThread.Cancel();
    m_MainThread.Cancel();
    m_DaemonThread.Cancel();
    m_EarlyMonitor.StopMonitor();
    m_DeviceMonitor.StopMonitor();
    CloseAllSockets();
    UninitDevices();
    m_Backend.daemonUninit();
    CloseListener();
    UsbIpModules::Unload(UsbIpModules::Side_e::Exporter, m_Log);
}

void UsbIpServer::InitTcpClient()
{
    client_observer_t observer;
    observer.wantedIP = "";
    observer.incomingPacketHandler = [this](const char* data, size_t size) { IncomingMsg(data, size); };
    observer.disconnectionHandler = [this](const pipe_ret_t& ret) { Disconnection(ret); };
    m_Client.subscribe(observer);
}

void UsbIpServer::SubscribeUsbStatus(const QW::CFunctor<void()>& functor)
{
    m_UsbStatus.Subscribe(functor);
}

void UsbIpServer::UnsubscribeUsbStatus(const QW::CFunctor<void()>& functor)
{
    m_UsbStatus.Unsubscribe(functor);
}

// ---------------------------------------------------------------------------------------------
// Configuration

uint32_t UsbIpServer::Number(const std::string& text)
{
    uint32_t value = 0;
    QW::Str::FromStr(text, value);
    return value;
}

void UsbIpServer::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                              const std::string& newValue, const ZEL::CParam& value)
{
    (void)value;
    m_Log.debug("label %s, inst %s, oldVal %s, newVal %s", label.c_str(), inst.OidStr().c_str(),
                oldValue.c_str(), newValue.c_str());
    if (label == ENABLE || label == SERVER_IP || label == NIC)
    {
        {
            std::lock_guard<std::mutex> lock(m_ConfigMutex);
            if (label == ENABLE)
                m_Enabled = Number(newValue) == 1;
            else if (label == SERVER_IP)
                m_ServerAddress = newValue;
            else
                m_Nic = NetworkConnector_e(Number(newValue));
            m_ConfigChanged = true;
            ++m_ConfigGeneration;
        }
        m_Log.debug("network config changed");
        std::lock_guard<std::mutex> lock(m_EventMutex);
        Rearm(m_CloseEvent, &UsbIpServer::CloseOutdatedConnection, CLOSE_DELAY_MS);
        Rearm(m_OpenEvent, &UsbIpServer::OpenConnections, OPEN_DELAY_MS);
        return;
    }
    // The row's own creation reports its first value too (no old value): that selects nothing,
    // the budget does.
    if (label == DEVICE_CONNECT && !oldValue.empty())
    {
        const std::string busId = GetBusidFromOid(inst.OidStr());
        const bool selected = Number(newValue) == 1;
        std::lock_guard<std::mutex> lock(m_DevMutex);
        const auto found = m_Devices.find(busId);
        if (found == m_Devices.end())
            return;
        Device_t& device = found->second;
        // The total counts the devices selected now, so that a departure or a later selection
        // through the budget never makes it wrap.
        if (selected && !device.selected)
            m_TotalScore = uint8_t(m_TotalScore + device.score);
        else if (!selected && device.selected)
            m_TotalScore = uint8_t(m_TotalScore - device.score);
        device.selected = selected;
        device.deselectedByClient = !selected;
    }
}

// ---------------------------------------------------------------------------------------------
// Notifications

void UsbIpServer::GetDeviceNotifyMsg(const UsbDeviceNotifyMsg_t& msg)
{
    if (m_VbusResetting)
    {
        m_Log.debug("drop dev %s %s msg during vbus resetting", msg.busId.c_str(),
                    msg.attach ? "attach" : "detach");
        return;
    }
    if (!m_NotifyQueue.Put(msg, NOTIFY_PUT_WAIT_MS))
        m_Log.error("enqueue device notify msg failed");
}

bool UsbIpServer::ProcessDeviceNotifyThread()
{
    UsbDeviceNotifyMsg_t msg;
    if (!m_NotifyQueue.Get(msg, -1))
    {
        m_Log.debug("receive device notify msg queue failed");
        return true;
    }
    if (m_NotifyStop)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_EarlyMutex);
        const auto early = m_EarlyDevices.find(msg.busId);
        if (early != m_EarlyDevices.end())
        {
            m_Log.debug("remove early dev %s", msg.busId.c_str());
            early->second.timer.Cancel();
            m_EarlyDevices.erase(early);
        }
    }
    if (!msg.attach)
    {
        if (!IsListed(msg.busId))
        {
            m_Log.debug("ignore removing dev %s", msg.busId.c_str());
        }
        else
        {
            m_Log.debug("remove local dev %s", msg.busId.c_str());
            RemoveDeviceFromList(msg.busId);
            RemoveDeviceFromDatabase(msg.busId);
            m_UsbStatus();
        }
        CheckAndSetupDevList();
        return true;
    }
    if (msg.type == USB_DEVICE_TYPE_UNSUPPORTED)
    {
        m_Log.debug("ignore unknown dev %s", msg.busId.c_str());
        return true;
    }
    if (IsListed(msg.busId))
    {
        m_Log.debug("ignore adding dev %s", msg.busId.c_str());
    }
    else
    {
        std::string manufacturer;
        std::string product;
        if (m_Backend.stringDescriptors(msg.id, manufacturer, product) < 0)
        {
            PostNow(&UsbIpServer::ScheduleResetVbusPowerEvent);
            return true;
        }
        m_Log.debug("add local dev %s", msg.busId.c_str());
        AddDeviceToDatabase(msg, manufacturer, product);
        AddDeviceToList(msg);
        m_UsbStatus();
    }
    CheckAndSetupDevList();
    return true;
}

void UsbIpServer::GetEarlyNotifyMsg(const UsbEarlyNotifyMsg_t& msg)
{
    std::lock_guard<std::mutex> lock(m_EarlyMutex);
    const auto found = m_EarlyDevices.find(msg.busId);
    if (found == m_EarlyDevices.end())
    {
        m_Log.debug("add early dev %s", msg.busId.c_str());
        EarlyDevice_t early;
        early.busId = msg.busId;
        early.arrivalTime = msg.arrivalTime;
        early.timer = m_Work.Post([this] { ScheduleResetVbusPowerEvent(); }, EARLY_WAIT_MS);
        m_EarlyDevices.emplace(msg.busId, early);
        return;
    }
    m_Log.debug("update early dev %s", msg.busId.c_str());
    found->second.arrivalTime = msg.arrivalTime;
    found->second.timer.Cancel();
    found->second.timer = m_Work.Post([this] { ScheduleResetVbusPowerEvent(); }, EARLY_WAIT_MS);
}

void UsbIpServer::ClearEarlyDevices()
{
    std::lock_guard<std::mutex> lock(m_EarlyMutex);
    const uint64_t now = QW::Time::GetTicks1K();
    for (auto& [busId, early] : m_EarlyDevices)
    {
        early.timer.Cancel();
        m_Log.debug("remove early dev %s, waiting time %lu ms", busId.c_str(),
                    static_cast<unsigned long>(now - early.arrivalTime));
    }
    m_EarlyDevices.clear();
}

// ---------------------------------------------------------------------------------------------
// Device list

bool UsbIpServer::IsListed(const std::string& busId) const
{
    std::lock_guard<std::mutex> lock(m_DevMutex);
    return m_Devices.count(busId) != 0;
}

std::map<std::string, UsbIpServer::Device_t> UsbIpServer::Devices() const
{
    std::lock_guard<std::mutex> lock(m_DevMutex);
    return m_Devices;
}

uint8_t UsbIpServer::TotalScore() const
{
    std::lock_guard<std::mutex> lock(m_DevMutex);
    return m_TotalScore;
}

void UsbIpServer::PublishVar(const std::string& label, const std::string& value)
{
    const ZEL::CAttachedThread attached(m_Engine);
    m_Engine.UpdateVar(label, m_Inst, value, false, ZEL::CParam(ZEL::CParam::PT_NULL), true);
}

void UsbIpServer::AddDeviceToDatabase(const UsbDeviceInfo_t& info, const std::string& manufacturer,
                                      const std::string& product)
{
    const ZEL::CParam row = UsbDeviceRow(info, manufacturer, product);
    const ZEL::CAttachedThread attached(m_Engine);
    m_Engine.InsertRow(LIST_NAME, m_Inst, ZEL::COid(GetOidFromBusid(info.busId)), row, ZEL::CParam(),
                       ZEL::CParam());
}

void UsbIpServer::RemoveDeviceFromDatabase(const std::string& busId)
{
    const ZEL::CAttachedThread attached(m_Engine);
    m_Engine.RemoveRow(LIST_NAME, m_Inst, ZEL::COid(GetOidFromBusid(busId)), false);
}

uint8_t UsbIpServer::CalculateDevResourceScore(const UsbDeviceId_t& id)
{
    int score = m_Backend.hasHid(id) ? m_Backend.hidEntries(id) : 0;
    if (m_Backend.hasUvc(id))
        ++score;
    if (m_Backend.hasUac(id))
        ++score;
    return uint8_t(score);
}

void UsbIpServer::AddDeviceToList(const UsbDeviceInfo_t& info)
{
    Device_t device;
    device.busId = info.busId;
    device.id = info.id;
    device.score = CalculateDevResourceScore(info.id);
    device.hasUac = m_Backend.hasUac(info.id);
    if (device.hasUac)
        SetupUacControl();
    std::lock_guard<std::mutex> lock(m_DevMutex);
    if (m_Devices.count(info.busId) != 0)
        return;  // listed already: the entry there stays
    if (m_TotalScore + device.score <= SCORE_BUDGET)
    {
        device.bound = m_Backend.bindDevice(device.busId);
        device.selected = true;
        m_TotalScore = uint8_t(m_TotalScore + device.score);
    }
    device.bindFailures = device.bound ? 0 : 1;
    m_Devices.emplace(info.busId, device);
}

void UsbIpServer::CloseDeviceSocket(Device_t& device)
{
    if (device.socket < 0)
        return;
    m_Log.debug("close usbip sockfd %d", device.socket);
    ::close(device.socket);
    device.socket = -1;
}

void UsbIpServer::RemoveDeviceFromList(const std::string& busId)
{
    std::lock_guard<std::mutex> lock(m_DevMutex);
    const auto found = m_Devices.find(busId);
    if (found == m_Devices.end())
        return;
    if (found->second.selected)
        m_TotalScore = uint8_t(m_TotalScore - found->second.score);
    CloseDeviceSocket(found->second);
    m_Devices.erase(found);
}

void UsbIpServer::CheckAndSetupDevList()
{
    std::lock_guard<std::mutex> lock(m_DevMutex);
    if (m_TotalScore > SCORE_BUDGET - 1)
    {
        m_Log.warn("Usbip Maximum score reached");
        return;
    }
    for (auto& [busId, device] : m_Devices)
    {
        if (m_TotalScore > SCORE_BUDGET - 1)
            break;
        if (device.selected || device.deselectedByClient)
            continue;
        const unsigned required = unsigned(m_TotalScore) + device.score;
        if (required > SCORE_BUDGET)
        {
            m_Log.warn("Usbip Resource score limit of [%u] points required", required);
            continue;
        }
        device.selected = true;
        m_TotalScore = uint8_t(required);
    }
    m_Log.debug("Usbip resource score :[%u]", unsigned(m_TotalScore));
}

void UsbIpServer::UninitDevices()
{
    {
        std::lock_guard<std::mutex> lock(m_DevMutex);
        for (auto& [busId, device] : m_Devices)
        {
            CloseDeviceSocket(device);
            if (device.bound)
            {
                m_Backend.unbindDevice(busId);
                device.bound = false;
            }
        }
        m_Devices.clear();
        m_TotalScore = 0;
    }
    const ZEL::CAttachedThread attached(m_Engine);
    m_Engine.RemoveAllRows(LIST_NAME, m_Inst);
}

void UsbIpServer::SetupUacControl()
{
    const Mixer_t& api = m_Backend.mixer;
    for (unsigned int card = 0;; ++card)
    {
        mixer* opened = api.open(card);
        if (opened == nullptr)
            return;
        const unsigned int count = api.numCtls(opened);
        for (unsigned int index = 0; index < count; ++index)
        {
            mixer_ctl* control = api.getCtl(opened, index);
            const char* name = control != nullptr ? api.name(control) : nullptr;
            if (name == nullptr)
                continue;
            m_Log.debug("id:[%d] control name:[%s]", int(index), name);
            if (Contains(name, "Capture Volume") || Contains(name, "Playback Volume"))
                api.setPercent(control, 0, 100);
            else if (Contains(name, "Capture Switch") || Contains(name, "Playback Switch"))
                api.setValue(control, 0, 1);
        }
        api.close(opened);
    }
}

void UsbIpServer::Rebind(Device_t& device)
{
    m_Backend.unbindDevice(device.busId);
    if (device.hasUac)
        SetupUacControl();
    device.bound = m_Backend.bindDevice(device.busId);
    device.bindFailures = device.bound ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Connection

void UsbIpServer::Rearm(QW::CSchedule::CEvent& event, Event_t work, uint32_t delayMs)
{
    event.Cancel();
    event = m_Work.Post([this, work] { (this->*work)(); }, delayMs);
}

void UsbIpServer::PostNow(Event_t work)
{
    m_Work.Post([this, work] { (this->*work)(); }, 0);
}

void UsbIpServer::PauseTick(uint32_t ms)
{
    if (m_Backend.tickPause)
        m_Backend.tickPause(ms);
    else
        m_TickWake.Wait(ms);
}

bool UsbIpServer::ConnectionTick()
{
    if (m_TickStop)
        return false;
    bool enabled = false;
    {
        std::lock_guard<std::mutex> lock(m_ConfigMutex);
        enabled = m_Enabled;
    }
    if (!enabled)
    {
        PauseTick(DISABLED_TICK_MS);
        return !m_TickStop;
    }
    if (m_Connected)
    {
        const uint32_t life = m_LifeCounter++;
        if (life <= LIFE_LIMIT)
        {
            PostNow(&UsbIpServer::SendExportOrHbeatMsg);
        }
        else
        {
            m_Log.debug("disconnect because heartbeat timeout");
            std::lock_guard<std::mutex> lock(m_EventMutex);
            Rearm(m_CloseEvent, &UsbIpServer::CloseConnections, 0);
        }
    }
    else
    {
        PostNow(&UsbIpServer::OpenConnections);
    }
    PauseTick(TICK_MS);
    return !m_TickStop;
}

void UsbIpServer::OpenConnections()
{
    bool enabled = false;
    std::string address;
    NetworkConnector_e nic = NETWORK_CONNECTOR_NONE;
    bool changed = false;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_ConfigMutex);
        enabled = m_Enabled;
        address = m_ServerAddress;
        nic = m_Nic;
        changed = m_ConfigChanged;
        m_ConfigChanged = false;
        generation = m_ConfigGeneration;
    }
    if (!enabled || m_Connected)
        return;
    // Off the board the unit's interfaces are simulated: the connection takes the machine's route.
    const std::string interface =
        QW::Path::IsBoardRoot() ? CommonInterface::GetTranslateNetworkName(nic) : "";
    const pipe_ret_t ret = m_Client.connectTo(address, m_Backend.controlPort, CONNECT_TIMEOUT_S, interface);
    if (!ret.isSuccessful())
    {
        // The cause the client found (for a connect that waited, the socket's own error), not
        // errno, which the client's clean-up leaves at whatever its last call set.
        if (!m_ConnectFailureLogged || changed)
            m_Log.debug("connect to %s failed: %s(%d)", address.c_str(), ret.message().c_str(), ret.error());
        m_ConnectFailureLogged = true;
        return;
    }
    m_Log.debug("connect to %s success", address.c_str());
    in_addr encoder{};
    m_EncoderAddress = ::inet_pton(AF_INET, address.c_str(), &encoder) == 1 ? encoder.s_addr : 0;
    m_LifeCounter = 0;
    m_ConnectedGeneration = generation;
    m_Connected = true;
    UpdateNetworkStatus();
    SendExportOrHbeatMsg();
}

void UsbIpServer::SendExportOrHbeatMsg()
{
    std::vector<std::string> ready;
    {
        std::lock_guard<std::mutex> lock(m_DevMutex);
        for (auto& [busId, device] : m_Devices)
        {
            if (!device.selected && device.bound)
            {
                CloseDeviceSocket(device);
                m_Backend.unbindDevice(busId);
                device.bound = false;
            }
            if (device.selected && !device.bound)
            {
                if (device.hasUac)
                    SetupUacControl();
                device.bound = m_Backend.bindDevice(busId);
                if (device.bound)
                {
                    device.bindFailures = 0;
                }
                else if (device.bindFailures++ > RELOAD_AFTER_FAILURES)
                {
                    std::lock_guard<std::mutex> events(m_EventMutex);
                    Rearm(m_ModuleReloadEvent, &UsbIpServer::ScheduleResetUsbipModulesEvent,
                          MODULE_RELOAD_DELAY_MS);
                }
            }
            if (device.selected && device.socket >= 0)
            {
                tcp_info info{};
                socklen_t size = sizeof info;
                const bool established =
                    ::getsockopt(device.socket, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
                    info.tcpi_state == TCP_ESTABLISHED;
                if (!established)
                {
                    m_Log.debug("dev %s(%d) socket shutdown by remote peer, will re-export it later",
                                busId.c_str(), device.socket);
                    CloseDeviceSocket(device);
                }
            }
            if (device.selected && device.bound && device.socket < 0)
                ready.push_back(busId);
        }
    }
    const std::string message = UsbIpControlMessage::ExportOrHeartbeat(ready);
    m_Client.sendMsg(message.data(), message.size());
}

void UsbIpServer::CloseConnections()
{
    m_Log.debug("close connections %d", int(m_Connected.load()));
    if (!m_Connected)
        return;
    m_Connected = false;
    CloseAllSockets();
    UpdateNetworkStatus();
}

// A change of the settings drops the connection made before it. One that the tick made since the
// change already has the new settings and stays: closing it would only make the encoder see this
// exporter leave and come back.
void UsbIpServer::CloseOutdatedConnection()
{
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_ConfigMutex);
        generation = m_ConfigGeneration;
    }
    if (m_Connected && m_ConnectedGeneration == generation)
        return;
    CloseConnections();
}

void UsbIpServer::CloseAllSockets()
{
    m_Client.close();
    m_Log.debug("close all sockets");
    std::lock_guard<std::mutex> lock(m_DevMutex);
    for (auto& [busId, device] : m_Devices)
    {
        CloseDeviceSocket(device);
        if (!m_Backend.unbindDevice(busId))
        {
            m_Log.debug("Unbind Usb Device fail reset");
            PostNow(&UsbIpServer::ScheduleResetVbusPowerEvent);
            return;
        }
        if (device.hasUac)
            SetupUacControl();
        device.bound = m_Backend.bindDevice(busId);
        device.bindFailures = device.bound ? 0 : 1;
    }
}

void UsbIpServer::UpdateNetworkStatus()
{
    PublishVar(CONNECT_STATUS, m_Connected ? "1" : "2");
}

void UsbIpServer::IncomingMsg(const char* data, size_t size)
{
    m_LifeCounter = 0;
    if (data == nullptr || size > UsbIpControlMessage::MAX_MESSAGE)
        return;
    if (UsbIpControlMessage::IsDisconnect(std::string_view(data, size)))
    {
        m_Log.debug("Disconnect message");
        std::lock_guard<std::mutex> lock(m_EventMutex);
        Rearm(m_DisableEvent, &UsbIpServer::DisableUsbipServer, 0);
    }
}

void UsbIpServer::DisableUsbipServer()
{
    PublishVar(ENABLE, "2");
}

void UsbIpServer::Disconnection(const pipe_ret_t& ret)
{
    (void)ret;
    m_Log.debug("server disconnect event");
    std::lock_guard<std::mutex> lock(m_EventMutex);
    Rearm(m_CloseEvent, &UsbIpServer::CloseConnections, 0);
}

// ---------------------------------------------------------------------------------------------
// Import service

bool UsbIpServer::FromConnectedEncoder(int socket) const
{
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sin_family != AF_INET)
        return false;
    const uint32_t encoder = m_EncoderAddress;
    return encoder != 0 && peer.sin_addr.s_addr == encoder;
}

bool UsbIpServer::DaemonService()
{
    if (m_ListenFd < 0)
    {
        m_Backend.daemonUninit();
        CloseListener();
        OpenListener();
        if (m_ListenFd < 0)
        {
            m_DaemonPause.Wait(LISTEN_RETRY_MS);
            return true;
        }
    }
    pollfd ready[2] = {{m_ListenFd, POLLIN, 0}, {m_DaemonWake.Fd(), POLLIN, 0}};
    const int ret = ::poll(ready, m_DaemonWake.IsValid() ? 2 : 1, ACCEPT_WAIT_MS);
    if (ret == 0)
        return true;
    if (ret < 0)
    {
        const int error = errno;
        m_Log.error("select error ret %d, err: %s(%d)", ret, std::strerror(error), error);
        return true;
    }
    if ((ready[0].revents & POLLIN) == 0)
        return true;  // woken for a cancel
    const int socket = m_Backend.daemonAccept(m_ListenFd);
    if (socket < 0)
        return true;
    std::string busId;
    const bool attached = m_Backend.daemonReceiveAttaching(socket, busId);
    if (attached && m_Connected && FromConnectedEncoder(socket))
    {
        std::lock_guard<std::mutex> lock(m_DevMutex);
        const auto found = m_Devices.find(busId);
        if (found != m_Devices.end())
        {
            Device_t& device = found->second;
            if (device.socket >= 0)
            {
                m_Log.debug("close the dev %s old socket fd %d", busId.c_str(), device.socket);
                CloseDeviceSocket(device);
            }
            device.socket = socket;
            return true;
        }
        // No entry keeps the connection: it is closed rather than left open.
        m_Log.debug("close usbip sockfd %d", socket);
        ::close(socket);
        return true;
    }
    m_Log.debug("close usbip sockfd %d", socket);
    ::close(socket);
    std::lock_guard<std::mutex> lock(m_DevMutex);
    const auto found = m_Devices.find(busId);
    if (found != m_Devices.end())
        Rebind(found->second);
    return true;
}

void UsbIpServer::OpenListener()
{
    if (m_Backend.daemonInit())
        m_ListenFd = m_Backend.daemonListen();
}

void UsbIpServer::CloseListener()
{
    const int fd = m_ListenFd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

// ---------------------------------------------------------------------------------------------
// Recovery

void UsbIpServer::TurnVbusPowerOff()
{
    m_Log.debug("turn usb vbus power off");
    m_Gpio.SetValue(VBUS_GPIO_PIN, GpioController::GPIO_PIN_TYPE_MIO, true);
}

void UsbIpServer::TurnVbusPowerOn()
{
    m_Log.debug("turn usb vbus power on");
    m_Gpio.SetValue(VBUS_GPIO_PIN, GpioController::GPIO_PIN_TYPE_MIO, false);
    m_VbusResetting = false;
}

void UsbIpServer::ScheduleResetVbusPowerEvent()
{
    m_Log.debug("reset vbus power");
    m_VbusResetting = true;
    TurnVbusPowerOff();
    ClearEarlyDevices();
    UninitDevices();
    std::lock_guard<std::mutex> lock(m_EventMutex);
    Rearm(m_VbusPowerOnEvent, &UsbIpServer::TurnVbusPowerOn, VBUS_OFF_MS);
}

void UsbIpServer::ScheduleResetUsbipModulesEvent()
{
    m_Log.debug("reset usbip modules");
    m_VbusResetting = true;
    TurnVbusPowerOff();
    ClearEarlyDevices();
    UninitDevices();
    if (m_DaemonThread.IsValid())
        m_DaemonThread.Cancel();
    m_DaemonWake.Clear();
    m_Backend.daemonUninit();
    CloseListener();
    UsbIpModules::Unload(UsbIpModules::Side_e::Exporter, m_Log);
    UsbIpModules::Load(UsbIpModules::Side_e::Exporter, m_Log);
    OpenListener();
    m_DaemonThread.Run();
    std::lock_guard<std::mutex> lock(m_EventMutex);
    Rearm(m_VbusPowerOnEvent, &UsbIpServer::TurnVbusPowerOn, VBUS_OFF_MS);
}
