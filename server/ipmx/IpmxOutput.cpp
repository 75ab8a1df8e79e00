#include "IpmxOutput.h"

#include "CommonInterface.h"
#include "IpmxMulticastValidator.h"
#include "IpmxNetworkAdapter.h"
#include "ProductConstants.h"

#include "CParam.h"
#include "COpS.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "Str.h"

#include <log4cpp/Category.hh>


namespace
{
constexpr IpmxCommon::IpmxType_e kTypes[] = {IpmxCommon::IPMX_TYPE_VIDEO, IpmxCommon::IPMX_TYPE_AUDIO,
                                             IpmxCommon::IPMX_TYPE_DATA};
constexpr IpmxCommon::PathChannel_e kPaths[] = {IpmxCommon::PATH_CHANNEL_1, IpmxCommon::PATH_CHANNEL_2};

const char* kVariables[] = {"ipmxoutputState",
                            "ipmxoutputConnector",
                            "ipmxoutputStreamMode",
                            "ipmxoutputDestinationIpAddressMode",
                            "ipmxoutputDestinationIpAddress",
                            "ipmxoutputDestinationPort",
                            "ipmxoutputVlanId"};

std::string TypeLabel(IpmxCommon::IpmxType_e type)
{
    return IpmxCommon::GetIpmxTypeLabel(type);
}

std::string PathLabel(IpmxCommon::PathChannel_e path)
{
    return IpmxCommon::GetPathChannelLabel(path);
}

}  // namespace

IpmxOutput::IpmxOutput(ZEL::CZelServer& server, const ZEL::COid& output, QW::CSchedule& schedule, IpFpgaHal& hal)
    : IpmxOutput(server.GetDataEngine(), output, schedule, hal)
{
}

IpmxOutput::IpmxOutput(ZEL::CServerDataEngine& engine, const ZEL::COid& output, QW::CSchedule& schedule,
                       IpFpgaHal& hal)
    : m_Engine(engine),
      m_Schedule(schedule),
      m_Output(output),
      m_Hal(hal),
      m_Log(log4cpp::Category::getInstance("kvz.IpmxOutput" + output.OidStr()))
{
    // The destination validator lives beside this class; make sure its creator is linked in.
    if (!IpmxMulticastValidator::IsCreatorRegistered())
    {
        m_Log.error("%s(): validator %s is not registered", "IpmxOutput", IpmxMulticastValidator::VALIDATOR_KEY);
    }
    m_Engine.RegZelEventHandler(this);
    const uint64_t first = m_Output.GetDigitL(0);
    m_InstanceIndex = uint8_t(first == 0 ? 0 : first - 1);
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);

    for (IpmxCommon::IpmxType_e type : kTypes)
    {
        for (IpmxCommon::PathChannel_e path : kPaths)
        {
            const unsigned channelId = IpmxCommon::GetChannelId(uint8_t(type), uint8_t(path));
            ReceiveMonitor_t& entry = m_Monitors[channelId];
            entry.config.foundPeriodMs = MONITOR_FOUND_PERIOD_MS;
            entry.config.searchPeriodMs = MONITOR_SEARCH_PERIOD_MS;
            entry.monitor.Subscribe(MonitorCallback(), channelId);
        }
    }

    QW::CMutex::Guard guard(m_Mutex);
    BuildDataGroup();
    UpdateVars();
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        m_Engine.Subscribe("networkadapterIpAddress", this, ".%");
        m_Engine.Subscribe("outputState", this, ZEL::COid(".0"));
        UpdateTx(true);
    }
}

IpmxOutput::~IpmxOutput()
{
    // From here on no call does any work (each looks at m_Closing under the mutex).
    {
        QW::CMutex::Guard guard(m_Mutex);
        m_Closing = true;
        m_StatusEvent.Cancel();
    }
    // No framework call may reach a half-destroyed object: withdraw the registrations (this waits
    // for a call in progress, which needs the mutex, so the mutex is not held here).
    m_Engine.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        m_Engine.Unsubscribe("networkadapterIpAddress", this, ".%");
        m_Engine.Unsubscribe("outputState", this, ZEL::COid(".0"));
    }
    // A status poll already running finishes before the configurations go.
    m_Schedule.Flush();
    for (auto& [channelId, entry] : m_Monitors)
    {
        entry.monitor.Unsubscribe(MonitorCallback(), 0);
        entry.monitor.Stop();
    }
    // Each monitor's thread ends here, while everything a late callback touches still exists; such
    // a callback finds m_Closing set. The mutex is not held, so it never waits for us.
    m_Monitors.clear();
}

ReceiverMonitor::Callback_t IpmxOutput::MonitorCallback()
{
    return ReceiverMonitor::Callback_t(this, &IpmxOutput::UpdateIpmxPathDstMacAddress);
}

unsigned IpmxOutput::ChannelOfRow(const ZEL::COid& row)
{
    return IpmxCommon::GetChannelId(uint8_t(row.GetDigitL(2)), uint8_t(row.GetDigitL(1)));
}

std::string IpmxOutput::ReadText(const std::string& label, const ZEL::COid& inst) const
{
    return m_Engine.GetVar(DB_AUTH_USER, label, inst).Val().ToString();
}

// ---- Data model ------------------------------------------------------------------------------

void IpmxOutput::BuildDataGroup()
{
    m_Engine.CreateList(LIST_NAME, m_Output, this);
    for (IpmxCommon::IpmxType_e type : kTypes)
    {
        InsertRow(type, ZEL::COid(std::to_string(uint32_t(type)) + ".1"));
    }
}

void IpmxOutput::InsertRow(IpmxCommon::IpmxType_e type, const ZEL::COid& suffix)
{
    for (IpmxCommon::PathChannel_e path : kPaths)
    {
        const ZEL::COid row = m_Output + ZEL::COid(uint32_t(path)) + suffix;
        m_Engine.InsertRow(LIST_NAME, m_Output, row, ZEL::CParam(ZEL::CParam::PT_OBJECT));
        m_Engine.UpdateVar("ipmxoutputLabel", row, TypeLabel(type));
        m_Engine.UpdateVar("ipmxoutputResourceContentionStatus", row, "1");
        QW::CIpAddress stored;
        if (!QW::CIpAddress::Parse(ReadText("ipmxoutputDestinationIpAddress", row), stored) || stored.IsZero())
        {
            const QW::CIpAddress address = IpmxCommon::GetDefaultIpAddress(m_InstanceIndex, type, path);
            m_Engine.UpdateVar("ipmxoutputDestinationIpAddress", row, address.GetIp());
        }
    }
}

void IpmxOutput::UpdateVars()
{
    m_Log.debug("%s inst %s", "UpdateVars", m_Output.OidStr().c_str());
    ZEL::CParam patterns(ZEL::CParam::PT_LIST);
    for (const char* label : kVariables)
    {
        patterns.Append(std::string(label) + m_Output.OidStr() + ".%");
    }
    const ZEL::CRet read = m_Engine.ReadColumns(DB_AUTH_USER, patterns);
    const ZEL::CParam& columns = read.Val();
    const ZEL::CParam& states = columns["ipmxoutputState"];
    for (size_t i = 0; i < states.Length(); ++i)
    {
        const std::string key = states.GetKey(i);
        const ZEL::COid row(key);
        const unsigned channelId = ChannelOfRow(row);

        IpConfig_t config;
        config.state = columns["ipmxoutputState"][key].ToUInt32(0);
        config.connector = NetworkConnector_e(columns["ipmxoutputConnector"][key].ToUInt32(0));
        config.streamMode = IpStreamMode_e(columns["ipmxoutputStreamMode"][key].ToUInt32(0));
        config.dstAddressMode = ModeAutoManual_e(columns["ipmxoutputDestinationIpAddressMode"][key].ToUInt32(0));
        config.dstAddress = QW::CIpAddress(columns["ipmxoutputDestinationIpAddress"][key].ToString());
        config.dstPort = uint16_t(columns["ipmxoutputDestinationPort"][key].ToUInt32(0));
        config.vlanId = columns["ipmxoutputVlanId"][key].ToUInt32(0);
        RefreshNic(config);
        config.srcPort = SOURCE_PORT;
        config.rowInstance = row;

        StreamConfig_t& stream = m_Configs[channelId];
        stream.pending = config;
        stream.applied = IpConfig_t();
        stream.changed = true;
        UpdateDstIpAddress(config);
    }
    if (m_UnitMode == UNIT_MODE_ENCODER)
    {
        m_OutputState = m_Engine.GetVar(DB_AUTH_USER, "outputState", ZEL::COid(".0")).Val().ToUInt32(0);
    }
}

void IpmxOutput::RefreshNic(IpConfig_t& config) const
{
    const IpmxNetworkAdapter::Info_t info = IpmxNetworkAdapter::GetInfo(m_Engine, config.connector, config.vlanId);
    config.nicName = info.name;
    config.nicAddress = info.address;
    config.nicMask = info.mask;
    config.nicGateway = info.gateway;
    config.srcMac = info.mac;
    config.nicInstance = (config.vlanId != 0 ? info.adapter + ZEL::COid(config.vlanId) : info.adapter).OidStr();
    config.srcAddress = config.nicAddress;
}

void IpmxOutput::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine)
{
    (void)txn;
    (void)engine;
    HandleVars(ops.Label(), ops.Inst(), ops.Value());
}

void IpmxOutput::HandleVars(const std::string& label, const ZEL::COid& instance, const ZEL::CParam& value)
{
    const std::string text = value.ToString();
    m_Log.debug("%s label %s inst %s value %s", "HandleVars", label.c_str(), instance.OidStr().c_str(),
                text.c_str());
    QW::CMutex::Guard guard(m_Mutex);
    if (m_Closing)
    {
        return;
    }
    auto found = m_Configs.find(ChannelOfRow(instance));
    if (found == m_Configs.end())
    {
        return;
    }
    StreamConfig_t& stream = found->second;
    IpConfig_t& pending = stream.pending;
    if (label == "ipmxoutputState")
    {
        pending.state = value.ToUInt32(0);
    }
    else if (label == "ipmxoutputConnector" || label == "ipmxoutputVlanId")
    {
        if (label == "ipmxoutputConnector")
        {
            pending.connector = NetworkConnector_e(value.ToUInt32(0));
        }
        else
        {
            pending.vlanId = value.ToUInt32(0);
        }
        RefreshNic(pending);
        UpdateDstIpAddress(pending);
    }
    else if (label == "ipmxoutputStreamMode")
    {
        pending.streamMode = IpStreamMode_e(value.ToUInt32(0));
        UpdateDstIpAddress(pending);
    }
    else if (label == "ipmxoutputDestinationIpAddressMode")
    {
        pending.dstAddressMode = ModeAutoManual_e(value.ToUInt32(0));
        UpdateDstIpAddress(pending);
    }
    else if (label == "ipmxoutputDestinationIpAddress")
    {
        pending.dstAddress = QW::CIpAddress(text);
        pending.dstMac = QW::CMacAddress();
    }
    else if (label == "ipmxoutputDestinationPort")
    {
        pending.dstPort = uint16_t(value.ToUInt32(0));
    }
    else
    {
        return;
    }
    stream.changed = true;
    m_Pending = true;
}

void IpmxOutput::HandleZelEvent(ZelEvent_e event)
{
    QW::CMutex::Guard guard(m_Mutex);
    if (m_UnitMode == UNIT_MODE_ENCODER && event == ZEL_EVENT_END_OF_TXN && m_Pending && !m_Closing)
    {
        UpdateTx(false);
    }
}

void IpmxOutput::HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                             const std::string& newValue, const ZEL::CParam& value)
{
    (void)value;
    if (m_Log.isDebugEnabled())
        m_Log.debug("%s label %s inst %s oldVal %s newVal %s", "HandleEvent", label.c_str(),
                    inst.OidStr().c_str(), oldValue.c_str(), newValue.c_str());
    QW::CMutex::Guard guard(m_Mutex);
    if (m_Closing)
    {
        return;
    }
    if (label == "networkadapterIpAddress")
    {
        bool matched = false;
        for (auto& [channelId, stream] : m_Configs)
        {
            if (stream.pending.nicInstance != inst.OidStr())
            {
                continue;
            }
            stream.pending.nicAddress = QW::CIpAddress(newValue);
            stream.pending.srcAddress = stream.pending.nicAddress;
            stream.changed = true;
            UpdateDstIpAddress(stream.pending);
            matched = true;
        }
        if (matched && m_UnitMode == UNIT_MODE_ENCODER)
        {
            m_Pending = true;
            UpdateTx(false);
        }
    }
    else if (label == "outputState")
    {
        // A number, or a boolean word in any letter case.
        uint32_t state = 0;
        QW::Str::FromStr(newValue, state);
        m_OutputState = state;
        for (auto& [channelId, stream] : m_Configs)
        {
            stream.changed = true;
        }
        if (m_UnitMode == UNIT_MODE_ENCODER)
        {
            m_Pending = true;
            UpdateTx(true);
        }
    }
}

void IpmxOutput::UpdateStatus()
{
    ZEL::CAttachedThread attached(m_Engine);
    std::map<ZEL::COid, uint32_t> statuses;
    {
        QW::CMutex::Guard guard(m_Mutex);
        if (m_Closing)
        {
            return;
        }
        for (const auto& [channelId, stream] : m_Configs)
        {
            const IpmxCommon::PathChannel_e path = IpmxCommon::GetPathChnByChannelId(channelId);
            if (path != IpmxCommon::PATH_CHANNEL_1)
            {
                continue;
            }
            const IpmxCommon::IpmxType_e type = IpmxCommon::GetIpmxTypeByChannelId(channelId);
            const unsigned fpgaChannel = IpmxCommon::GetFpgaRtpChannel(m_InstanceIndex, type);
            const ZEL::COid row = m_Output + ZEL::COid(1u) + ZEL::COid(uint32_t(type)) + ZEL::COid(1u);
            statuses[row] = m_Hal.GetTxConnectionStatus(stream.applied.connector, fpgaChannel);
        }
    }
    for (const auto& [row, status] : statuses)
    {
        m_Engine.UpdateVar("ipmxoutputConnectionStatus", row, std::to_string(status));
    }
}

ZEL::COid IpmxOutput::GetNetworkConnectNicOid(NetworkConnector_e connector) const
{
    return IpmxNetworkAdapter::GetNicOid(m_Engine, connector);
}

bool IpmxOutput::GetNetworkInterfaceInfo(NetworkConnector_e connector, uint32_t vlanId, std::string& name,
                                         QW::CIpAddress& address, QW::CIpAddress& mask, QW::CIpAddress& gateway,
                                         QW::CMacAddress& mac) const
{
    const IpmxNetworkAdapter::Info_t info = IpmxNetworkAdapter::GetInfo(m_Engine, connector, vlanId);
    name = info.name;
    address = info.address;
    mask = info.mask;
    gateway = info.gateway;
    mac = info.mac;
    return true;
}

bool IpmxOutput::GetStreamConfig(unsigned channelId, StreamConfig_t& config) const
{
    QW::CMutex::Guard guard(m_Mutex);
    auto found = m_Configs.find(channelId);
    if (found == m_Configs.end())
    {
        return false;
    }
    config = found->second;
    return true;
}

// ---- Transmit channels -----------------------------------------------------------------------

void IpmxOutput::UpdateTx(bool force)
{
    m_Log.debug("%s()", "UpdateTx");
    // One pass at a time: the configurations, the monitors and the channel programming change
    // together under the output's mutex (recursive, so callers may already hold it).
    QW::CMutex::Guard guard(m_Mutex);
    if (m_Closing || (!force && !m_Pending))
    {
        return;
    }
    m_Pending = false;
    m_StatusEvent.Cancel();

    for (auto& [channelId, stream] : m_Configs)
    {
        if (!stream.changed)
        {
            continue;
        }
        const IpmxCommon::IpmxType_e type = IpmxCommon::GetIpmxTypeByChannelId(channelId);
        const IpmxCommon::PathChannel_e path = IpmxCommon::GetPathChnByChannelId(channelId);
        IpConfig_t& applied = stream.applied;
        IpConfig_t& pending = stream.pending;

        pending.state = m_OutputState;
        const bool connectorChanged = applied.connector != pending.connector;
        const bool firstDiffers = connectorChanged || pending.state != applied.state ||
                                  pending.streamMode != applied.streamMode ||
                                  pending.dstAddressMode != applied.dstAddressMode ||
                                  pending.dstAddress != applied.dstAddress || pending.dstPort != applied.dstPort ||
                                  pending.srcAddress != applied.srcAddress || pending.srcPort != applied.srcPort ||
                                  pending.srcMac != applied.srcMac;
        if (pending.dstAddress.IsMulticast())
        {
            m_Log.debug("%s() destip is multicast", "UpdateTx");
            pending.dstMac = GetMulticastMacAddress(pending.dstAddress);
        }
        else
        {
            ReceiverMonitor::ReceiverMonitorConfig_t& monitor = m_Monitors[channelId].config;
            monitor.nicName = pending.nicName;
            monitor.address =
                GetTransmitDstAddress(pending.nicAddress, pending.nicMask, pending.nicGateway, pending.dstAddress);
        }
        const bool secondDiffers = firstDiffers || pending.dstMac != applied.dstMac ||
                                   pending.vlanId != applied.vlanId || pending.nicName != applied.nicName ||
                                   pending.nicAddress != applied.nicAddress || pending.nicMask != applied.nicMask;

        if (!IsConfigSupported(path))
        {
            applied = pending;
        }
        else if (pending.nicGateway != applied.nicGateway || secondDiffers || force)
        {
            StopReceiverMonitor(channelId);
            if (connectorChanged)
            {
                StopIpTxChannel(type, path, applied);
            }
            applied = pending;
            SetIpTxChannel(type, path, applied);
            StartReceiverMonitor(channelId);
        }
        else
        {
            applied = pending;
        }
        stream.changed = false;
    }

    m_StatusEvent = m_Schedule.AddEvent(QW::CFunctor<void()>(this, &IpmxOutput::UpdateStatus), STATUS_PERIOD_MS, true);
}

bool IpmxOutput::CheckPath(const char* function, IpmxCommon::IpmxType_e type, IpmxCommon::PathChannel_e path)
{
    m_Log.debug("%s(): config ipmxType %s, pathChannel %s", function, TypeLabel(type).c_str(),
                PathLabel(path).c_str());
    if (path == IpmxCommon::PATH_CHANNEL_2)
    {
        m_Log.debug("%s(): ipmxType %s, pathChannel %s is unsupported", function, TypeLabel(type).c_str(),
                    PathLabel(path).c_str());
        return false;
    }
    if (path == IpmxCommon::PATH_CHANNEL_UNKNOWN)
    {
        m_Log.debug("%s(): ipmxType %s, pathChannel %s is invalid", function, TypeLabel(type).c_str(),
                    PathLabel(path).c_str());
        return false;
    }
    return path == IpmxCommon::PATH_CHANNEL_1;
}

void IpmxOutput::ClearTxChannel(NetworkConnector_e connector, unsigned fpgaChannel, uint32_t vlanId)
{
    m_Hal.SetTxSourceIp(connector, fpgaChannel, QW::CIpAddress(), IP_VERSION, 0);
    m_Hal.SetTxSourcePortAndMac(connector, fpgaChannel, 0, QW::CMacAddress());
    m_Hal.SetTxDestinationIp(connector, fpgaChannel, QW::CIpAddress(), vlanId);
    m_Hal.SetTxDestinationPortAndMac(connector, fpgaChannel, 0, QW::CMacAddress());
}

void IpmxOutput::SetIpTxChannel(IpmxCommon::IpmxType_e type, IpmxCommon::PathChannel_e path, const IpConfig_t& config)
{
    if (!CheckPath("SetIpTxChannel", type, path))
    {
        return;
    }
    const unsigned fpgaChannel = IpmxCommon::GetFpgaRtpChannel(m_InstanceIndex, type);
    if (config.state == 1 && config.dstMac.IsValid())
    {
        const QW::CIpAddress source = config.srcAddress.IsZero() ? GetDefaultIpAddress(config.connector) : config.srcAddress;
        m_Hal.SetTxSourceIp(config.connector, fpgaChannel, source, IP_VERSION, GetTos(type));
        m_Hal.SetTxSourcePortAndMac(config.connector, fpgaChannel, uint16_t(config.srcPort), config.srcMac);
        m_Hal.SetTxDestinationIp(config.connector, fpgaChannel, config.dstAddress, config.vlanId);
        m_Hal.SetTxDestinationPortAndMac(config.connector, fpgaChannel, config.dstPort, config.dstMac);
    }
    else
    {
        ClearTxChannel(config.connector, fpgaChannel, config.vlanId);
    }
    switch (type)
    {
        case IpmxCommon::IPMX_TYPE_VIDEO:
            m_Hal.SetTxRtpSsrc(IpFpgaHal::RTP_CHANNEL_TYPE_VIDEO, RTP_SSRC);
            m_Hal.SetTxRtpMaxBitrate(GetVcuMaxBitrate(type, path, config), GetVcuMaxBitrate(type, path, config));
            break;
        case IpmxCommon::IPMX_TYPE_AUDIO:
            m_Hal.SetTxRtpSsrc(IpFpgaHal::RTP_CHANNEL_TYPE_AUDIO, RTP_SSRC);
            break;
        case IpmxCommon::IPMX_TYPE_DATA:
            m_Hal.SetTxRtpSsrc(IpFpgaHal::RTP_CHANNEL_TYPE_DATA, RTP_SSRC);
            break;
        default:
            break;
    }
}

void IpmxOutput::StopIpTxChannel(IpmxCommon::IpmxType_e type, IpmxCommon::PathChannel_e path, const IpConfig_t& config)
{
    if (!CheckPath("StopIpTxChannel", type, path))
    {
        return;
    }
    ClearTxChannel(config.connector, IpmxCommon::GetFpgaRtpChannel(m_InstanceIndex, type), config.vlanId);
}

bool IpmxOutput::IsConfigSupported(IpmxCommon::PathChannel_e path) const
{
    if (path == IpmxCommon::PATH_CHANNEL_2)
    {
        m_Log.warn("%s(): pathChannel %s is unsupported", "IsConfigSupported", PathLabel(path).c_str());
        return false;
    }
    return true;
}

uint32_t IpmxOutput::GetVcuMaxBitrate(IpmxCommon::IpmxType_e type, IpmxCommon::PathChannel_e path,
                                      const IpConfig_t& config) const
{
    (void)type;
    (void)path;
    (void)config;
    return VCU_MAX_BITRATE;
}

uint32_t IpmxOutput::GetTos(IpmxCommon::IpmxType_e type) const
{
    if (m_InstanceIndex != 0)
    {
        return 0;
    }
    return type == IpmxCommon::IPMX_TYPE_AUDIO ? 0x88 : 0x90;
}

QW::CMacAddress IpmxOutput::GetMulticastMacAddress(const QW::CIpAddress& address) const
{
    const uint64_t value = uint64_t(0x01005e) << 24 | uint64_t(address[1] & 0x7f) << 16 |
                           uint64_t(address[2]) << 8 | address[3];
    const QW::CMacAddress mac(value);
    m_Log.debug("%s()%d: MAC address %s", "GetMulticastMacAddress", __LINE__, mac.ToString(false).c_str());
    return mac;
}

std::string IpmxOutput::GetMulticastDefaultAddress(uint8_t type, uint8_t path, const QW::CIpAddress& nicAddress) const
{
    const uint32_t x = (uint32_t(type) + 3u * m_InstanceIndex) & 0xff;
    const uint32_t y = (uint32_t(path == 0 ? 0 : path - 1) + nicAddress[2]) & 0xff;
    const uint32_t z = nicAddress[3];
    return QW::CIpAddress(239u << 24 | x << 16 | y << 8 | z).GetIp();
}

QW::CIpAddress IpmxOutput::GetTransmitDstAddress(const QW::CIpAddress& nicAddress, const QW::CIpAddress& mask,
                                                 const QW::CIpAddress& gateway,
                                                 const QW::CIpAddress& destination) const
{
    if (!nicAddress.IsZero() && !mask.IsZero() && !destination.IsZero() &&
        nicAddress.GetNetworkText(mask) != destination.GetNetworkText(mask))
    {
        return gateway;
    }
    return destination;
}

QW::CIpAddress IpmxOutput::GetDefaultIpAddress(NetworkConnector_e connector) const
{
    switch (connector)
    {
        case NETWORK_CONNECTOR_ETH0:
            return QW::CIpAddress("192.168.1.100");
        case NETWORK_CONNECTOR_ETH1:
            return QW::CIpAddress("192.168.2.100");
        case NETWORK_CONNECTOR_ETH2:
            return QW::CIpAddress("192.168.3.100");
        case NETWORK_CONNECTOR_NONE:
        case NETWORK_CONNECTOR_INVALID:
            m_Log.debug("%s()%d: Invalid connector", "GetDefaultIpAddress", __LINE__);
            return QW::CIpAddress();
        default:
            return QW::CIpAddress();
    }
}

void IpmxOutput::UpdateDstIpAddress(const IpConfig_t& config)
{
    const unsigned channelId = ChannelOfRow(config.rowInstance);
    auto found = m_Configs.find(channelId);
    if (found == m_Configs.end())
    {
        return;
    }
    if (config.streamMode != IP_STREAM_MODE_MULTICAST || config.dstAddressMode != MODE_AUTO)
    {
        return;
    }
    const IpmxCommon::IpmxType_e type = IpmxCommon::GetIpmxTypeByChannelId(channelId);
    const IpmxCommon::PathChannel_e path = IpmxCommon::GetPathChnByChannelId(channelId);
    const std::string address = GetMulticastDefaultAddress(uint8_t(type), uint8_t(path), config.nicAddress);
    m_Log.debug("%s(): ipmxType %s, pathChannel %s update multicast ipaddress to %s.", "UpdateDstIpAddress",
                TypeLabel(type).c_str(), PathLabel(path).c_str(), address.c_str());
    found->second.pending.dstAddress = QW::CIpAddress(address);
    m_Engine.UpdateVar("ipmxoutputDestinationIpAddress", config.rowInstance, address);
}

void IpmxOutput::UpdateIpmxPathDstMacAddress(const QW::CMacAddress& mac, unsigned channelId)
{
    ZEL::CAttachedThread attached(m_Engine);
    QW::CMutex::Guard guard(m_Mutex);
    if (m_Closing)
    {
        return;
    }
    auto found = m_Configs.find(channelId);
    if (found == m_Configs.end())
    {
        // Only this output's channels have monitors; an id it does not know makes no entry.
        m_Log.debug("%s(): channel %u is unknown", "UpdateIpmxPathDstMacAddress", channelId);
        return;
    }
    const IpmxCommon::IpmxType_e type = IpmxCommon::GetIpmxTypeByChannelId(channelId);
    const IpmxCommon::PathChannel_e path = IpmxCommon::GetPathChnByChannelId(channelId);
    // The destination may have changed since the look-up began; it cannot while this lock is held,
    // so an answer for any other receiver than the one the channel now asks for is dropped here.
    const IpConfig_t& pending = found->second.pending;
    const auto monitor = m_Monitors.find(channelId);
    if (pending.dstAddress.IsMulticast() || monitor == m_Monitors.end() ||
        !monitor->second.monitor.IsReportFor(
            GetTransmitDstAddress(pending.nicAddress, pending.nicMask, pending.nicGateway, pending.dstAddress),
            pending.nicName))
    {
        m_Log.debug("%s(): ipmxType %s, pathChannel %s answer for a former destination dropped",
                    "UpdateIpmxPathDstMacAddress", TypeLabel(type).c_str(), PathLabel(path).c_str());
        return;
    }
    if (!mac.IsValid())
    {
        m_Log.error("%s(): ipmxType %s, pathChannel %s Lost Unicast Receiver.", "UpdateIpmxPathDstMacAddress",
                    TypeLabel(type).c_str(), PathLabel(path).c_str());
        return;
    }
    m_Log.debug("%s(): ipmxType %s, pathChannel %s Got new Unicast Receiver IP address %s.",
                "UpdateIpmxPathDstMacAddress", TypeLabel(type).c_str(), PathLabel(path).c_str(),
                mac.ToString(false).c_str());
    found->second.pending.dstMac = mac;
    found->second.changed = true;
    m_Pending = true;
    UpdateTx(false);
}

IpmxOutput::ReceiveMonitor_t* IpmxOutput::UnicastMonitor(unsigned channelId, const char* function)
{
    auto stream = m_Configs.find(channelId);
    auto entry = m_Monitors.find(channelId);
    if (stream == m_Configs.end() || entry == m_Monitors.end() || !stream->second.applied.dstAddress.IsUnicast())
    {
        return nullptr;
    }
    m_Log.debug("%s ipmxType %s, pathChannel %s is unicast", function,
                TypeLabel(IpmxCommon::GetIpmxTypeByChannelId(channelId)).c_str(),
                PathLabel(IpmxCommon::GetPathChnByChannelId(channelId)).c_str());
    return &entry->second;
}

void IpmxOutput::StartReceiverMonitor(unsigned channelId)
{
    ReceiveMonitor_t* entry = UnicastMonitor(channelId, "StartReceiverMonitor");
    if (entry == nullptr)
    {
        return;
    }
    entry->config.foundPeriodMs = MONITOR_FOUND_PERIOD_MS;
    entry->config.searchPeriodMs = MONITOR_SEARCH_PERIOD_MS;
    entry->monitor.Configure(entry->config);
    entry->monitor.Start();
}

void IpmxOutput::StopReceiverMonitor(unsigned channelId)
{
    ReceiveMonitor_t* entry = UnicastMonitor(channelId, "StopReceiverMonitor");
    if (entry != nullptr)
    {
        entry->monitor.Stop();
    }
}
