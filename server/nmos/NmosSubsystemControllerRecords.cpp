// The records the node registers, built from the data model, and the tags that follow the
// variables they mirror.

#include "NmosSubsystemController.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include <log4cpp/Category.hh>

#include "COpS.h"
#include "CRowS.h"
#include "CZelServer.h"
#include "CommonInterface.h"
#include "ProductConstants.h"

namespace
{
using N = NmosSubsystemController;
const ZEL::COid UNIT_OID(".0");

// The node's own name space of name-based ids, so a unit keeps its ids across restarts.
constexpr unsigned char UUID_NAMESPACE[16] = {0x6b, 0x2d, 0x41, 0x0e, 0x93, 0x5c, 0x4f, 0x7a,
                                              0xb1, 0x08, 0x2e, 0x54, 0xc7, 0x9d, 0x13, 0xf6};

constexpr const char* HDCP_RESTART_LABELS[] = {"hdcpipsenderVideoRiv", "hdcpipsenderVideoPrivateKey",
                                               "ipmxoutputStreamMode"};

bool IsBitrateKey(N::TagsKey_e key)
{
    return key == N::TAGS_KEY_NETWORK_INTERFACE_RX_BITRATE || key == N::TAGS_KEY_NETWORK_INTERFACE_TX_BITRATE;
}

bool IsAdapterKey(N::TagsKey_e key)
{
    return key >= N::TAGS_KEY_NETWORK_INTERFACE_NAME && key <= N::TAGS_KEY_NETWORK_INTERFACE_TX_BITRATE;
}

bool IsSerialCommandKey(N::TagsKey_e key)
{
    return key >= N::TAGS_KEY_RS232_CUSTOMER_CMD_NAME && key <= N::TAGS_KEY_RS232_CUSTOMER_HEX_MODE;
}

// The numbers of an instance text (".1.1.2.1" gives 1, 1, 2, 1); nothing for another text.
std::vector<uint32_t> InstNumbers(const std::string& inst)
{
    std::vector<uint32_t> numbers;
    size_t at = 0;
    while (at < inst.size() && inst[at] == '.')
    {
        size_t end = at + 1;
        uint32_t number = 0;
        while (end < inst.size() && inst[end] >= '0' && inst[end] <= '9' && end - at <= 9)
        {
            number = number * 10 + uint32_t(inst[end] - '0');
            ++end;
        }
        if (end == at + 1)
        {
            return {};
        }
        numbers.push_back(number);
        at = end;
    }
    return at == inst.size() ? numbers : std::vector<uint32_t>{};
}

const std::string& TagName(N::TagType_e kind, N::TagsKey_e key)
{
    return N::m_TagsKeyMap.at(kind).at(key);
}

// The rows of a list, instance -> columns, in engine order.
ZEL::CParam Rows(const ZEL::CDataEngine& engine, const std::string& list)
{
    const ZEL::CRet read = engine.ReadTables(DB_AUTH_USER, ZEL::CParam(list), UNIT_OID);
    return read.Val()[list];
}
}  // namespace

std::string NmosSubsystemController::ReadVar(const std::string& label, const std::string& inst) const
{
    return m_Server.GetDataEngine().GetVar(DB_AUTH_USER, label, ZEL::COid(inst)).Val().ToString("");
}

std::string NmosSubsystemController::ReadUnitVar(const std::string& label) const
{
    // A unit-wide group lives at ".0", a group with one numbered instance at ".1".
    const ZEL::CDataEngine& engine = m_Server.GetDataEngine();
    const ZEL::CRet unit = engine.GetVar(DB_AUTH_USER, label, UNIT_OID);
    return unit.Success() ? unit.Val().ToString("") : ReadVar(label, ".1");
}

std::string NmosSubsystemController::NodeUuid(const std::string& name) const
{
    // A name-based (version 5) id of the unit's first MAC and the resource's name.
    const std::string text =
        CommonInterface::GetMacAddress(m_Server.GetDataEngine(), NETWORK_CONNECTOR_ETH0) + "/" + name;
    std::string input(reinterpret_cast<const char*>(UUID_NAMESPACE), sizeof(UUID_NAMESPACE));
    input += text;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr);
    digest[6] = static_cast<unsigned char>((digest[6] & 0x0f) | 0x50);
    digest[8] = static_cast<unsigned char>((digest[8] & 0x3f) | 0x80);
    char uuid[37];
    std::snprintf(uuid, sizeof(uuid), "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  digest[0], digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7],
                  digest[8], digest[9], digest[10], digest[11], digest[12], digest[13], digest[14],
                  digest[15]);
    return uuid;
}

void NmosSubsystemController::FillSerialCommandTags()
{
    const ZEL::CParam rows = Rows(m_Server.GetDataEngine(), SERIAL_COMMAND_LIST);
    Nmos::Tags_t& tags = m_Device.tags;
    const auto& modes = m_TagsRegisterMap.at(TAG_TYPE_DEVICE);
    for (TagsKey_e key : {TAGS_KEY_RS232_CUSTOMER_CMD_NAME, TAGS_KEY_RS232_CUSTOMER_RAW_CMD,
                          TAGS_KEY_RS232_CUSTOMER_HEX_MODE})
    {
        const auto label = modes.at(key).find(m_UnitMode);
        std::list<std::string>& values = tags[TagName(TAG_TYPE_DEVICE, key)];
        values.clear();
        for (size_t i = 0; i < rows.Length(); ++i)
        {
            values.push_back(label == modes.at(key).end() ? ""
                                                          : rows[rows.GetKey(i)][label->second].ToString(""));
        }
    }
    std::list<std::string>& insts = tags[TagName(TAG_TYPE_DEVICE, TAGS_KEY_RS232_CUSTOMER_INST)];
    insts.clear();
    for (size_t i = 0; i < rows.Length(); ++i)
    {
        insts.push_back(rows.GetKey(i));
    }
    tags[TagName(TAG_TYPE_DEVICE, TAGS_KEY_RS232_CUSTOMER_CMD_COUNT)] = {std::to_string(rows.Length())};
}

void NmosSubsystemController::ExecuteRowCreate(ZEL::CRowS& rows, ZEL::CTxnS& txn,
                                               ZEL::CServerDataEngine& engine)
{
    (void)txn;
    (void)engine;
    {
        QW::CMutex::Guard guard(m_ResourceMutex);
        // The new row is not yet among the list's rows: it joins them at the end.
        const auto& modes = m_TagsRegisterMap.at(TAG_TYPE_DEVICE);
        for (TagsKey_e key : {TAGS_KEY_RS232_CUSTOMER_CMD_NAME, TAGS_KEY_RS232_CUSTOMER_RAW_CMD,
                              TAGS_KEY_RS232_CUSTOMER_HEX_MODE})
        {
            const auto label = modes.at(key).find(m_UnitMode);
            const std::string value =
                label == modes.at(key).end() ? "" : rows.GetRowData()[label->second].ToString("");
            m_Device.tags[TagName(TAG_TYPE_DEVICE, key)].push_back(value);
        }
        std::list<std::string>& insts = m_Device.tags[TagName(TAG_TYPE_DEVICE, TAGS_KEY_RS232_CUSTOMER_INST)];
        insts.push_back(rows.RowInst().OidStr());
        m_Device.tags[TagName(TAG_TYPE_DEVICE, TAGS_KEY_RS232_CUSTOMER_CMD_COUNT)] = {
            std::to_string(insts.size())};
    }
    InsertUpdateResourceEvent(Nmos::UPDATE_MODIFY, NMOS_RESOURCE_TYPE_DEVICE, true);
}

void NmosSubsystemController::ExecuteRowDestroy(ZEL::COpS& ops, ZEL::CTxnS& txn,
                                                ZEL::CServerDataEngine& engine)
{
    (void)txn;
    (void)engine;
    {
        QW::CMutex::Guard guard(m_ResourceMutex);
        std::list<std::string>& insts = m_Device.tags[TagName(TAG_TYPE_DEVICE, TAGS_KEY_RS232_CUSTOMER_INST)];
        const auto at = std::find(insts.begin(), insts.end(), ops.Inst().OidStr());
        if (at != insts.end())
        {
            const auto position = std::distance(insts.begin(), at);
            for (TagsKey_e key : {TAGS_KEY_RS232_CUSTOMER_CMD_NAME, TAGS_KEY_RS232_CUSTOMER_RAW_CMD,
                                  TAGS_KEY_RS232_CUSTOMER_HEX_MODE})
            {
                std::list<std::string>& values = m_Device.tags[TagName(TAG_TYPE_DEVICE, key)];
                if (position < std::distance(values.begin(), values.end()))
                {
                    values.erase(std::next(values.begin(), position));
                }
            }
            insts.erase(at);
        }
        m_Device.tags[TagName(TAG_TYPE_DEVICE, TAGS_KEY_RS232_CUSTOMER_CMD_COUNT)] = {
            std::to_string(insts.size())};
    }
    InsertUpdateResourceEvent(Nmos::UPDATE_MODIFY, NMOS_RESOURCE_TYPE_DEVICE, true);
}

void NmosSubsystemController::FillUsbDeviceTags()
{
    const ZEL::CParam rows = Rows(m_Server.GetDataEngine(), "UsbDevice");
    std::list<std::string> products;
    for (size_t i = 0; i < rows.Length(); ++i)
    {
        products.push_back(rows[rows.GetKey(i)]["usbdeviceProduct"].ToString(""));
    }
    m_Device.tags[TagName(TAG_TYPE_DEVICE, TAGS_KEY_DEVICE_USBDEVICE_PRODUCT_COUNT)] = {
        std::to_string(rows.Length())};
    m_Device.tags[TagName(TAG_TYPE_DEVICE, TAGS_KEY_DEVICE_USBDEVICE_PRODUCT)] =
        products.empty() ? std::list<std::string>{""} : products;
}

void NmosSubsystemController::DeviceConfig()
{
    QW::CMutex::Guard guard(m_ResourceMutex);
    const ZEL::CDataEngine& engine = m_Server.GetDataEngine();
    m_Device.tags.clear();
    m_Device.id = NodeUuid("device");
    m_Device.model = ReadUnitVar("unitModel");

    // The adapters in the order of their index; their link rows share their instance.
    const ZEL::CParam adapters = Rows(engine, "NetworkAdapter");
    std::vector<std::pair<uint32_t, std::string>> order;
    for (size_t i = 0; i < adapters.Length(); ++i)
    {
        const std::string inst = adapters.GetKey(i);
        order.emplace_back(FromText(adapters[inst]["networkadapterIndex"].ToString(""), uint32_t(0)), inst);
    }
    std::stable_sort(order.begin(), order.end());
    m_AdapterInsts.clear();
    for (const auto& entry : order)
    {
        m_AdapterInsts.push_back(entry.second);
    }
    m_BitrateChanges.clear();

    for (const auto& [key, modes] : m_TagsRegisterMap.at(TAG_TYPE_DEVICE))
    {
        const auto mode = modes.find(m_UnitMode);
        if (mode == modes.end() || mode->second.empty())
        {
            continue;
        }
        const std::string& label = mode->second;
        std::list<std::string>& values = m_Device.tags[TagName(TAG_TYPE_DEVICE, key)];
        if (IsAdapterKey(key))
        {
            for (const std::string& inst : m_AdapterInsts)
            {
                values.push_back(ReadVar(label, inst));
            }
        }
        else if (!IsSerialCommandKey(key))
        {
            values.push_back(ReadUnitVar(label));
        }
    }
    FillSerialCommandTags();
    FillUsbDeviceTags();

    auto set = [this](TagsKey_e key, std::list<std::string> values)
    { m_Device.tags[TagName(TAG_TYPE_DEVICE, key)] = std::move(values); };
    set(TAGS_KEY_DEVICE_TYPE, {m_UnitMode == UNIT_MODE_DECODER ? "RX" : "TX"});
    set(TAGS_KEY_DEVICE_VERSION, {ReadUnitVar("updateCurrentVersion")});
    set(TAGS_KEY_DEVICE_NETWORK_COUNT, {std::to_string(m_AdapterInsts.size())});
    set(TAGS_KEY_DEVICE_SUPPORT_KVM, {"1"});
    set(TAGS_KEY_DEVICE_SUPPORT_RS232, {"1"});
    set(TAGS_KEY_NETWORK_INTERFACE_INST, {m_AdapterInsts.begin(), m_AdapterInsts.end()});
    set(TAGS_KEY_DEVICE_TRAFFIC_FLOW_MODE, {"1"});
    set(TAGS_KEY_HDMI_EDID_MODE, {"1"});
    set(TAGS_KEY_RS232_STATE, {"1"});
    // The address of the adapter that carries the node.
    const std::string nicName =
        CommonInterface::GetTranslateNetworkName(FromText(ReadUnitVar("nmosNic"), NETWORK_CONNECTOR_ETH0));
    std::string nmosAddress;
    for (const std::string& inst : m_AdapterInsts)
    {
        if (adapters[inst]["networkadapterName"].ToString("") == nicName)
        {
            nmosAddress = ReadVar("networkadapterIpAddress", inst);
        }
    }
    set(TAGS_KEY_DEVICE_NMOS_IP_ADDRESS, {nmosAddress});
}

template <class Record_t>
void NmosSubsystemController::BuildStreamRecords(std::map<std::string, Record_t>& records,
                                                 const std::string& list, TagType_e mediaKind,
                                                 uint32_t mediaType, UnitMode_e labels)
{
    static const char* const STREAM_TYPES[] = {"", "video", "audio", "anc"};
    static const uint8_t PAYLOAD_TYPES[] = {0, 112, 97, 98};
    const ZEL::CParam rows = Rows(m_Server.GetDataEngine(), list);
    const bool sender = labels == UNIT_MODE_ENCODER;
    const std::string addressLabel = sender ? "ipmxoutputDestinationIpAddress" : "ipmxinputIpAddress";
    const std::string portLabel = sender ? "ipmxoutputDestinationPort" : "ipmxinputPort";
    records.clear();
    for (size_t i = 0; i < rows.Length(); ++i)
    {
        const std::string inst = rows.GetKey(i);
        const std::vector<uint32_t> numbers = InstNumbers(inst);
        // One record per AV group and media type, from its path-1 row; path 2 gives the second leg.
        if (numbers.size() != 4 || numbers[1] != 1 || numbers[2] != mediaType || numbers[0] < 1 ||
            numbers[0] > 2)
        {
            continue;
        }
        const std::string group = "." + std::to_string(numbers[0]);
        Record_t record;
        record.id = NodeUuid((sender ? "sender" : "receiver") + inst);
        auto fill = [&](TagType_e kind, const std::string& at)
        {
            const auto keys = m_TagsRegisterMap.find(kind);
            for (const auto& [key, modes] : keys->second)
            {
                const auto mode = modes.find(labels);
                if (mode == modes.end() || mode->second.empty())
                {
                    continue;
                }
                const std::string& label = mode->second;
                const bool hdcpValue =
                    label.rfind("hdcpipsender", 0) == 0 &&
                    (label.find("Riv") != std::string::npos || label.find("PrivateKey") != std::string::npos);
                record.tags[TagName(kind, key)] = {hdcpValue ? ReadVar(label, ".1") : ReadVar(label, at)};
            }
        };
        fill(TAG_TYPE_STREAM, inst);
        if (mediaKind != TAG_TYPE_STREAM)
        {
            fill(mediaKind, group);
        }
        record.tags[TagName(TAG_TYPE_STREAM, TAGS_KEY_STREAM_TYPE)] = {STREAM_TYPES[mediaType]};
        record.tags[TagName(TAG_TYPE_STREAM, TAGS_KEY_STREAM_INST)] = {inst};
        if (sender && mediaType == 1)
        {
            record.tags[TagName(TAG_TYPE_VIDEO, TAGS_KEY_VIDEO_STREAM_OUTPUT_STATE)] = {"1"};
        }
        record.tags[NMOS_GROUP_HINT_TAG] = {"AV " + std::to_string(numbers[0]) + ":" +
                                            STREAM_TYPES[mediaType] + " 1"};
        auto leg = [&](const std::string& at)
        {
            Nmos::ConnectionConfig_t config;
            config.payloadType = PAYLOAD_TYPES[mediaType];
            config.groupPort = numbers[0] == 1 ? 8000 : 8001;
            config.destinationIp = QW::CIpAddress(ReadVar(addressLabel, at));
            config.destinationPort =
                static_cast<uint16_t>(FromText(ReadVar(portLabel, at), uint32_t(0)) & 0xffff);
            return config;
        };
        record.path1 = leg(inst);
        record.path2 = leg(group + ".2." + std::to_string(mediaType) + ".1");
        records[inst] = record;
    }
}

template <class Video_t, class Audio_t, class Anc_t>
void NmosSubsystemController::BuildRecordSet(UnitMode_e role, const std::string& list, Video_t& video,
                                             Audio_t& audio, Anc_t& anc)
{
    QW::CMutex::Guard guard(m_ResourceMutex);
    video.clear();
    audio.clear();
    anc.clear();
    // Senders on an encoder, receivers on a decoder.
    if (m_UnitMode != role)
    {
        return;
    }
    BuildStreamRecords(video, list, TAG_TYPE_VIDEO, 1, role);
    BuildStreamRecords(audio, list, TAG_TYPE_AUDIO, 2, role);
    BuildStreamRecords(anc, list, TAG_TYPE_STREAM, 3, role);
}

void NmosSubsystemController::NmosConnectionConfig()
{
    BuildRecordSet(UNIT_MODE_ENCODER, "IpmxOutput", m_VideoSenders, m_AudioSenders, m_AncSenders);
}

void NmosSubsystemController::NmosReceiverConnectionConfig()
{
    BuildRecordSet(UNIT_MODE_DECODER, "IpmxInput", m_VideoReceivers, m_AudioReceivers, m_AncReceivers);
}

void NmosSubsystemController::UpdateDeviceTag(const std::string& label, const std::string& inst,
                                              const std::string& value, TagsKey_e key)
{
    QW::CMutex::Guard guard(m_ResourceMutex);
    std::list<std::string>& values = m_Device.tags[TagName(TAG_TYPE_DEVICE, key)];
    if (IsAdapterKey(key))
    {
        const auto at = std::find(m_AdapterInsts.begin(), m_AdapterInsts.end(), inst);
        if (at == m_AdapterInsts.end())
        {
            return;
        }
        // The bit rates move all the time: only every fifth change reaches the tags.
        if (IsBitrateKey(key) && ++m_BitrateChanges[label + inst] < BITRATE_TAG_EVERY)
        {
            return;
        }
        m_BitrateChanges.erase(label + inst);
        values.resize(m_AdapterInsts.size());
        *std::next(values.begin(), std::distance(m_AdapterInsts.begin(), at)) = value;
    }
    else if (IsSerialCommandKey(key))
    {
        FillSerialCommandTags();
    }
    else
    {
        values = {value};
    }
    m_NmosConfigurator.UpdateDevice(Nmos::UPDATE_MODIFY, m_Device, true);
}

void NmosSubsystemController::UpdateStreamTag(const std::string& label, const std::string& inst,
                                              const std::string& value, TagsKey_e key)
{
    const std::vector<uint32_t> numbers = InstNumbers(inst);
    if (numbers.size() < 3)
    {
        return;
    }
    switch (numbers[2])
    {
        case 1:
            UpdateVideoTag(label, inst, value, TAG_TYPE_STREAM, key);
            break;
        case 2:
            UpdateAudioTag(label, inst, value, TAG_TYPE_STREAM, key);
            break;
        case 3:
            UpdateAncTag(label, inst, value, TAG_TYPE_STREAM, key);
            break;
        default:
            break;
    }
}

namespace
{
// The records a change at inst touches: a stream tag that stream's record; a video or audio tag
// the records of the instance's AV group, or every record for a unit-wide instance.
template <class Record_t, class Apply_t>
void ForMatching(std::map<std::string, Record_t>& records, N::TagType_e kind, const std::string& inst,
                 Apply_t apply)
{
    const std::vector<uint32_t> numbers = InstNumbers(inst);
    for (auto& [recordInst, record] : records)
    {
        if (kind == N::TAG_TYPE_STREAM)
        {
            if (recordInst != inst)
            {
                continue;
            }
        }
        else if (!numbers.empty() && numbers[0] != 0)
        {
            const std::vector<uint32_t> own = InstNumbers(recordInst);
            if (own.empty() || own[0] != numbers[0])
            {
                continue;
            }
        }
        apply(record);
    }
}
}  // namespace

void NmosSubsystemController::UpdateVideoTag(const std::string& label, const std::string& inst,
                                             const std::string& value, TagType_e kind, TagsKey_e key)
{
    const std::string& name = TagName(kind, key);
    const bool transport = std::find(std::begin(HDCP_RESTART_LABELS), std::end(HDCP_RESTART_LABELS), label) !=
                           std::end(HDCP_RESTART_LABELS);
    // The HDCP values are the sender's own, at ".1", whatever instance published them.
    const std::string at = transport && label != "ipmxoutputStreamMode" ? ".0" : inst;
    ForMatching(m_VideoSenders, kind, at,
                [&](Nmos::VideoSender_t& sender)
                {
                    sender.tags[name] = {value};
                    m_NmosConfigurator.UpdateVideoSender(Nmos::UPDATE_MODIFY, sender, true, false);
                    if (transport)
                    {
                        m_NmosConfigurator.UpdateVideoSender(Nmos::UPDATE_MODIFY, sender, false, true);
                    }
                });
    ForMatching(m_VideoReceivers, kind, inst,
                [&](Nmos::VideoReceiver_t& receiver)
                {
                    receiver.tags[name] = {value};
                    m_NmosConfigurator.UpdateVideoReceiver(Nmos::UPDATE_MODIFY, receiver, true, false);
                });
}

void NmosSubsystemController::UpdateAudioTag(const std::string& label, const std::string& inst,
                                             const std::string& value, TagType_e kind, TagsKey_e key)
{
    const std::string& name = TagName(kind, key);
    const bool hdcp = label == "hdcpipsenderAudioRiv" || label == "hdcpipsenderAudioPrivateKey";
    ForMatching(m_AudioSenders, kind, hdcp ? ".0" : inst,
                [&](Nmos::AudioSender_t& sender)
                {
                    sender.tags[name] = {value};
                    m_NmosConfigurator.UpdateAudioSender(Nmos::UPDATE_MODIFY, sender, true, false);
                });
    ForMatching(m_AudioReceivers, kind, inst,
                [&](Nmos::AudioReceiver_t& receiver)
                {
                    receiver.tags[name] = {value};
                    m_NmosConfigurator.UpdateAudioReceiver(Nmos::UPDATE_MODIFY, receiver, true, false);
                });
}

void NmosSubsystemController::UpdateAncTag(const std::string& label, const std::string& inst,
                                           const std::string& value, TagType_e kind, TagsKey_e key)
{
    (void)label;
    const std::string& name = TagName(kind, key);
    ForMatching(m_AncSenders, kind, inst,
                [&](Nmos::AncSender_t& sender)
                {
                    sender.tags[name] = {value};
                    m_NmosConfigurator.UpdateAncSender(Nmos::UPDATE_MODIFY, sender, true);
                });
    ForMatching(m_AncReceivers, kind, inst,
                [&](Nmos::AncReceiver_t& receiver)
                {
                    receiver.tags[name] = {value};
                    m_NmosConfigurator.UpdateAncReceiver(Nmos::UPDATE_MODIFY, receiver, true);
                });
}
