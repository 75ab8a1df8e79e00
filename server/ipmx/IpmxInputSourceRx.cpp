// The apply step of IpmxInputSource and what it drives: FPGA receive entries, multicast memberships
// with their source filters, the IGMP version, gratuitous ARP, the ST 2022-7 cache and the look-ups
// of the receiving interfaces in the network settings.

#include "IpmxInputSource.h"

#include "FpgaMemAdapter.h"
#include "IpFpgaHal.h"
#include "IpmxNetworkAdapter.h"
#include "ProductConstants.h"
#include "St20227FpgaHal.h"

#include "CFile.h"
#include "CParam.h"
#include "CRet.h"
#include "CServerDataEngine.h"
#include "Str.h"

#include <log4cpp/Category.hh>

#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
// Receive entry nibbles 0 and 2, fixed for every stream.
constexpr uint32_t kRxNibble0 = 1;
constexpr uint32_t kRxNibble2 = 5;
// Destination-filter code of group index 0, whatever the stream's mode.
constexpr uint32_t kGroup0DestFilter = 5;

// ST 2022-7 cache entries of group index 0 (group index 1 bypasses the cache).
constexpr uint32_t kVideoCacheDataL = 0x70000000;
constexpr uint32_t kVideoCacheDepth = 0x7FFF;
constexpr uint32_t kAudioCacheDataL = 0x5F000000;
constexpr uint32_t kAudioCacheDepth = 0x3FF;

// Frame-buffer reader switch registers.
constexpr uint32_t kFrmBufRdEnable = 0x97154;
constexpr uint32_t kFrmBufRdBusy = 0x971D8;
constexpr uint32_t kFrmBufRdSwitch = 0x97158;
constexpr uint32_t kFrmBufRdSwitchDelay = 20;
}  // namespace

uint32_t IpmxInputSource::DerivedState(IpmxCommon::IpmxType_e type) const
{
    if (m_OutputState == ENABLE_OFF)
    {
        return ENABLE_OFF;
    }
    uint32_t selection;
    if (type == IpmxCommon::IPMX_TYPE_VIDEO)
    {
        selection = m_IpGroup;
    }
    else if (type == IpmxCommon::IPMX_TYPE_AUDIO)
    {
        selection = m_AudioIpGroup;
    }
    else
    {
        return ENABLE_ON;
    }
    if (selection == 1)
    {
        return m_Index == 0 ? ENABLE_ON : ENABLE_OFF;
    }
    if (selection == 2)
    {
        return m_Index == 1 ? ENABLE_ON : ENABLE_OFF;
    }
    return ENABLE_OFF;
}

bool IpmxInputSource::DiffersBesidesState(const IpConfig_t& pending, const IpConfig_t& applied)
{
    return pending.streamMode != applied.streamMode || pending.ipDestFilterMode != applied.ipDestFilterMode ||
           pending.ipAddress != applied.ipAddress || pending.port != applied.port ||
           pending.vlanId != applied.vlanId || pending.nicName != applied.nicName ||
           pending.nicIpAddress != applied.nicIpAddress || pending.nicMacAddress != applied.nicMacAddress ||
           pending.igmpFilterMode != applied.igmpFilterMode ||
           pending.igmpSourceFilterMode != applied.igmpSourceFilterMode ||
           pending.sourceIpAddress != applied.sourceIpAddress ||
           pending.igmpFilterList != applied.igmpFilterList;
}

void IpmxInputSource::UpdateRx(bool force)
{
    m_Log.debug("%s()", "UpdateRx");
    QW::CMutex::Guard guard(m_ConfigMutex);
    if (!force && !m_ConfigChanged)
    {
        return;
    }
    m_ConfigChanged = false;
    m_StatusEvent.Cancel();

    bool enabledOne = false;  // this pass programmed some stream enabled
    for (auto& [id, stream] : m_StreamConfig)
    {
        if (!stream.changed)
        {
            continue;
        }
        const IpmxCommon::IpmxType_e type = IpmxCommon::GetIpmxTypeByChannelId(id);
        const IpmxCommon::PathChannel_e path = IpmxCommon::GetPathChnByChannelId(id);
        IpConfig_t& pending = stream.pending;
        IpConfig_t& applied = stream.applied;

        pending.state = DerivedState(type);
        const bool connectorChanged = pending.connector != applied.connector;
        bool different = connectorChanged || pending.state != applied.state;
        if (pending.sendIgmpReport != applied.sendIgmpReport)
        {
            pending.sendIgmpReport = false;  // a report request acts once
            different = true;
        }
        different = different || DiffersBesidesState(pending, applied);

        if (path == IpmxCommon::PATH_CHANNEL_2)
        {
            m_Log.warn("%s(): pathChannel %s is unsupported", "IsConfigSupported",
                       IpmxCommon::GetPathChannelLabel(path).c_str());
        }
        else if (force || different)
        {
            TriggerSwitching(type);
            if (applied.state == ENABLE_ON && applied.joined)
            {
                SendIgmpLeave(applied);
            }
            if (connectorChanged)
            {
                StopIpRxChannel(type, path, applied);
            }
            // What the socket holds for the pending configuration now: only a membership a failed
            // leave kept, and only when it is the very same one.
            pending.joined = applied.joined && applied.ipAddress == pending.ipAddress &&
                             applied.nicName == pending.nicName;
            SetIpRxChannel(type, path, pending);
            if (pending.state == ENABLE_ON)
            {
                if (pending.ipAddress.IsMulticast() && pending.streamMode == IP_STREAM_MODE_MULTICAST)
                {
                    SendIgmpJoin(pending);
                }
                enabledOne = true;
            }
        }
        applied = pending;
        stream.changed = false;
    }

    // One repeating announcement job while some programmed stream is enabled, none otherwise.
    if (!AnyStreamEnabled())
    {
        m_ArpEvent.Cancel();
    }
    else if (enabledOne || !m_ArpEvent.IsPending())
    {
        SubscribeAll();
    }

    m_StatusEvent =
        m_Schedule.AddEvent(QW::MakeFunctor(this, &IpmxInputSource::UpdateStatus), STATUS_PERIOD_MS, true);
}

bool IpmxInputSource::AnyStreamEnabled() const
{
    for (const auto& [id, stream] : m_StreamConfig)
    {
        if (IpmxCommon::GetPathChnByChannelId(id) == IpmxCommon::PATH_CHANNEL_1 &&
            stream.applied.state == ENABLE_ON)
        {
            return true;
        }
    }
    return false;
}

void IpmxInputSource::SendIgmpJoinReport(IpConfig_t& config)
{
    if (config.state != ENABLE_ON)
    {
        return;
    }
    QW::CMutex::Guard guard(m_ConfigMutex);
    if (config.ipAddress.IsMulticast() && config.streamMode == IP_STREAM_MODE_MULTICAST)
    {
        SendIgmpJoin(config);
    }
    SubscribeAll();
}

void IpmxInputSource::SendIgmpLeaveReport(IpConfig_t& config)
{
    if (config.state != ENABLE_ON)
    {
        return;
    }
    QW::CMutex::Guard guard(m_ConfigMutex);
    if (config.joined)
    {
        SendIgmpLeave(config);
    }
    // As after an apply step: the streams that stay enabled keep being announced.
    if (!AnyStreamEnabled())
    {
        m_ArpEvent.Cancel();
    }
}

bool IpmxInputSource::CreateSocket()
{
    QW::CMutex::Guard guard(m_ConfigMutex);
    if (!m_Membership->Open())
    {
        m_Log.error("Socket creation failed!");
        return false;
    }
    return true;
}

void IpmxInputSource::DestroySocket()
{
    QW::CMutex::Guard guard(m_ConfigMutex);
    m_Membership->Close();
    for (auto& [id, stream] : m_StreamConfig)
    {
        stream.applied.joined = false;
        stream.pending.joined = false;
    }
}

void IpmxInputSource::SetIpRxChannel(IpmxCommon::IpmxType_e type, IpmxCommon::PathChannel_e path,
                                     const IpConfig_t& config)
{
    if (!CheckRxPath("SetIpRxChannel", "Set Ip: ", type, path, config))
    {
        return;
    }
    if (type == IpmxCommon::IPMX_TYPE_VIDEO)
    {
        m_StreamChanged();
    }
    WriteRxChannel(type, config, Enable_e(config.state));
}

void IpmxInputSource::StopIpRxChannel(IpmxCommon::IpmxType_e type, IpmxCommon::PathChannel_e path,
                                      const IpConfig_t& config)
{
    if (CheckRxPath("StopIpRxChannel", "Stop Ip: ", type, path, config))
    {
        WriteRxChannel(type, config, ENABLE_OFF);
    }
}

uint32_t IpmxInputSource::RxDestFilter(const IpConfig_t& config) const
{
    return m_Index == 0 ? kGroup0DestFilter
                        : GetTranslateIpDestFilterMode(IpDestFilterMode_e(config.ipDestFilterMode));
}

bool IpmxInputSource::CheckRxPath(const char* caller, const char* verb, IpmxCommon::IpmxType_e type,
                                  IpmxCommon::PathChannel_e path, const IpConfig_t& config) const
{
    const std::string typeLabel = IpmxCommon::GetIpmxTypeLabel(type);
    m_Log.debug("%sInst %s, fpgaChannel %u, %s:%u, ipmxType %s, pathChannel %s, ipDest %u", verb,
                m_InstOid.OidStr().c_str(), IpmxCommon::GetFpgaRtpChannel(static_cast<uint8_t>(m_Index), type),
                config.ipAddress.GetIp().c_str(), unsigned(config.port), typeLabel.c_str(),
                IpmxCommon::GetPathChannelLabel(path).c_str(), RxDestFilter(config));
    if (path == IpmxCommon::PATH_CHANNEL_2)
    {
        m_Log.debug("%s(): ipmxType %s, pathChannel %s is unsupported", caller, typeLabel.c_str(), "Path2");
        return false;
    }
    if (path != IpmxCommon::PATH_CHANNEL_1)
    {
        m_Log.debug("%s(): ipmxType %s, pathChannel %s is invalid", caller, typeLabel.c_str(), "Unknown");
        return false;
    }
    return true;
}

void IpmxInputSource::WriteRxChannel(IpmxCommon::IpmxType_e type, const IpConfig_t& config, Enable_e enable)
{
    const unsigned channel = IpmxCommon::GetFpgaRtpChannel(static_cast<uint8_t>(m_Index), type);
    const QW::CIpAddress& filter =
        config.streamMode == IP_STREAM_MODE_UNICAST ? config.nicIpAddress : config.ipAddress;
    m_IpFpgaHal.SetRxDestinationIpAndPort(NetworkConnector_e(config.connector), enable, channel, channel,
                                          kRxNibble2, RxDestFilter(config), filter, config.port, kRxNibble0);
}

void IpmxInputSource::SendIgmpJoin(IpConfig_t& config)
{
    if (!config.ipAddress.IsMulticast())
    {
        return;
    }
    // A membership the socket kept when a leave failed is the very one asked for.
    if (SendIgmpRequest(MCAST_JOIN_GROUP, config) != 0 && errno != EADDRINUSE)
    {
        m_Log.error("Failed to join group: %s", std::strerror(errno));
        return;
    }
    config.joined = true;
    SetIgmpFilterList(config);
}

void IpmxInputSource::SendIgmpLeave(IpConfig_t& config)
{
    if (!config.ipAddress.IsMulticast())
    {
        return;
    }
    const std::string group = config.ipAddress.GetIp();
    if (m_IgmpVersion == IGMP_VERSION_3)
    {
        if (SetSourceFilter(config.ipAddress, config.nicName, MCAST_INCLUDE, {}) < 0)
        {
            m_Log.error("Failed to leave group (IGMP V3): %s", std::strerror(errno));
            return;
        }
        config.joined = false;
        m_Log.debug("Successfully left group (IGMP V3): %s", group.c_str());
        return;
    }
    if (SendIgmpRequest(MCAST_LEAVE_GROUP, config) != 0)
    {
        m_Log.error("Failed to leave group (IGMP V2): %s", std::strerror(errno));
        return;
    }
    config.joined = false;
    m_Log.debug("Successfully left group (IGMP V2): %s", group.c_str());
}

int IpmxInputSource::SendIgmpRequest(int request, IpConfig_t& config)
{
    m_Log.debug("%s(): eth:%s request:%u ip:%s", "SendIgmpRequest", config.nicName.c_str(), unsigned(request),
                config.ipAddress.GetIp().c_str());
    return m_Membership->Request(request, config.nicName, config.ipAddress);
}

void IpmxInputSource::SetIgmpFilterList(IpConfig_t& config)
{
    const int mode = config.igmpFilterList.empty() ? MCAST_EXCLUDE : MCAST_INCLUDE;
    m_Log.debug(
        "%s(): mode %d, filterCount %d, igmpFilterMode %d, igmpSourceFilterMode %d, destIpAddress %s, "
        "nicName %s",
        "SetIgmpFilterList", mode, int(config.igmpFilterList.size()), int(config.igmpFilterMode),
        int(config.igmpSourceFilterMode), config.ipAddress.GetIp().c_str(), config.nicName.c_str());
    if (SetSourceFilter(config.ipAddress, config.nicName, mode, config.igmpFilterList) < 0)
    {
        m_Log.error("SetSourceFilter failed: %s", std::strerror(errno));
    }
}

int IpmxInputSource::SetSourceFilter(const QW::CIpAddress& group, const std::string& nicName, int mode,
                                     const std::map<std::string, QW::CIpAddress>& sources)
{
    std::vector<QW::CIpAddress> list;
    list.reserve(sources.size());
    for (const auto& [row, source] : sources)
    {
        list.push_back(source);  // in the order of the rows' instance texts
    }
    const int result = m_Membership->SetSourceFilter(nicName, group, mode, list);
    if (result < 0)
    {
        const int error = errno;
        m_Log.error("%s(): setsourcefilter failed: %s", "SetSourceFilter", std::strerror(error));
        errno = error;  // the callers report the same reason
    }
    return result;
}

void IpmxInputSource::SetIgmpVersion(IgmpVersion_e version) const
{
    const std::string value = QW::Str::ToStr(static_cast<uint32_t>(version));
    // The log keeps the command's text; the value itself goes straight into the setting, no shell.
    const std::string command = "echo " + value + " > " + IGMP_VERSION_FILE;
    m_Log.debug("%s()%d: command:%s", "SetIgmpVersion", __LINE__, command.c_str());
    const std::string text = value + "\n";
    QW::CFile file(IGMP_VERSION_FILE, 2, 0, false);
    if (!file.IsValid() || file.Write(text.data(), text.size()) != int64_t(text.size()))
    {
        m_Log.error("%s()%d: Failed to run command:%s.", "SetIgmpVersion", __LINE__, command.c_str());
    }
}

void IpmxInputSource::SubscribeAll()
{
    QW::CMutex::Guard guard(m_ConfigMutex);
    m_ArpEvent.Cancel();
    m_ArpEvent =
        m_Schedule.AddEvent(QW::MakeFunctor(this, &IpmxInputSource::SendGratuitousArp), ARP_PERIOD_MS, true);
}

void IpmxInputSource::UnsubscribeAll()
{
    QW::CMutex::Guard guard(m_ConfigMutex);
    m_ArpEvent.Cancel();
}

void IpmxInputSource::SendGratuitousArp()
{
    struct Announcement_t
    {
        QW::CIpAddress ip;
        std::string nicName;
        QW::CMacAddress mac;
    };
    std::vector<Announcement_t> announcements;
    {
        QW::CMutex::Guard guard(m_ConfigMutex);
        for (const auto& [id, stream] : m_StreamConfig)
        {
            const IpConfig_t& applied = stream.applied;
            if (applied.state == ENABLE_ON && !applied.nicIpAddress.IsZero() && !applied.nicName.empty() &&
                applied.nicMacAddress.IsValid())
            {
                announcements.push_back({applied.nicIpAddress, applied.nicName, applied.nicMacAddress});
            }
        }
    }
    for (const Announcement_t& announcement : announcements)
    {
        m_Membership->SendGratuitousArp(announcement.ip, announcement.nicName, announcement.mac);
    }
}

void IpmxInputSource::UpdateSt20227Config()
{
    const uint8_t index = static_cast<uint8_t>(m_Index);
    const unsigned video = IpmxCommon::GetFpgaRtpChannel(index, IpmxCommon::IPMX_TYPE_VIDEO);
    const unsigned audio = IpmxCommon::GetFpgaRtpChannel(index, IpmxCommon::IPMX_TYPE_AUDIO);
    const bool bypass = m_Index != 0;
    m_St20227FpgaHal.SetAvDataCache(video, true, bypass, bypass ? 0 : kVideoCacheDataL,
                                    bypass ? 0 : kVideoCacheDepth, 1);
    m_St20227FpgaHal.SetAvDataCache(audio, true, bypass, bypass ? 0 : kAudioCacheDataL,
                                    bypass ? 0 : kAudioCacheDepth, 0);
}

void IpmxInputSource::TriggerSwitching(IpmxCommon::IpmxType_e type)
{
    if (type != IpmxCommon::IPMX_TYPE_VIDEO)
    {
        return;
    }
    FpgaMemAdapter* mem = FpgaMemAdapter::Instance();
    mem->WriteBitField(VIDEO_SWITCH_REGISTER, VIDEO_SWITCH_BIT, true);
    mem->WriteBitField(VIDEO_SWITCH_REGISTER, VIDEO_SWITCH_BIT, false);
}

void IpmxInputSource::TriggerFrmBufRdSwitching(IpmxCommon::IpmxType_e type)
{
    if (type != IpmxCommon::IPMX_TYPE_VIDEO)
    {
        return;
    }
    FpgaMemAdapter* mem = FpgaMemAdapter::Instance();
    if (mem->Read(kFrmBufRdEnable) == 1 && (mem->Read(kFrmBufRdBusy) & 1) == 0)
    {
        mem->Write(kFrmBufRdSwitch, kFrmBufRdSwitchDelay);
        mem->WriteBitField(kFrmBufRdSwitch, 31, true);
        mem->WriteBitField(kFrmBufRdSwitch, 31, false);
    }
}

bool IpmxInputSource::IsConfigSupported(IpmxCommon::PathChannel_e path) const
{
    if (path == IpmxCommon::PATH_CHANNEL_2)
    {
        m_Log.warn("%s(): pathChannel %s is unsupported", "IsConfigSupported",
                   IpmxCommon::GetPathChannelLabel(path).c_str());
        return false;
    }
    return true;
}

uint32_t IpmxInputSource::GetTranslateIpDestFilterMode(IpDestFilterMode_e mode) const
{
    switch (mode)
    {
        case IP_DEST_FILTER_MODE_1:
            return 0;
        case IP_DEST_FILTER_MODE_2:
            return 1;
        case IP_DEST_FILTER_MODE_3:
            return 4;
        case IP_DEST_FILTER_MODE_4:
            return 5;
        case IP_DEST_FILTER_MODE_5:
            return 8;
        default:
            return 5;
    }
}

bool IpmxInputSource::GetNetworkInterfaceInfo(NetworkConnector_e connector, uint32_t vlanId,
                                              std::string& name, QW::CIpAddress& address,
                                              QW::CMacAddress& mac) const
{
    IpmxNetworkAdapter::Info_t info = IpmxNetworkAdapter::GetInfo(m_Engine, connector, vlanId);
    name = std::move(info.name);
    address = info.address;
    mac = info.mac;
    return true;
}

void IpmxInputSource::GetNetworkInterface(const std::string& inst, std::string& name, QW::CIpAddress& address,
                                          QW::CIpAddress& mask, QW::CIpAddress& gateway,
                                          ZEL::CNetworkInterface::LinkStatus_e& link, QW::CMacAddress& mac)
{
    const ZEL::COid interface(inst);
    const uint32_t type = m_Engine.GetVar(DB_AUTH_USER, "networkinterfaceType", interface).Val().ToUInt32(0);
    const ZEL::COid ref(m_Engine.GetVar(DB_AUTH_USER, "networkinterfaceRefInst", interface).Val().ToString());
    auto text = [&](const char* label) { return m_Engine.GetVar(DB_AUTH_USER, label, ref).Val().ToString(); };
    if (type == 1 || type == 2)
    {
        const bool adapter = type == 1;
        name = text(adapter ? "networkadapterName" : "networkadaptervlanName");
        address = QW::CIpAddress(text(adapter ? "networkadapterIpAddress" : "networkadaptervlanIpAddress"));
        mask = QW::CIpAddress(text(adapter ? "networkadapterSubnetMask" : "networkadaptervlanSubnetMask"));
        gateway = QW::CIpAddress(text(adapter ? "networkadapterGateway" : "networkadaptervlanGateway"));
        link = ZEL::CNetworkInterface::GetInterfaceLinkStatus(name);
        mac = ZEL::CNetworkInterface::GetInterfaceMacAddress(name);
    }
    m_Log.debug("%s::%s, ifname %s, source ip %s, ip mask %s, gw %s, link status %d, mac address %s.",
                "IpmxInputSource", "GetNetworkInterface", name.c_str(), address.GetIp().c_str(),
                mask.GetIp().c_str(), gateway.GetIp().c_str(), int(link), mac.ToString(false).c_str());
}

void IpmxInputSource::HandleNetworkInterfaceChange(const ZEL::COid& inst, const std::string& value)
{
    (void)value;
    std::string name;
    QW::CIpAddress address;
    QW::CIpAddress mask;
    QW::CIpAddress gateway;
    ZEL::CNetworkInterface::LinkStatus_e link = ZEL::CNetworkInterface::LINK_STATUS_DOWN;
    QW::CMacAddress mac;
    GetNetworkInterface(inst.OidStr(), name, address, mask, gateway, link, mac);
    if (name.empty())
    {
        return;  // not an interface this object can receive on
    }
    QW::CMutex::Guard guard(m_ConfigMutex);
    for (auto& [id, stream] : m_StreamConfig)
    {
        if (stream.pending.nicName == name)
        {
            stream.pending.nicIpAddress = address;
            stream.changed = true;
        }
    }
}
