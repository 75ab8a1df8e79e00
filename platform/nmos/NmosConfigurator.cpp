/*
 * Keeps the registry of resources behind one mutex and reports each update through Record, which
 * journals, logs and then notifies. The typed update methods pass their kind and call name to
 * UpdateStream or UpdateIs11; these and UpdateDevice change a map through ApplyLocked under
 * m_Mutex and call Record after releasing it. The Deliver methods record a report first and then
 * hand it to the owner's delegate. m_Mutex is not recursive and Record takes it itself, so calling
 * Record with the lock held would deadlock. The delegates are called without m_Mutex as well,
 * which lets a subscriber query this object.
 */
#include "NmosConfigurator.h"

namespace Nmos
{
namespace
{
// Stands in for each value of a secret tag. The fixed text hides the value's length too, though
// the number of values still shows.
constexpr char SECRET_TEXT[] = "***";

std::string FlagText(bool flag)
{
    return flag ? "true" : "false";
}

// "Call(update, id, flag, ...)".
std::string Entry(const char* call, Update_e update, const std::string& id, const std::vector<bool>& flags)
{
    // The update kind is written as its number: a modify of video sender "v1" with flags true and
    // false gives "UpdateVideoSender(2, v1, true, false)". An empty flag list, as the IS-11
    // updates pass, ends the entry right after the id.
    std::string entry = std::string(call) + "(" + std::to_string(static_cast<int32_t>(update)) + ", " + id;
    for (bool flag : flags)
    {
        entry += ", " + FlagText(flag);
    }
    return entry + ")";
}

// One transport leg on a single line. The uint8_t fields go through std::to_string, which promotes
// them to int, so payload type 112 appears as "112" and not as the character "p".
std::string LegText(const ConnectionConfig_t& leg)
{
    std::string text = "payload " + std::to_string(leg.payloadType) + " group " + std::to_string(leg.groupPort) +
                       " destination " + leg.destinationIp.GetIp() + ":" + std::to_string(leg.destinationPort) +
                       " flag " + std::to_string(leg.flag);
    // All the slots are written, empty ones included, so a text's position in the line tells its
    // index in the array.
    for (const std::string& value : leg.texts)
    {
        text += " [" + NmosLog::Printable(value) + "]";
    }
    return text;
}

// The record of one kind held under id, if any.
template <class Kind_t, class Record_t>
std::optional<Record_t> FindHeld(const std::map<Kind_t, std::map<std::string, Record_t>>& held, Kind_t kind,
                                 const std::string& id)
{
    // Looked up with find rather than operator[], which would insert an empty map for an unknown
    // kind and does not compile on a const map.
    const auto records = held.find(kind);
    if (records == held.end())
    {
        return std::nullopt;
    }
    const auto found = records->second.find(id);
    // Returns a copy, so the caller's result stays valid after the lock is released and the record
    // is replaced or erased.
    return found == records->second.end() ? std::nullopt : std::optional<Record_t>(found->second);
}

// Reads nothing but the record passed in, so unlike TagsText it needs no lock.
std::string PortText(const Is11Port_t& port)
{
    return "label [" + NmosLog::Printable(port.label) + "] edid [" + NmosLog::Printable(port.edidFile) + "] connected " +
           FlagText(port.connected);
}
}  // namespace

NmosConfigurator::NmosConfigurator()
{
    m_Log.Write("INFO", "NMOS library ready");
}

// Call with m_Mutex held, because it reads m_General.secretTags, which SetGeneralConfig may
// replace from another thread. With "key" secret, a tag "key" holding two values becomes "{key:
// [***, ***]}"; the name stays readable.
std::string NmosConfigurator::TagsText(const Tags_t& tags) const
{
    std::string text = "{";
    const char* separator = "";
    for (const auto& [name, values] : tags)
    {
        const bool secret = m_General.secretTags.count(name) != 0;
        text += separator + NmosLog::Printable(name) + ": [";
        const char* valueSeparator = "";
        for (const std::string& value : values)
        {
            text += valueSeparator + (secret ? std::string(SECRET_TEXT) : NmosLog::Printable(value));
            valueSeparator = ", ";
        }
        text += "]";
        separator = ", ";
    }
    return text + "}";
}

// Call with m_Mutex held. The return value says whether the registry changed and picks the log
// level in the callers. The note is also set for an add that replaces a record, which still
// returns true and is therefore logged as INFO with an explanation.
template <class Record_t>
bool NmosConfigurator::ApplyLocked(std::map<std::string, Record_t>& held, Update_e update, const std::string& id,
                                   const Record_t& record, std::string& note)
{
    const auto found = held.find(id);
    switch (update)
    {
    case UPDATE_ADD:
        if (found != held.end())
        {
            note = "already registered, replaced";
            // emplace would leave an existing record untouched, so a repeated add has to assign
            // over it.
            found->second = record;
        }
        else
        {
            held.emplace(id, record);
        }
        return true;
    case UPDATE_REMOVE:
        if (found == held.end())
        {
            note = "not registered, nothing withdrawn";
            return false;
        }
        held.erase(found);
        return true;
    case UPDATE_MODIFY:
        if (found == held.end())
        {
            // Nothing is inserted here, so a late modify cannot bring back a resource that was
            // already removed.
            note = "not registered, change ignored";
            return false;
        }
        found->second = record;
        return true;
    }
    // Reached when the value is none of the three enumerators, which an int32_t-based enum can
    // hold after a cast. The registry stays as it was.
    note = "unknown update kind, ignored";
    return false;
}

// Call without m_Mutex. The entry alone goes to the journal and the observers; the detail, with
// tags, legs or ports, appears only in the log line.
void NmosConfigurator::Record(const std::string& entry, const std::string& detail, const char* level)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Journal.push_back(entry);
        // At 1024 entries the next push makes 1025 and the oldest is dropped.
        while (m_Journal.size() > JOURNAL_LENGTH)
        {
            m_Journal.pop_front();
        }
    }
    m_Log.Write(level, detail.empty() ? entry : entry + " " + detail);
    // Runs after the lock is released, so an observer may call GetJournal or GetStream and will
    // find the call's effect already in place.
    m_CallObservers(entry);
}

void NmosConfigurator::UpdateDevice(Update_e update, const Device_t& device, bool tagsChanged)
{
    std::string note;
    std::string detail;
    bool applied = false;
    {
        // One lock spans the change and the detail text, since TagsText needs the secret tag names
        // from m_General.
        std::lock_guard<std::mutex> lock(m_Mutex);
        // The record is kept under the constant DEVICE_ID whatever device.id holds, so an add with
        // a different device.id replaces the held device instead of adding a second one. The real
        // id shows in the log detail.
        applied = ApplyLocked(m_Device, update, DEVICE_ID, device, note);
        detail = "id [" + NmosLog::Printable(device.id) + "] model [" + NmosLog::Printable(device.model) + "] tags " + TagsText(device.tags);
    }
    // The note, if any, comes before the detail. An ignored update is still journaled and passed
    // to the observers, with nothing in the entry to tell it from an applied one; only the log
    // shows WARN and the reason.
    Record(Entry("UpdateDevice", update, DEVICE_ID, {tagsChanged}), note.empty() ? detail : note + "; " + detail,
           applied ? "INFO" : "WARN");
}

// Shared path of the six sender and receiver kinds. The typed records add no fields to
// StreamResource_t, so storing them as the base type loses nothing. The flags are only written
// into the journal entry; they do not affect what is stored, which is the whole record.
void NmosConfigurator::UpdateStream(ResourceKind_e kind, const char* call, Update_e update,
                                    const StreamResource_t& record, const std::vector<bool>& flags)
{
    std::string note;
    std::string detail;
    bool applied = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // operator[] creates the kind's map on first use, even for a remove that is then ignored;
        // GetRegistered returns an empty list for such a kind.
        applied = ApplyLocked(m_Streams[kind], update, record.id, record, note);
        detail = "tags " + TagsText(record.tags) + " path 1 " + LegText(record.path1) + " path 2 " +
                 LegText(record.path2);
    }
    Record(Entry(call, update, record.id, flags), note.empty() ? detail : note + "; " + detail,
           applied ? "INFO" : "WARN");
}

// Works like UpdateStream on the IS-11 map, but carries no flags, and its detail is built outside
// the lock.
void NmosConfigurator::UpdateIs11(ResourceKind_e kind, const char* call, Update_e update, const Is11Port_t& record)
{
    std::string note;
    bool applied = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        applied = ApplyLocked(m_Is11Ports[kind], update, record.id, record, note);
    }
    const std::string detail = PortText(record);
    Record(Entry(call, update, record.id, {}), note.empty() ? detail : note + "; " + detail,
           applied ? "INFO" : "WARN");
}

void NmosConfigurator::UpdateVideoSender(Update_e update, const VideoSender_t& sender, bool a, bool b)
{
    UpdateStream(RESOURCE_VIDEO_SENDER, "UpdateVideoSender", update, sender, {a, b});
}

void NmosConfigurator::UpdateAudioSender(Update_e update, const AudioSender_t& sender, bool a, bool b)
{
    UpdateStream(RESOURCE_AUDIO_SENDER, "UpdateAudioSender", update, sender, {a, b});
}

void NmosConfigurator::UpdateAncSender(Update_e update, const AncSender_t& sender, bool a)
{
    UpdateStream(RESOURCE_ANC_SENDER, "UpdateAncSender", update, sender, {a});
}

void NmosConfigurator::UpdateVideoReceiver(Update_e update, const VideoReceiver_t& receiver, bool a, bool b)
{
    UpdateStream(RESOURCE_VIDEO_RECEIVER, "UpdateVideoReceiver", update, receiver, {a, b});
}

void NmosConfigurator::UpdateAudioReceiver(Update_e update, const AudioReceiver_t& receiver, bool a, bool b)
{
    UpdateStream(RESOURCE_AUDIO_RECEIVER, "UpdateAudioReceiver", update, receiver, {a, b});
}

void NmosConfigurator::UpdateAncReceiver(Update_e update, const AncReceiver_t& receiver, bool a)
{
    UpdateStream(RESOURCE_ANC_RECEIVER, "UpdateAncReceiver", update, receiver, {a});
}

void NmosConfigurator::UpdateIs11Input(Update_e update, const Input_t& input)
{
    UpdateIs11(RESOURCE_IS11_INPUT, "UpdateIs11Input", update, input);
}

void NmosConfigurator::UpdateIs11Output(Update_e update, const Output_t& output)
{
    UpdateIs11(RESOURCE_IS11_OUTPUT, "UpdateIs11Output", update, output);
}

// Sets the running flag and records the call. The old value is read and the new one set under one
// lock, so of two concurrent starts exactly one logs "node started". A repeated start is still
// journaled.
void NmosConfigurator::StartNmos()
{
    bool wasRunning = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        wasRunning = m_Running;
        m_Running = true;
    }
    Record("StartNmos()", wasRunning ? "already running" : "node started");
}

void NmosConfigurator::StopNmos()
{
    bool wasRunning = false;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        wasRunning = m_Running;
        m_Running = false;
    }
    Record("StopNmos()", wasRunning ? "node stopped" : "not running");
}

// Replaces the whole configuration, so a tag name left out of the new set is shown in full from
// then on. Lines already in the log are not rewritten.
void NmosConfigurator::SetGeneralConfig(const GeneralConfig_t& config)
{
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_General = config;
    }
    std::string names;
    for (const std::string& name : config.secretTags)
    {
        // Only the tag names are logged here; the setting holds no values.
        names += (names.empty() ? "" : ", ") + NmosLog::Printable(name);
    }
    Record("SetGeneralConfig()", "secret tags [" + names + "]");
}

// This and the other report subscriptions register the functor before recording the call, so a
// call observer is notified once the change has been made.
void NmosConfigurator::SubscribeInfo(const QW::CFunctor<void(const NmosBroadcaster::InfoStatus_t&)>& callback)
{
    m_Broadcaster.m_Info.Subscribe(callback);
    Record("SubscribeInfo()", "");
}

void NmosConfigurator::UnsubscribeInfo(const QW::CFunctor<void(const NmosBroadcaster::InfoStatus_t&)>& callback)
{
    m_Broadcaster.m_Info.Unsubscribe(callback);
    Record("UnsubscribeInfo()", "");
}

void NmosConfigurator::SubscribeP2pInfo(
    const QW::CFunctor<void(const NmosBroadcaster::P2pInfoStatus_t&)>& callback)
{
    m_Broadcaster.m_P2pInfo.Subscribe(callback);
    Record("SubscribeP2pInfo()", "");
}

void NmosConfigurator::UnsubscribeP2pInfo(
    const QW::CFunctor<void(const NmosBroadcaster::P2pInfoStatus_t&)>& callback)
{
    m_Broadcaster.m_P2pInfo.Unsubscribe(callback);
    Record("UnsubscribeP2pInfo()", "");
}

void NmosConfigurator::SubscribePrivateCtl(
    const QW::CFunctor<void(const NmosBroadcaster::PrivateCtlStatus_t&)>& callback)
{
    m_Broadcaster.m_PrivateCtl.Subscribe(callback);
    Record("SubscribePrivateCtl()", "");
}

void NmosConfigurator::UnsubscribePrivateCtl(
    const QW::CFunctor<void(const NmosBroadcaster::PrivateCtlStatus_t&)>& callback)
{
    m_Broadcaster.m_PrivateCtl.Unsubscribe(callback);
    Record("UnsubscribePrivateCtl()", "");
}

void NmosConfigurator::SubscribeIs11Constraints(
    const QW::CFunctor<void(const NmosBroadcaster::Is11ConstraintsStatus_t&)>& callback)
{
    m_Broadcaster.m_Is11Constraints.Subscribe(callback);
    Record("SubscribeIs11Constraints()", "");
}

void NmosConfigurator::UnsubscribeIs11Constraints(
    const QW::CFunctor<void(const NmosBroadcaster::Is11ConstraintsStatus_t&)>& callback)
{
    m_Broadcaster.m_Is11Constraints.Unsubscribe(callback);
    Record("UnsubscribeIs11Constraints()", "");
}

// The SDP is logged by its size only, while the subscribers get it in full. Recording comes first,
// so the journal already holds the delivery when the owner's callback runs.
void NmosConfigurator::DeliverInfo(const NmosBroadcaster::InfoStatus_t& status)
{
    Record("DeliverInfo()", "resource [" + NmosLog::Printable(status.id) + "] sdp of " + std::to_string(status.sdp.size()) +
                                " bytes");
    m_Broadcaster.m_Info(status);
}

void NmosConfigurator::DeliverP2pInfo(const NmosBroadcaster::P2pInfoStatus_t& status)
{
    std::string detail;
    {
        // Held for TagsText, so the secret tag names also mask the values of peer devices and
        // their streams. The block ends before Record, which locks again.
        std::lock_guard<std::mutex> lock(m_Mutex);
        for (const NmosBroadcaster::PeerDevice_t& device : status.devices)
        {
            detail += "device [" + NmosLog::Printable(device.id) + "] tags " + TagsText(device.tags);
            for (const NmosBroadcaster::PeerStream_t& stream : device.streams)
            {
                detail += " stream [" + NmosLog::Printable(stream.id) + "] tags " + TagsText(stream.tags);
            }
            detail += "; ";
        }
    }
    // The count comes first, so an empty list is logged as "0 peer devices; " with nothing after
    // it.
    Record("DeliverP2pInfo()", std::to_string(status.devices.size()) + " peer devices; " + detail);
    m_Broadcaster.m_P2pInfo(status);
}

void NmosConfigurator::DeliverPrivateCtl(const NmosBroadcaster::PrivateCtlStatus_t& status)
{
    Record("DeliverPrivateCtl()", "message [" + NmosLog::Printable(status.message) + "]");
    m_Broadcaster.m_PrivateCtl(status);
}

void NmosConfigurator::DeliverIs11Constraints(const NmosBroadcaster::Is11ConstraintsStatus_t& status)
{
    Record("DeliverIs11Constraints()", "edid [" + NmosLog::Printable(status.edidFile) + "]");
    m_Broadcaster.m_Is11Constraints(status);
}

bool NmosConfigurator::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Running;
}

std::optional<Device_t> NmosConfigurator::GetDevice() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto found = m_Device.find(DEVICE_ID);
    return found == m_Device.end() ? std::nullopt : std::optional<Device_t>(found->second);
}

// The ids come out sorted, as std::map iterates by key. A kind with no map yet gives an empty
// list.
std::vector<std::string> NmosConfigurator::GetRegistered(ResourceKind_e kind) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    std::vector<std::string> ids;
    // A generic lambda, because the three registries hold different record types and share only
    // the string key.
    auto collect = [&ids](const auto& held) {
        for (const auto& entry : held)
        {
            ids.push_back(entry.first);
        }
    };
    if (kind == RESOURCE_DEVICE)
    {
        collect(m_Device);
    }
    else if (const auto streams = m_Streams.find(kind); streams != m_Streams.end())
    {
        collect(streams->second);
    }
    else if (const auto ports = m_Is11Ports.find(kind); ports != m_Is11Ports.end())
    {
        collect(ports->second);
    }
    return ids;
}

// Gives no value both for an unknown id and for a kind kept elsewhere, such as the device or an
// IS-11 port. The copy is made before the lock guard is destroyed.
std::optional<StreamResource_t> NmosConfigurator::GetStream(ResourceKind_e kind, const std::string& id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return FindHeld(m_Streams, kind, id);
}

std::optional<Is11Port_t> NmosConfigurator::GetIs11Port(ResourceKind_e kind, const std::string& id) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return FindHeld(m_Is11Ports, kind, id);
}

GeneralConfig_t NmosConfigurator::GetGeneralConfig() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_General;
}

std::vector<std::string> NmosConfigurator::GetJournal() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return {m_Journal.begin(), m_Journal.end()};
}

// Empties the in-memory journal only; the log file keeps its lines.
void NmosConfigurator::ClearJournal()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Journal.clear();
}

// Unlike the report subscriptions, this is not journaled itself and so does not notify the
// observers.
void NmosConfigurator::SubscribeCalls(const QW::CFunctor<void(const std::string&)>& observer)
{
    m_CallObservers.Subscribe(observer);
}

void NmosConfigurator::UnsubscribeCalls(const QW::CFunctor<void(const std::string&)>& observer)
{
    m_CallObservers.Unsubscribe(observer);
}
}  // namespace Nmos
