#include "NmosSubsystemController.h"

#include <algorithm>
#include <iterator>

#include <log4cpp/Category.hh>

#include "CIpAddress.h"
#include "CMacAddress.h"
#include "CZelServer.h"
#include "IpFpgaHal.h"
#include "LogText.h"
#include "ProductConstants.h"
#include "StandInJournal.h"

namespace
{
// The HDCP-over-IP values the encoder publishes in its sender tags, secret whatever the data
// model declares.
constexpr NmosSubsystemController::TagsKey_e HDCP_SECRET_TAGS[] = {
    NmosSubsystemController::TAGS_KEY_VIDEO_HDCP_RIV,
    NmosSubsystemController::TAGS_KEY_VIDEO_HDCP_PRIVATE_KEY,
    NmosSubsystemController::TAGS_KEY_AUDIO_HDCP_RIV,
    NmosSubsystemController::TAGS_KEY_AUDIO_HDCP_PRIVATE_KEY,
};

constexpr NetworkConnector_e MDNS_CONNECTORS[] = {NETWORK_CONNECTOR_ETH0, NETWORK_CONNECTOR_ETH1,
                                                  NETWORK_CONNECTOR_ETH2};
}  // namespace

NmosSubsystemController::NmosSubsystemController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpFpgaHal& hal)
    : m_Log(log4cpp::Category::getInstance("kvz.nmos.controller")),
      m_Server(server),
      m_Schedule(schedule),
      m_IpFpgaHal(hal)
{
    m_NmosConfigurator.SubscribePrivateCtl(QW::MakeFunctor(this, &NmosSubsystemController::HandlePrivateCtl));
    m_NmosConfigurator.SubscribeIs11Constraints(
        QW::MakeFunctor(this, &NmosSubsystemController::HandleIs11ConstraintsUpdate));
    Nmos::GeneralConfig_t general;
    general.secretTags = SecretTags();
    m_NmosConfigurator.SetGeneralConfig(general);
    SubscribeLibraryReports(true);
    ZEL::CServerDataEngine& engine = m_Server.GetDataEngine();
    // The node's settings and the peers' lists; the node follows its settings as a change sink.
    engine.CreateGroup("Nmos", ZEL::COid(".0"), nullptr);
    engine.CreateList(PEER_DEVICE_LIST, ZEL::COid(".0"), nullptr);
    engine.CreateList(PEER_STREAM_LIST, ZEL::COid(".0"), nullptr);
    m_TagUpdateEnable = FromText(engine.GetVar(DB_AUTH_USER, "nmosTagUpdateEnable", ZEL::COid(".0")).Val().ToString(""),
                                 int32_t(ENABLE_ON)) == ENABLE_ON;
    engine.Subscribe("nmosTagUpdateEnable", this, ZEL::COid(".0"));
    engine.RegRowCreateHandler(SERIAL_COMMAND_LIST, ZEL::COid(".1"), this);
    engine.RegRowDestroyHandler(SERIAL_COMMAND_LIST, ZEL::COid(".1"), this);
    InitConfig();
}

NmosSubsystemController::~NmosSubsystemController()
{
    StopNmos();
    SubscribeLibraryReports(false);
    m_NmosConfigurator.UnsubscribePrivateCtl(QW::MakeFunctor(this, &NmosSubsystemController::HandlePrivateCtl));
    m_NmosConfigurator.UnsubscribeIs11Constraints(
        QW::MakeFunctor(this, &NmosSubsystemController::HandleIs11ConstraintsUpdate));
}

std::set<std::string> NmosSubsystemController::SecretTags() const
{
    const ZEL::CServerDataEngine& engine = m_Server.GetDataEngine();
    auto hasSecretVariable = [&engine](TagType_e kind, TagsKey_e key) {
        const auto keys = m_TagsRegisterMap.find(kind);
        if (keys == m_TagsRegisterMap.end())
        {
            return false;
        }
        const auto modes = keys->second.find(key);
        if (modes == keys->second.end())
        {
            return false;
        }
        return std::any_of(modes->second.begin(), modes->second.end(), [&engine](const auto& entry) {
            return !entry.second.empty() && engine.IsSecret(entry.second);
        });
    };
    std::set<std::string> tags;
    for (const auto& [kind, names] : m_TagsKeyMap)
    {
        for (const auto& [key, name] : names)
        {
            if (std::find(std::begin(HDCP_SECRET_TAGS), std::end(HDCP_SECRET_TAGS), key) != std::end(HDCP_SECRET_TAGS) ||
                hasSecretVariable(kind, key))
            {
                tags.insert(name);
            }
        }
    }
    return tags;
}

void NmosSubsystemController::InitConfig()
{
    const ZEL::CRet tables = m_Server.GetDataEngine().ReadTables(DB_AUTH_USER, ZEL::CParam("NetworkAdapter"),
                                                                 ZEL::COid(".0"));
    const ZEL::CParam& rows = tables.Val()["NetworkAdapter"];
    for (size_t i = 0; i < rows.Length(); ++i)
    {
        const ZEL::CParam& row = rows[rows.GetKey(i)];
        // The FPGA port is the adapter's index (0 "eth0").
        const uint32_t port = FromText(row["networkadapterIndex"].ToString(""), uint32_t(0));
        m_IpFpgaHal.SetMdnsLocalIp(port, QW::CIpAddress(row["networkadapterIpAddress"].ToString("0.0.0.0")));
        m_IpFpgaHal.SetMdnsLocalMac(port, QW::CMacAddress(row["networkadapterMacAddress"].ToString("")));
    }
    EnableMdnsNetworkFilter();
}

void NmosSubsystemController::AddDevice()
{
    m_NmosConfigurator.UpdateDevice(Nmos::UPDATE_ADD, m_Device, false);
    AddSender();
    AddReceiver();
    AddInput();
    AddOutput();
}

void NmosSubsystemController::RemoveDevice()
{
    RemoveSender();
    RemoveReceiver();
    m_NmosConfigurator.UpdateDevice(Nmos::UPDATE_REMOVE, m_Device, false);
}

void NmosSubsystemController::UpdateSenders(Nmos::Update_e update)
{
    for (const auto& [key, sender] : m_VideoSenders)
    {
        m_NmosConfigurator.UpdateVideoSender(update, sender, false, false);
    }
    for (const auto& [key, sender] : m_AudioSenders)
    {
        m_NmosConfigurator.UpdateAudioSender(update, sender, false, false);
    }
    for (const auto& [key, sender] : m_AncSenders)
    {
        m_NmosConfigurator.UpdateAncSender(update, sender, false);
    }
}

void NmosSubsystemController::UpdateReceivers(Nmos::Update_e update)
{
    for (const auto& [key, receiver] : m_VideoReceivers)
    {
        m_NmosConfigurator.UpdateVideoReceiver(update, receiver, false, false);
    }
    for (const auto& [key, receiver] : m_AudioReceivers)
    {
        m_NmosConfigurator.UpdateAudioReceiver(update, receiver, false, false);
    }
    for (const auto& [key, receiver] : m_AncReceivers)
    {
        m_NmosConfigurator.UpdateAncReceiver(update, receiver, false);
    }
}

void NmosSubsystemController::AddSender()
{
    UpdateSenders(Nmos::UPDATE_ADD);
}

void NmosSubsystemController::RemoveSender()
{
    UpdateSenders(Nmos::UPDATE_REMOVE);
}

void NmosSubsystemController::AddReceiver()
{
    UpdateReceivers(Nmos::UPDATE_ADD);
}

void NmosSubsystemController::RemoveReceiver()
{
    UpdateReceivers(Nmos::UPDATE_REMOVE);
}

void NmosSubsystemController::AddInput()
{
    for (const auto& [key, input] : m_Is11Inputs)
    {
        m_NmosConfigurator.UpdateIs11Input(Nmos::UPDATE_ADD, input);
    }
}

void NmosSubsystemController::AddOutput()
{
    for (const auto& [key, output] : m_Is11Outputs)
    {
        m_NmosConfigurator.UpdateIs11Output(Nmos::UPDATE_ADD, output);
    }
}

void NmosSubsystemController::UpdateResource(Nmos::Update_e update, NmosResourceType_e type, bool flag)
{
    QW::CMutex::Guard guard(m_ResourceMutex);
    if (type == NMOS_RESOURCE_TYPE_DEVICE)
    {
        m_NmosConfigurator.UpdateDevice(update, m_Device, flag);
    }
}

void NmosSubsystemController::EnableMdnsNetworkFilter()
{
    const QW::CIpAddress group{std::string(MDNS_MULTICAST_ADDRESS)};
    for (NetworkConnector_e connector : MDNS_CONNECTORS)
    {
        m_IpFpgaHal.SetRxDestinationIpAndPort(connector, ENABLE_ON, MDNS_RX_ENTRY, MDNS_RX_CHANNEL, 1, 0, group,
                                              MDNS_PORT, 1);
    }
}

void NmosSubsystemController::SubscribeRestartEncoderStreamGop(const QW::CFunctor<void()>& functor)
{
    StandInJournal::Subscribed(m_Log, "NmosSubsystemController", "RestartEncoderStreamGop");
    m_RestartEncoderStreamGopDelegate.Subscribe(functor);
}

void NmosSubsystemController::UnsubscribeRestartEncoderStreamGop(const QW::CFunctor<void()>& functor)
{
    StandInJournal::Unsubscribed(m_Log, "NmosSubsystemController", "RestartEncoderStreamGop");
    m_RestartEncoderStreamGopDelegate.Unsubscribe(functor);
}

void NmosSubsystemController::SubscribeApplyEdid(const QW::CFunctor<void(const std::string&)>& functor)
{
    StandInJournal::Subscribed(m_Log, "NmosSubsystemController", "ApplyEdid");
    m_ApplyEdidDelegate.Subscribe(functor);
}

void NmosSubsystemController::UnsubscribeApplyEdid(const QW::CFunctor<void(const std::string&)>& functor)
{
    StandInJournal::Unsubscribed(m_Log, "NmosSubsystemController", "ApplyEdid");
    m_ApplyEdidDelegate.Unsubscribe(functor);
}

void NmosSubsystemController::HandlePrivateCtl(const Nmos::NmosBroadcaster::PrivateCtlStatus_t& status)
{
    m_Log.info("HandlePrivateCtl message = %s", ZEL::LogText(status.message).c_str());
    if (status.message == PRIVATE_CTL_RESTART_GOP)
    {
        m_RestartEncoderStreamGopDelegate();
    }
}

bool NmosSubsystemController::IsBareFileName(const std::string& name)
{
    if (name.empty() || name == "." || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
    {
        return false;
    }
    for (char c : name)
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        {
            return false;
        }
    }
    return true;
}

void NmosSubsystemController::HandleIs11ConstraintsUpdate(
    const Nmos::NmosBroadcaster::Is11ConstraintsStatus_t& status)
{
    // The name comes from an IS-11 controller on the network: only a file inside the EDID stores
    // may be named, never a path that leads elsewhere.
    if (!IsBareFileName(status.edidFile))
    {
        m_Log.warn("HandleIs11ConstraintsUpdate: EDID name \"%s\" is not a bare file name; ignored",
                   ZEL::LogText(status.edidFile).c_str());
        return;
    }
    m_ApplyEdidDelegate(status.edidFile);
}
