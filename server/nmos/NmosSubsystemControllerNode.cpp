// The node's start and stop, its event thread and the events it handles: variable changes, the
// start-up switch, re-registration, updates of the device record and the peers the library reports.

#include "NmosSubsystemController.h"

#include <fstream>

#include <log4cpp/Category.hh>

#include "CThread.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "LogText.h"
#include "Path.h"
#include "ProductConstants.h"
#include "StandInJournal.h"

namespace
{
constexpr const char* STARTUP_VAR = "nmosStartup";
constexpr const char* TAG_UPDATE_VAR = "nmosTagUpdateEnable";
constexpr const char* NIC_VAR = "nmosNic";
const ZEL::COid UNIT_OID(".0");

// The six stream instances whose variables feed the stream tags.
constexpr const char* STREAM_INSTS[] = {".1.1.1.1", ".1.1.2.1", ".1.1.3.1",
                                        ".2.1.1.1", ".2.1.2.1", ".2.1.3.1"};

std::string Bounded(const std::string& text)
{
    return text.size() <= NmosSubsystemController::PEER_TEXT_MAX
               ? text
               : text.substr(0, NmosSubsystemController::PEER_TEXT_MAX);
}

std::string FirstTag(const Nmos::Tags_t& tags, const std::string& name)
{
    const auto found = tags.find(name);
    return found == tags.end() || found->second.empty() ? std::string() : Bounded(found->second.front());
}
}  // namespace

bool NmosSubsystemController::CheckStartUpFlag() const
{
    return FromText(m_Server.GetDataEngine().GetVar(DB_AUTH_USER, STARTUP_VAR, UNIT_OID).Val().ToString(""),
                    int32_t(ENABLE_OFF)) == ENABLE_ON;
}

bool NmosSubsystemController::HasCarrier(std::string& interfaceName) const
{
    const NetworkConnector_e nic = FromText(ReadUnitVar(NIC_VAR), NETWORK_CONNECTOR_ETH0);
    interfaceName = CommonInterface::GetTranslateNetworkName(nic);
    std::ifstream carrier(QW::Path::Resolve("/sys/class/net/" + interfaceName + "/carrier"));
    std::string state;
    return static_cast<bool>(carrier >> state) && state == "1";
}

void NmosSubsystemController::Start()
{
    StandInJournal::Called(m_Log, "NmosSubsystemController", "Start");
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        if (m_Stopped)
        {
            return;
        }
    }
    std::string interfaceName;
    if (!HasCarrier(interfaceName))
    {
        m_Log.info("%s(): no carrier on %s; trying again in %u ms", __func__, interfaceName.c_str(),
                   START_RETRY_MS);
        m_RetryEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &NmosSubsystemController::Start),
                                           START_RETRY_MS, false);
        return;
    }
    StartNode();
}

void NmosSubsystemController::StartNode()
{
    m_UnitMode = UnitMode_e(FromText(ReadUnitVar("unitMode"), int32_t(UNIT_MODE_NONE)));
    m_Log.info("%s(): unit mode %d", "Start", int(m_UnitMode));
    {
        QW::CMutex::Guard guard(m_ResourceMutex);
        DeviceConfig();
        NmosConnectionConfig();
        NmosReceiverConnectionConfig();
        if (CheckStartUpFlag())
        {
            AddDevice();
            StartLibrary();
        }
    }
    Watch();
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        if (m_Stopped || m_EventThread)
        {
            return;
        }
        m_EventThread = std::make_unique<QW::CThread>(
            QW::MakeFunctor(this, &NmosSubsystemController::EventPass), "NMOS-EVENT-PROC");
        m_EventThread->SetCancelHook(QW::MakeFunctor(this, &NmosSubsystemController::WakeEventThread));
        m_ThreadRunning = true;
    }
    // Outside the queue's lock, which the thread's cancel hook takes.
    m_EventThread->Run();
}

void NmosSubsystemController::StartLibrary()
{
    m_NmosConfigurator.StartNmos();
    m_NodeStarted = true;
}

void NmosSubsystemController::Watch()
{
    ZEL::CServerDataEngine& engine = m_Server.GetDataEngine();
    m_WatchIndex.clear();
    for (const auto& [kind, keys] : m_TagsRegisterMap)
    {
        for (const auto& [key, modes] : keys)
        {
            const auto mode = modes.find(m_UnitMode);
            if (mode == modes.end() || mode->second.empty())
            {
                continue;
            }
            const std::string& label = mode->second;
            if (kind == TAG_TYPE_STREAM)
            {
                for (const char* inst : STREAM_INSTS)
                {
                    engine.Subscribe(label, this, ZEL::COid(inst));
                    m_WatchIndex.emplace(label + inst, TagRef_t{kind, key});
                }
            }
            else
            {
                engine.Subscribe(label, this, ".%");
                m_WatchIndex.emplace(label, TagRef_t{kind, key});
            }
        }
    }
    engine.Subscribe(STARTUP_VAR, this, UNIT_OID);
}

void NmosSubsystemController::StopNmos()
{
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        if (m_Stopped)
        {
            return;
        }
        m_Stopped = true;
    }
    m_RetryEvent.Cancel();
    // A retry already running finishes before the watches and the thread go.
    m_Schedule.Flush();
    m_Server.GetDataEngine().UnregisterHandler(this);
    m_Server.GetDataEngine().UnsubscribeAll(this);
    if (m_EventThread)
    {
        m_EventThread->Cancel();
    }
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_ThreadRunning = false;
        m_Queue.clear();
    }
    m_IdleCondition.notify_all();
    if (m_NodeStarted.exchange(false))
    {
        m_NmosConfigurator.StopNmos();
    }
}

void NmosSubsystemController::WakeEventThread()
{
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_Stopping = true;
    }
    m_QueueCondition.notify_all();
}

void NmosSubsystemController::Queue(NmosEvent_t event)
{
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        if (m_Stopped)
        {
            return;
        }
        if (m_Queue.size() >= EVENT_QUEUE_CAPACITY)
        {
            m_Log.warn("%s(): %zu events wait already; event %d dropped", __func__, m_Queue.size(),
                       int(event.type));
            return;
        }
        m_Queue.push_back(std::move(event));
    }
    m_QueueCondition.notify_one();
}

bool NmosSubsystemController::EventPass()
{
    NmosEvent_t event;
    {
        std::unique_lock<std::mutex> lock(m_QueueMutex);
        m_QueueCondition.wait(lock, [this] { return m_Stopping || !m_Queue.empty(); });
        if (m_Stopping)
        {
            m_Busy = false;
            m_IdleCondition.notify_all();
            return false;
        }
        event = std::move(m_Queue.front());
        m_Queue.pop_front();
        m_Busy = true;
    }
    {
        ZEL::CAttachedThread attached(m_Server.GetDataEngine());
        HandleNmosEvent(event);
    }
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        m_Busy = false;
    }
    m_IdleCondition.notify_all();
    return true;
}

void NmosSubsystemController::WaitForEvents()
{
    std::unique_lock<std::mutex> lock(m_QueueMutex);
    m_IdleCondition.wait(lock,
                         [this] { return !m_ThreadRunning || m_Stopping || (m_Queue.empty() && !m_Busy); });
}

void NmosSubsystemController::HandleNmosEvent(const NmosEvent_t& event)
{
    switch (event.type)
    {
        case NMOS_EVENT_REREGISTER:
            ExecuteReRegister();
            break;
        case NMOS_EVENT_VARS:
            HandleVarsEvent(event.label, event.inst, event.value);
            break;
        case NMOS_EVENT_UPDATE_RESOURCE:
            m_Log.info("%s(): Update Resource", "HandleNmosEvent");
            UpdateResource(event.update, event.resource, event.flag);
            break;
        case NMOS_EVENT_P2P_INFO:
            ReceiveP2pInfo(event.peers);
            break;
    }
}

void NmosSubsystemController::HandleEvent(const std::string& label, const ZEL::COid& inst,
                                          const std::string& oldValue, const std::string& newValue,
                                          const ZEL::CParam& value)
{
    (void)oldValue;
    (void)value;
    ProcessVarsEvent(label, inst.OidStr(), newValue);
}

void NmosSubsystemController::ProcessVarsEvent(const std::string& label, const std::string& inst,
                                               const std::string& value)
{
    NmosEvent_t event;
    event.type = NMOS_EVENT_VARS;
    event.label = label;
    event.inst = inst;
    event.value = value;
    Queue(std::move(event));
}

void NmosSubsystemController::InsertUpdateResourceEvent(Nmos::Update_e update, NmosResourceType_e type,
                                                        bool flag)
{
    NmosEvent_t event;
    event.type = NMOS_EVENT_UPDATE_RESOURCE;
    event.update = update;
    event.resource = type;
    event.flag = flag;
    Queue(std::move(event));
}

void NmosSubsystemController::InsertReRegisterEvent()
{
    NmosEvent_t event;
    event.type = NMOS_EVENT_REREGISTER;
    Queue(std::move(event));
}

void NmosSubsystemController::HandleVarsEvent(const std::string& label, const std::string& inst,
                                              const std::string& value)
{
    const std::string shown = m_Server.GetDataEngine().IsSecret(label) ? "***" : ZEL::LogText(value);
    m_Log.debug("%s(): %s %s = %s", __func__, ZEL::LogText(label).c_str(), ZEL::LogText(inst).c_str(),
                shown.c_str());
    QW::CMutex::Guard guard(m_ResourceMutex);
    if (label == TAG_UPDATE_VAR)
    {
        m_TagUpdateEnable = FromText(value, int32_t(ENABLE_ON)) == ENABLE_ON;
        return;
    }
    if (label == STARTUP_VAR)
    {
        const int32_t startup = FromText(value, int32_t(ENABLE_OFF));
        if (startup == ENABLE_OFF)
        {
            m_NmosConfigurator.StopNmos();
            RemoveDevice();
            RemovePeerRows();
        }
        else if (startup == ENABLE_ON)
        {
            AddDevice();
            StartLibrary();
        }
        return;
    }
    auto [first, last] = m_WatchIndex.equal_range(label);
    if (first == last)
    {
        std::tie(first, last) = m_WatchIndex.equal_range(label + inst);
    }
    if (first == last || !CheckStartUpFlag() || !m_NodeStarted || !m_TagUpdateEnable)
    {
        return;
    }
    for (auto entry = first; entry != last; ++entry)
    {
        const TagRef_t tag = entry->second;
        switch (tag.kind)
        {
            case TAG_TYPE_DEVICE:
                UpdateDeviceTag(label, inst, value, tag.key);
                break;
            case TAG_TYPE_STREAM:
                UpdateStreamTag(label, inst, value, tag.key);
                break;
            case TAG_TYPE_VIDEO:
                UpdateVideoTag(label, inst, value, tag.kind, tag.key);
                break;
            case TAG_TYPE_AUDIO:
                UpdateAudioTag(label, inst, value, tag.kind, tag.key);
                break;
        }
    }
}

void NmosSubsystemController::SubscribeLibraryReports(bool subscribe)
{
    const auto peers = QW::MakeFunctor(this, &NmosSubsystemController::HandleP2pInfo);
    if (subscribe)
    {
        m_NmosConfigurator.SubscribeP2pInfo(peers);
    }
    else
    {
        m_NmosConfigurator.UnsubscribeP2pInfo(peers);
    }
}

void NmosSubsystemController::ExecuteReRegister()
{
    QW::CMutex::Guard guard(m_ResourceMutex);
    SubscribeLibraryReports(false);
    const bool wasStarted = m_NodeStarted;
    m_NmosConfigurator.StopNmos();
    RemoveSender();
    RemoveReceiver();
    m_NmosConfigurator.UpdateDevice(Nmos::UPDATE_REMOVE, m_Device, false);
    RemovePeerRows();
    DeviceConfig();
    NmosConnectionConfig();
    NmosReceiverConnectionConfig();
    Nmos::GeneralConfig_t general;
    general.secretTags = SecretTags();
    m_NmosConfigurator.SetGeneralConfig(general);
    // A node switched off stays off the network until it is switched on again.
    if (CheckStartUpFlag())
    {
        AddDevice();
        if (wasStarted)
        {
            StartLibrary();
        }
    }
    SubscribeLibraryReports(true);
}

void NmosSubsystemController::HandleP2pInfo(const Nmos::NmosBroadcaster::P2pInfoStatus_t& status)
{
    NmosEvent_t event;
    event.type = NMOS_EVENT_P2P_INFO;
    // Only what the rows keep travels with the event.
    for (size_t d = 0; d < status.devices.size() && d < MAX_PEER_DEVICES; ++d)
    {
        const Nmos::NmosBroadcaster::PeerDevice_t& device = status.devices[d];
        Nmos::NmosBroadcaster::PeerDevice_t kept{device.id, device.tags, {}};
        for (size_t s = 0; s < device.streams.size() && s < MAX_PEER_STREAMS; ++s)
        {
            kept.streams.push_back(device.streams[s]);
        }
        event.peers.devices.push_back(std::move(kept));
    }
    if (status.devices.size() > MAX_PEER_DEVICES)
    {
        m_Log.warn("%s(): %zu peer devices reported; the first %zu are kept", __func__, status.devices.size(),
                   MAX_PEER_DEVICES);
    }
    Queue(std::move(event));
}

void NmosSubsystemController::RemovePeerRows()
{
    ZEL::CServerDataEngine& engine = m_Server.GetDataEngine();
    engine.RemoveAllRows(PEER_STREAM_LIST, UNIT_OID);
    engine.RemoveAllRows(PEER_DEVICE_LIST, UNIT_OID);
}

void NmosSubsystemController::ReceiveP2pInfo(const Nmos::NmosBroadcaster::P2pInfoStatus_t& status)
{
    ZEL::CServerDataEngine& engine = m_Server.GetDataEngine();
    RemovePeerRows();
    for (size_t d = 0; d < status.devices.size() && d < MAX_PEER_DEVICES; ++d)
    {
        const Nmos::NmosBroadcaster::PeerDevice_t& device = status.devices[d];
        const std::string deviceInst = "." + std::to_string(d + 1);
        ZEL::CParam row(ZEL::CParam::PT_OBJECT);
        row["nmosdeviceId"] = Bounded(device.id);
        row["nmosdeviceName"] = FirstTag(device.tags, "deviceNmosName");
        row["nmosdeviceType"] = FirstTag(device.tags, "deviceType");
        row["nmosdeviceModel"] = FirstTag(device.tags, "deviceUnitModel");
        row["nmosdeviceIpAddress"] = FirstTag(device.tags, "deviceNmosIpAddress");
        engine.InsertRow(PEER_DEVICE_LIST, UNIT_OID, ZEL::COid(deviceInst), row);
        for (size_t s = 0; s < device.streams.size() && s < MAX_PEER_STREAMS; ++s)
        {
            const Nmos::NmosBroadcaster::PeerStream_t& stream = device.streams[s];
            const std::string type = FirstTag(stream.tags, "streamType");
            // The HDCP values of a sender are its video or its audio ones, by its kind.
            const char* riv = type == "audio" ? "audioHdcpRiv" : "videoHdcpRiv";
            const char* key = type == "audio" ? "audioHdcpPrivateKey" : "videoHdcpPrivateKey";
            ZEL::CParam streamRow(ZEL::CParam::PT_OBJECT);
            streamRow["nmosdevicestreamDeviceId"] = Bounded(device.id);
            streamRow["nmosdevicestreamId"] = Bounded(stream.id);
            streamRow["nmosdevicestreamType"] = type;
            streamRow["nmosdevicestreamInst"] = FirstTag(stream.tags, "streamInst");
            streamRow["nmosdevicestreamDstIpAddress"] = FirstTag(stream.tags, "streamDstIpAddress");
            streamRow["nmosdevicestreamDstPort"] = FirstTag(stream.tags, "streamDstPort");
            streamRow["nmosdevicestreamHdcpRiv"] = FirstTag(stream.tags, riv);
            streamRow["nmosdevicestreamHdcpPrivateKey"] = FirstTag(stream.tags, key);
            engine.InsertRow(PEER_STREAM_LIST, UNIT_OID, ZEL::COid(deviceInst + "." + std::to_string(s + 1)),
                             streamRow);
        }
    }
    m_Log.info("%s(): %zu peer devices", __func__, std::min(status.devices.size(), MAX_PEER_DEVICES));
}

void NmosSubsystemController::SendPrivateCtl()
{
    StandInJournal::Called(m_Log, "NmosSubsystemController", "SendPrivateCtl");
}

void NmosSubsystemController::UpdateUsbIpServerStatus()
{
    {
        ZEL::CAttachedThread attached(m_Server.GetDataEngine());
        QW::CMutex::Guard guard(m_ResourceMutex);
        FillUsbDeviceTags();
    }
    InsertUpdateResourceEvent(Nmos::UPDATE_MODIFY, NMOS_RESOURCE_TYPE_DEVICE, true);
}
