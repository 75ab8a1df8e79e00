/*
 * Holds the wanted settings of one input group's streams and feeds them to the apply step.
 * Construction creates the rows, subscribes to their variables and loads the stored values into
 * the pending half of each m_StreamConfig entry. Later writes arrive through HandleEvent or the
 * row handlers, change only that pending half and raise two flags: one on the stream, and
 * m_ConfigChanged for the object. UpdateRx is then called at the end of the transaction, or at
 * once for an output or selection change, and only on a decoder. UpdateStatus goes the other way,
 * copying receive status from the FPGA into the rows. m_ConfigMutex guards the entries that these
 * paths share.
 */
#include "IpmxInputSource.h"

#include "CommonInterface.h"
#include "IpFpgaHal.h"
#include "IpmxInputSourceValidator.h"
#include "ProductConstants.h"
#include "SocketMulticastMembership.h"
#include "St20227FpgaHal.h"

#include "COpS.h"
#include "CParam.h"
#include "CRet.h"
#include "CRowS.h"
#include "CServerDataEngine.h"
#include "CZelServer.h"
#include "Str.h"

#include <log4cpp/Category.hh>

#include <vector>

namespace
{
constexpr const char* IPMX_INPUT_LIST = "IpmxInput";
constexpr const char* IPMX_INPUT_IGMP_LIST = "IpmxInputIgmp";

// The stream settings a client writes, in the order they are subscribed.
constexpr const char* kStreamLabels[] = {
    "ipmxinputState",          "ipmxinputConnector",
    "ipmxinputStreamMode",     "ipmxinputIpDestFilterMode",
    "ipmxinputIpAddress",      "ipmxinputPort",
    "ipmxinputVlanId",         "ipmxinputIgmpSourceFilterMode",
    "ipmxinputIgmpFilterMode", "ipmxinputSourceIpAddress",
    "ipmxinputSendIgmpReport",
};
// The settings read back at construction.
constexpr const char* kConfigLabels[] = {
    "ipmxinputState",           "ipmxinputConnector",
    "ipmxinputStreamMode",      "ipmxinputIpDestFilterMode",
    "ipmxinputIpAddress",       "ipmxinputPort",
    "ipmxinputIgmpFilterMode",  "ipmxinputIgmpSourceFilterMode",
    "ipmxinputSourceIpAddress", "ipmxinputVlanId",
};

// A number of the data model as text; false (value kept) when the text holds none.
bool ParseNumber(const std::string& text, uint32_t& value)
{
    // FromStr works on a local copy, so a failed parse cannot disturb the caller's value.
    uint32_t parsed = value;
    if (!QW::Str::FromStr(text, parsed))
    {
        return false;
    }
    value = parsed;
    return true;
}

ZEL::CParam Patterns(std::initializer_list<std::string> patterns)
{
    ZEL::CParam list(ZEL::CParam::PT_LIST);
    for (const std::string& pattern : patterns)
    {
        list.Append(ZEL::CParam(pattern));
    }
    return list;
}
}  // namespace

IpmxInputSource::IpmxInputSource(ZEL::CZelServer& server, const ZEL::COid& oid, QW::CSchedule& schedule,
                                 IpFpgaHal& ipFpgaHal, St20227FpgaHal& st20227FpgaHal)
    : IpmxInputSource(server, oid, schedule, ipFpgaHal, st20227FpgaHal, nullptr)
{
}

// A null membership selects the socket implementation, which is how the shorter constructor gets
// it.
IpmxInputSource::IpmxInputSource(ZEL::CZelServer& server, const ZEL::COid& oid, QW::CSchedule& schedule,
                                 IpFpgaHal& ipFpgaHal, St20227FpgaHal& st20227FpgaHal,
                                 std::unique_ptr<IMulticastMembership> membership)
    : m_Server(server),
      m_Engine(server.GetDataEngine()),
      m_Schedule(schedule),
      m_Oid(oid),
      m_ListOid(ZEL::COid(oid.GetDigitL(0))),
      m_InstOid(ZEL::COid(oid.GetDigitL(1))),
      m_Index(oid.GetDigitL(1) - 1),
      m_IpFpgaHal(ipFpgaHal),
      m_St20227FpgaHal(st20227FpgaHal),
      m_Log(log4cpp::Category::getInstance("kvz.IpmxInputSource" + oid.OidStr())),
      m_Membership(membership ? std::move(membership) : std::make_unique<SocketMulticastMembership>())
{
    Construct();
}

// The order matters: the unit mode decides which subscriptions are made, the rows must exist
// before UpdateVars reads them back, and the socket and the stream entries must be in place before
// the first UpdateRx.
void IpmxInputSource::Construct()
{
    // An end-of-transaction event that arrives before the unit mode is read does nothing, because
    // m_UnitMode is still UNIT_MODE_NONE and HandleZelEvent acts only for a decoder.
    m_Server.RegZelEventHandler(this);
    m_Log.debug("construct IpmxInput inst %s index %lu", m_Oid.OidStr().c_str(),
                static_cast<unsigned long>(m_Index));
    m_UnitMode = CommonInterface::GetUnitMode(m_Engine, m_Log);
    CreateSocket();
    // The IGMP rows of this object are guarded by the validator; asking for it keeps its
    // registration linked into every program that builds this object.
    if (!IpmxInputSourceValidator::IsRegistered())
    {
        m_Log.warn("validator %s is not registered", IpmxInputSourceValidator::KEY);
    }

    BuildDataGroup();
    UpdateVars();
    UpdateSt20227Config();
    // Only the first group applies the IGMP version, matching the igmpVersion subscription.
    // UpdateVars reads the stored version on a decoder only; in other modes the initial
    // IGMP_VERSION_2 is applied here.
    if (m_Index == 0)
    {
        SetIgmpVersion(IgmpVersion_e(m_IgmpVersion.load()));
    }
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        UpdateRx(true);
    }
}

// Event sources are detached first so that no new change starts work on an object being taken
// down. Only then are the scheduled jobs cancelled, waited for, and the socket closed.
IpmxInputSource::~IpmxInputSource()
{
    m_Server.UnregZelEventHandler(this);
    m_Engine.UnregisterHandler(this);
    Subscriptions(false);
    {
        // The lock covers the two cancels only. A running status poll takes m_ConfigMutex itself,
        // so holding it across the Flush below would leave both sides waiting for each other.
        QW::CMutex::Guard guard(m_ConfigMutex);
        m_StatusEvent.Cancel();
        m_ArpEvent.Cancel();
    }
    // A poll or an announcement already under way finishes before the streams go.
    m_Schedule.Flush();
    // Closing the socket ends its memberships in the kernel.
    DestroySocket();
}

void IpmxInputSource::SubscribeStreamChanged(const QW::CFunctor<void()>& functor)
{
    m_StreamChanged.Subscribe(functor);
}

void IpmxInputSource::UnsubscribeStreamChanged(const QW::CFunctor<void()>& functor)
{
    m_StreamChanged.Unsubscribe(functor);
}

void IpmxInputSource::BuildDataGroup()
{
    // This list is created here under the group's own instance, whereas rows of the IpmxInput list
    // are only added to a list that already exists under m_ListOid.
    m_Engine.CreateList(IPMX_INPUT_IGMP_LIST, m_InstOid, this, nullptr, ZEL::CParam(), ZEL::CParam());
    m_Engine.RegRecordRowHandler(IPMX_INPUT_IGMP_LIST, m_InstOid, this);
    m_Engine.RegRowCreateHandler(IPMX_INPUT_IGMP_LIST, m_InstOid, this);
    m_Engine.RegRowDestroyHandler(IPMX_INPUT_IGMP_LIST, m_InstOid, this);

    for (IpmxCommon::IpmxType_e type :
         {IpmxCommon::IPMX_TYPE_VIDEO, IpmxCommon::IPMX_TYPE_AUDIO, IpmxCommon::IPMX_TYPE_DATA})
    {
        InsertRow(type, ZEL::COid(QW::Str::ToStr<IpmxCommon::IpmxType_e>(type) + ".1"));
    }
    // Subscribing comes after the rows are filled, so the default addresses reach the streams
    // through UpdateVars. Until that has run m_StreamConfig is empty, FindStream returns null and
    // HandleVars drops row changes.
    Subscriptions(true);
}

// One helper serves both directions, so each label and pattern subscribed at construction is
// withdrawn in the same form by the destructor. This holds only while m_UnitMode keeps the value
// it had when the subscriptions were made.
void IpmxInputSource::Subscriptions(bool subscribe)
{
    auto apply = [&](const std::string& label, const std::string& pattern)
    {
        if (subscribe)
        {
            m_Engine.Subscribe(label, this, pattern);
        }
        else
        {
            m_Engine.Unsubscribe(label, this, pattern);
        }
    };
    const std::string streams = m_InstOid.OidStr() + ".%";
    for (const char* label : kStreamLabels)
    {
        apply(label, streams);
    }
    apply("inputselectionIpGroup", ".0");
    apply("inputselectionAudioIpGroup", ".0");
    apply("networkinterfaceChangeIndicator", ".%");
    apply("ipmxinputigmpIpAddress", streams);
    if (m_Index == 0)
    {
        apply("igmpVersion", ".1");
    }
    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        apply("outputState", ".0");
    }
}

void IpmxInputSource::InsertRow(IpmxCommon::IpmxType_e type, const ZEL::COid& typeOid)
{
    for (IpmxCommon::PathChannel_e path : {IpmxCommon::PATH_CHANNEL_1, IpmxCommon::PATH_CHANNEL_2})
    {
        // Row digits run group, path, type, 1. StreamChannelId and UpdateStatus depend on this
        // order, so a change here must be made there too.
        const ZEL::COid row = m_InstOid + ZEL::COid(static_cast<uint64_t>(path)) + typeOid;
        m_Engine.InsertRow(IPMX_INPUT_LIST, m_ListOid, row, ZEL::CParam());
        m_Engine.UpdateVar("ipmxinputLabel", row, IpmxCommon::GetIpmxTypeLabel(type));
        const QW::CIpAddress stored(
            m_Engine.GetVar(DB_AUTH_USER, "ipmxinputIpAddress", row).Val().ToString());
        // The default is written only over a zero address, so an address already stored survives a
        // restart.
        if (stored.IsZero())
        {
            m_Engine.UpdateVar(
                "ipmxinputIpAddress", row,
                IpmxCommon::GetDefaultIpAddress(static_cast<uint8_t>(m_Index), type, path).GetIp());
        }
    }
}

// Rebuilds the stream entries from the data model in three passes: the stream rows, their IGMP
// source rows, then on a decoder the output and selection variables. Values are grouped by label
// and then by row, and the rows holding ipmxinputState decide which streams get an entry.
void IpmxInputSource::UpdateVars()
{
    m_Log.debug("%s inst %s", "UpdateVars", m_InstOid.OidStr().c_str());
    const std::string rows = m_InstOid.OidStr() + ".%";

    ZEL::CParam patterns(ZEL::CParam::PT_LIST);
    for (const char* label : kConfigLabels)
    {
        patterns.Append(ZEL::CParam(label + rows));
    }
    const ZEL::CRet columns = m_Engine.ReadColumns(DB_AUTH_USER, patterns);
    const ZEL::CParam& values = columns.Val();
    const ZEL::CParam& states = values["ipmxinputState"];
    for (size_t i = 0; i < states.Length(); ++i)
    {
        const std::string row = states.GetKey(i);
        auto number = [&](const char* label) { return values[label][row].ToUInt32(0); };
        auto address = [&](const char* label) { return QW::CIpAddress(values[label][row].ToString()); };
        IpConfig_t config;
        config.state = number("ipmxinputState");
        config.connector = number("ipmxinputConnector");
        config.streamMode = number("ipmxinputStreamMode");
        config.ipDestFilterMode = number("ipmxinputIpDestFilterMode");
        config.ipAddress = address("ipmxinputIpAddress");
        config.port = static_cast<uint16_t>(number("ipmxinputPort"));
        config.igmpFilterMode = number("ipmxinputIgmpFilterMode");
        config.igmpSourceFilterMode = number("ipmxinputIgmpSourceFilterMode");
        config.sourceIpAddress = address("ipmxinputSourceIpAddress");
        config.vlanId = number("ipmxinputVlanId");
        // The report request is not among the columns read back, so it starts out set, and no
        // group is held yet on behalf of this configuration.
        config.sendIgmpReport = true;
        config.joined = false;
        config.rowOid = row;
        GetNetworkInterfaceInfo(NetworkConnector_e(config.connector), config.vlanId, config.nicName,
                                config.nicIpAddress, config.nicMacAddress);
        // On the first load the stream has no entry yet, so the pending source list cannot be
        // filled from here. The row this call inserts into the data model is picked up by the
        // second pass below.
        ProcessIgmpFilterList(config);

        uint32_t id = 0;
        if (!StreamChannelId(ZEL::COid(row), id))
        {
            continue;
        }
        // The settings were gathered in a local, so the lock is held only while they are stored.
        QW::CMutex::Guard guard(m_ConfigMutex);
        StreamConfig_t& stream = m_StreamConfig[id];
        stream.pending = config;
        // A default applied half together with the changed flag presents the stream to the first
        // apply as not yet programmed.
        stream.applied = IpConfig_t();
        stream.changed = true;
    }

    const ZEL::CRet igmp = m_Engine.ReadColumns(
        DB_AUTH_USER, Patterns({"ipmxinputigmpRowStatus" + rows, "ipmxinputigmpIpAddress" + rows}));
    const ZEL::CParam& statuses = igmp.Val()["ipmxinputigmpRowStatus"];
    for (size_t i = 0; i < statuses.Length(); ++i)
    {
        const std::string row = statuses.GetKey(i);
        const QW::CIpAddress source(igmp.Val()["ipmxinputigmpIpAddress"][row].ToString());
        QW::CMutex::Guard guard(m_ConfigMutex);
        // IGMP rows start with the digits of their stream's row, so the same lookup finds the
        // owner; rows that name no known stream are skipped.
        if (StreamConfig_t* stream = FindStream(ZEL::COid(row)); stream != nullptr)
        {
            stream->pending.igmpFilterList[row] = source;
        }
    }

    if (m_UnitMode == UNIT_MODE_DECODER)
    {
        // Values not there yet keep the initial ones (the streams stay off until the output says).
        auto read = [&](const char* label, const char* inst, std::atomic<uint32_t>& member)
        { member = m_Engine.GetVar(DB_AUTH_USER, label, ZEL::COid(inst)).Val().ToUInt32(member.load()); };
        read("outputState", ".0", m_OutputState);
        read("inputselectionIpGroup", ".0", m_IpGroup);
        read("inputselectionAudioIpGroup", ".0", m_AudioIpGroup);
        read("igmpVersion", ".1", m_IgmpVersion);
    }
}

bool IpmxInputSource::StreamChannelId(const ZEL::COid& inst, uint32_t& id)
{
    // The range check comes before the narrowing casts, because a digit of 257 cast to uint8_t
    // would otherwise pass as 1. With path 1 and type 2 the id is 2 x 3 + 1 = 7.
    const uint64_t type = inst.GetDigitL(2);
    const uint64_t path = inst.GetDigitL(1);
    if (type < IpmxCommon::IPMX_TYPE_VIDEO || type > IpmxCommon::IPMX_TYPE_DATA ||
        path < IpmxCommon::PATH_CHANNEL_1 || path > IpmxCommon::PATH_CHANNEL_2)
    {
        return false;
    }
    id = IpmxCommon::GetChannelId(static_cast<uint8_t>(type), static_cast<uint8_t>(path));
    return true;
}

// Takes no lock itself: callers hold m_ConfigMutex for as long as they use the pointer. Map nodes
// do not move when other entries are added, so the pointer stays good while its entry exists.
IpmxInputSource::StreamConfig_t* IpmxInputSource::FindStream(const ZEL::COid& inst)
{
    uint32_t id = 0;
    if (!StreamChannelId(inst, id))
    {
        return nullptr;
    }
    auto found = m_StreamConfig.find(id);
    return found != m_StreamConfig.end() ? &found->second : nullptr;
}

// IPMX_TYPE_NONE acts as a wildcard and marks every stream; another type marks both paths of that
// type only.
void IpmxInputSource::MarkChanged(IpmxCommon::IpmxType_e type)
{
    QW::CMutex::Guard guard(m_ConfigMutex);
    for (auto& [id, stream] : m_StreamConfig)
    {
        if (type == IpmxCommon::IPMX_TYPE_NONE || IpmxCommon::GetIpmxTypeByChannelId(id) == type)
        {
            stream.changed = true;
        }
    }
    m_ConfigChanged = true;
}

void IpmxInputSource::HandleEvent(const std::string& label, const ZEL::COid& inst,
                                  const std::string& oldValue, const std::string& newValue,
                                  const ZEL::CParam& value)
{
    (void)oldValue;
    (void)value;
    // The member is updated before UpdateRx runs, so the apply sees the new selection. Text that
    // holds no number keeps the old value, yet the streams are still marked and applied.
    // MarkChanged has released its lock by the time UpdateRx is called.
    auto selectionChange = [&](std::atomic<uint32_t>& member, IpmxCommon::IpmxType_e type)
    {
        uint32_t parsed = member;
        if (ParseNumber(newValue, parsed))
        {
            member = parsed;
        }
        MarkChanged(type);
        if (m_UnitMode == UNIT_MODE_DECODER)
        {
            UpdateRx(true);
        }
    };
    if (label == "outputState")
    {
        selectionChange(m_OutputState, IpmxCommon::IPMX_TYPE_NONE);
    }
    else if (label == "inputselectionIpGroup")
    {
        selectionChange(m_IpGroup, IpmxCommon::IPMX_TYPE_VIDEO);
    }
    else if (label == "inputselectionAudioIpGroup")
    {
        selectionChange(m_AudioIpGroup, IpmxCommon::IPMX_TYPE_AUDIO);
    }
    else if (label == "networkinterfaceChangeIndicator")
    {
        HandleNetworkInterfaceChange(inst, newValue);
        // Unlike the selections above, an interface change waits for the end of the transaction.
        m_ConfigChanged = true;
    }
    else
    {
        HandleVars(label, inst, ZEL::CParam(newValue));
    }
}

// Stores one written variable in the pending settings. The lock is held throughout, including the
// calls that re-enter it through ProcessIgmpFilterList. Unknown labels and rows without a stream
// return before any flag is raised, so they cause no apply.
void IpmxInputSource::HandleVars(const std::string& label, const ZEL::COid& inst, const ZEL::CParam& value)
{
    const std::string text = value.ToString();
    m_Log.debug("%s label %s inst %s value %s", "HandleVars", label.c_str(), inst.OidStr().c_str(),
                text.c_str());
    QW::CMutex::Guard guard(m_ConfigMutex);
    if (label == "igmpVersion")
    {
        m_IgmpVersion = value.ToUInt32(0);
        SetIgmpVersion(IgmpVersion_e(m_IgmpVersion.load()));
        return;
    }
    StreamConfig_t* stream = FindStream(inst);
    if (stream == nullptr)
    {
        return;
    }
    IpConfig_t& pending = stream->pending;
    // Both conversions are made for every label; the branch taken below decides which result
    // counts.
    const uint32_t number = value.ToUInt32(0);
    const QW::CIpAddress address(text);
    if (label == "ipmxinputState")
    {
        pending.state = number;
    }
    else if (label == "ipmxinputConnector" || label == "ipmxinputVlanId")
    {
        (label == "ipmxinputConnector" ? pending.connector : pending.vlanId) = number;
        // Connector and VLAN together select the interface, so a change to either one looks up the
        // name, IP address and MAC address again.
        GetNetworkInterfaceInfo(NetworkConnector_e(pending.connector), pending.vlanId, pending.nicName,
                                pending.nicIpAddress, pending.nicMacAddress);
    }
    else if (label == "ipmxinputStreamMode")
    {
        pending.streamMode = number;
    }
    else if (label == "ipmxinputIpDestFilterMode")
    {
        pending.ipDestFilterMode = number;
    }
    else if (label == "ipmxinputIpAddress")
    {
        pending.ipAddress = address;
    }
    else if (label == "ipmxinputPort")
    {
        pending.port = static_cast<uint16_t>(number);
    }
    else if (label == "ipmxinputIgmpFilterMode")
    {
        pending.igmpFilterMode = number;
    }
    else if (label == "ipmxinputIgmpSourceFilterMode")
    {
        pending.igmpSourceFilterMode = number;
    }
    else if (label == "ipmxinputSendIgmpReport")
    {
        // The written number is not looked at: any write to this variable counts as a request.
        pending.sendIgmpReport = true;
    }
    else if (label == "ipmxinputSourceIpAddress")
    {
        pending.sourceIpAddress = address;
        stream->changed = true;
        // A copy: the rebuild changes the pending source list it would otherwise read from.
        const IpConfig_t config = pending;
        ProcessIgmpFilterList(config);
    }
    else if (label == "ipmxinputigmpIpAddress")
    {
        // Only an entry already listed is updated. New rows enter through AddIgmpFilterListEntry,
        // so an address event for an unlisted row is dropped without marking the stream.
        auto entry = pending.igmpFilterList.find(inst.OidStr());
        if (entry == pending.igmpFilterList.end())
        {
            return;
        }
        entry->second = address;
    }
    else
    {
        return;
    }
    // The stream's flag tells which entry changed; m_ConfigChanged lets HandleZelEvent see that
    // something did without walking the map.
    stream->changed = true;
    m_ConfigChanged = true;
}

void IpmxInputSource::ExecuteOp(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine)
{
    (void)ops;
    (void)txn;
    (void)engine;
}

// Waiting for the end of the transaction groups its writes into one apply: a new address and a new
// port written together are applied together, with no step using the new address on the old port.
void IpmxInputSource::HandleZelEvent(ZEL::IZelHandler::ZelEvent_e event)
{
    if (m_UnitMode == UNIT_MODE_DECODER && m_ConfigChanged && event == ZEL::IZelHandler::ZEL_EVENT_END_OF_TXN)
    {
        UpdateRx(false);
    }
}

// Row creation has two halves: this one puts the row into the data model, ExecuteRowCreate puts
// its address into the pending source list. A row status other than 4 or 5, or one that reads as
// the fallback 0, is left unrecorded.
void IpmxInputSource::RecordRowCreate(ZEL::CRowS& rows, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine)
{
    (void)txn;
    const int32_t status = rows.RowStatusOp().Value().ToInt32(0);
    if (status == 4 || status == 5)
    {
        engine.InsertRow(IPMX_INPUT_IGMP_LIST, m_InstOid, rows.RowInst(), rows.GetRowData());
        rows.MarkRecorded();
    }
}

void IpmxInputSource::ExecuteRowCreate(ZEL::CRowS& rows, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine)
{
    (void)txn;
    (void)engine;
    const ZEL::CParam& data = rows.GetRowData();
    // Without an address there is nothing to filter on, so the row is logged and left unmarked,
    // and the pending list stays as it was.
    if (!data.KeyExists("ipmxinputigmpIpAddress"))
    {
        m_Log.error("%s() ipmxinputigmpIpAddress not found", "ExecuteRowCreate");
        return;
    }
    AddIgmpFilterListEntry(rows.RowInst(), QW::CIpAddress(data["ipmxinputigmpIpAddress"].ToString()));
    rows.MarkExecuted();
}

// Mirrors creation: the row leaves the data model here and the pending source list in
// ExecuteRowDestroy.
void IpmxInputSource::RecordRowDestroy(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine)
{
    (void)txn;
    engine.RemoveRow(IPMX_INPUT_IGMP_LIST, m_InstOid, ops.Inst(), false);
    ops.MarkRecorded();
}

void IpmxInputSource::ExecuteRowDestroy(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine)
{
    (void)txn;
    (void)engine;
    RemoveIgmpFilterListEntry(ops.Inst());
    ops.MarkExecuted();
}

// The row text is the map key, so adding a row that is already listed replaces its address instead
// of creating a second entry. Nothing is programmed here; the flags leave that to the next apply.
void IpmxInputSource::AddIgmpFilterListEntry(const ZEL::COid& row, const QW::CIpAddress& address)
{
    QW::CMutex::Guard guard(m_ConfigMutex);
    StreamConfig_t* stream = FindStream(row);
    if (stream == nullptr)
    {
        return;
    }
    stream->pending.igmpFilterList[row.OidStr()] = address;
    stream->changed = true;
    m_ConfigChanged = true;
}

void IpmxInputSource::RemoveIgmpFilterListEntry(const ZEL::COid& row)
{
    QW::CMutex::Guard guard(m_ConfigMutex);
    StreamConfig_t* stream = FindStream(row);
    // The null test must come first. When erase finds no such row the flags stay untouched, so
    // removing an unknown row causes no apply.
    if (stream == nullptr || stream->pending.igmpFilterList.erase(row.OidStr()) == 0)
    {
        return;
    }
    stream->changed = true;
    m_ConfigChanged = true;
}

// With source filter mode 1 the IGMP rows are derived from the stream's single source address:
// existing rows are removed and at most one is put in their place. In other modes the rows are
// left alone. A zero or non-unicast source ends after the removal, leaving the list empty.
void IpmxInputSource::ProcessIgmpFilterList(const IpConfig_t& config)
{
    if (config.igmpSourceFilterMode != 1)
    {
        return;
    }
    const std::string rows = config.rowOid + ".%";
    const ZEL::CRet existing = m_Engine.ReadColumns(
        DB_AUTH_USER, Patterns({"ipmxinputigmpIpAddress" + rows, "ipmxinputigmpRowStatus" + rows}));
    const ZEL::CParam& statuses = existing.Val()["ipmxinputigmpRowStatus"];
    for (size_t i = 0; i < statuses.Length(); ++i)
    {
        const ZEL::COid row(statuses.GetKey(i));
        // The engine row and the pending entry are removed as a pair, which keeps the data model
        // and m_StreamConfig in step. The loop walks the result read beforehand, not the list
        // being changed.
        m_Engine.RemoveRow(IPMX_INPUT_IGMP_LIST, m_InstOid, row, false);
        RemoveIgmpFilterListEntry(row);
    }

    const QW::CIpAddress& source = config.sourceIpAddress;
    if (source.IsZero())
    {
        m_Log.debug("%s(): Source IP address is invalid, skipping", "ProcessIgmpFilterList");
        return;
    }
    // The row made here obeys the rule the validator holds clients' rows to.
    if (!source.IsUnicast())
    {
        m_Log.warn("%s(): Source IP address %s is not a unicast address, skipping", "ProcessIgmpFilterList",
                   source.GetIp().c_str());
        return;
    }
    const ZEL::COid row(config.rowOid + "." + source.GetIp());
    m_Log.debug("%s(): Inserting new row with inst %s, IP %s", "ProcessIgmpFilterList", row.OidStr().c_str(),
                source.GetIp().c_str());
    ZEL::CParam data(ZEL::CParam::PT_OBJECT);
    data["ipmxinputigmpIpAddress"] = ZEL::CParam(source.GetIp());
    data["ipmxinputigmpRowStatus"] = ZEL::CParam(std::string("4"));
    m_Engine.InsertRow(IPMX_INPUT_IGMP_LIST, m_InstOid, row, data);
    AddIgmpFilterListEntry(row, source);
}

// Copies what it needs under the lock, then reads the hardware and writes the variables without
// it, so a slow poll does not hold up configuration changes. An apply may run in between; the
// status then belongs to the connector copied earlier.
void IpmxInputSource::UpdateStatus()
{
    struct Entry_t
    {
        uint32_t id;
        uint32_t connector;
    };
    std::vector<Entry_t> entries;
    {
        QW::CMutex::Guard guard(m_ConfigMutex);
        for (const auto& [id, stream] : m_StreamConfig)
        {
            // The applied connector is used, not the pending one, since the status describes what
            // is already in effect.
            entries.push_back({id, stream.applied.connector});
        }
    }
    for (const Entry_t& entry : entries)
    {
        const IpmxCommon::IpmxType_e type = IpmxCommon::GetIpmxTypeByChannelId(entry.id);
        const IpmxCommon::PathChannel_e path = IpmxCommon::GetPathChnByChannelId(entry.id);
        // Rebuilds the row from the channel id in the digit order InsertRow uses: group 1, path 1,
        // type 2 gives 1.1.2.1.
        const ZEL::COid row(m_InstOid.OidStr() + "." + QW::Str::ToStr(uint32_t(path)) + "." +
                            QW::Str::ToStr(uint32_t(type)) + ".1");
        uint32_t connection = 0;
        uint32_t continuity = 0;
        // Path 2 has no programmed receive entry to ask about, so its rows report 0 for both
        // values.
        if (path == IpmxCommon::PATH_CHANNEL_1)
        {
            const unsigned channel = IpmxCommon::GetFpgaRtpChannel(static_cast<uint8_t>(m_Index), type);
            connection = m_IpFpgaHal.GetRxConnectionStatus(NetworkConnector_e(entry.connector), channel);
            continuity = m_IpFpgaHal.GetRxContinuityStatus(channel);
        }
        m_Engine.UpdateVar("ipmxinputConnectionStatus", row, QW::Str::ToStr(connection));
        m_Engine.UpdateVar("ipmxinputContinuityStatus", row, QW::Str::ToStr(continuity));
    }
}
