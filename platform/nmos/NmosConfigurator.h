#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CDelegate.h"
#include "CFunctor.h"
#include "NmosBroadcaster.h"
#include "NmosLog.h"
#include "NmosTypes.h"

namespace Nmos
{
// The node-wide settings.
struct GeneralConfig_t
{
    // Tags whose values are secret: the library shows them as "***" wherever it logs tags.
    std::set<std::string> secretTags;
};

// The NMOS node of the unit: what is registered, its start and stop, and the reports it hands to
// its owner. It keeps every resource registered with it by kind and id: an add registers the
// record (a record already held is replaced, which re-registration of the IS-11 inputs and
// outputs relies on), a remove withdraws it, a modify replaces a registered record and is ignored
// for one that is not, so a change never registers a resource that was withdrawn. Every call is
// written to the library's log (NmosLog::LOG_FILE) and kept in a journal of the latest calls.
//
// Any thread may call; the registry and the journal are guarded by the object's lock, and the
// subscribers of calls and reports are called without it.
class NmosConfigurator
{
public:
    enum ResourceKind_e : int32_t
    {
        RESOURCE_DEVICE = 0,
        RESOURCE_VIDEO_SENDER,
        RESOURCE_AUDIO_SENDER,
        RESOURCE_ANC_SENDER,
        RESOURCE_VIDEO_RECEIVER,
        RESOURCE_AUDIO_RECEIVER,
        RESOURCE_ANC_RECEIVER,
        RESOURCE_IS11_INPUT,
        RESOURCE_IS11_OUTPUT,
    };
    // The id under which the device is kept and journaled.
    static constexpr const char* DEVICE_ID = "device";
    // The journal keeps this many of the latest calls.
    static constexpr size_t JOURNAL_LENGTH = 1024;

    NmosConfigurator();
    NmosConfigurator(const NmosConfigurator&) = delete;
    NmosConfigurator& operator=(const NmosConfigurator&) = delete;

    void UpdateDevice(Update_e update, const Device_t& device, bool tagsChanged);
    // Flags: a, the tags changed; b, the transport parameters changed (the SDP is made anew).
    void UpdateVideoSender(Update_e update, const VideoSender_t& sender, bool a, bool b);
    void UpdateAudioSender(Update_e update, const AudioSender_t& sender, bool a, bool b);
    void UpdateAncSender(Update_e update, const AncSender_t& sender, bool a);
    void UpdateVideoReceiver(Update_e update, const VideoReceiver_t& receiver, bool a, bool b);
    void UpdateAudioReceiver(Update_e update, const AudioReceiver_t& receiver, bool a, bool b);
    void UpdateAncReceiver(Update_e update, const AncReceiver_t& receiver, bool a);
    void UpdateIs11Input(Update_e update, const Input_t& input);
    void UpdateIs11Output(Update_e update, const Output_t& output);

    // Both may be called again at any time; a second start or stop changes nothing.
    void StartNmos();
    void StopNmos();
    void SetGeneralConfig(const GeneralConfig_t& config);

    // The owner's callbacks, one registration per kind of report.
    void SubscribeInfo(const QW::CFunctor<void(const NmosBroadcaster::InfoStatus_t&)>& callback);
    void UnsubscribeInfo(const QW::CFunctor<void(const NmosBroadcaster::InfoStatus_t&)>& callback);
    void SubscribeP2pInfo(const QW::CFunctor<void(const NmosBroadcaster::P2pInfoStatus_t&)>& callback);
    void UnsubscribeP2pInfo(const QW::CFunctor<void(const NmosBroadcaster::P2pInfoStatus_t&)>& callback);
    void SubscribePrivateCtl(const QW::CFunctor<void(const NmosBroadcaster::PrivateCtlStatus_t&)>& callback);
    void UnsubscribePrivateCtl(const QW::CFunctor<void(const NmosBroadcaster::PrivateCtlStatus_t&)>& callback);
    void SubscribeIs11Constraints(
        const QW::CFunctor<void(const NmosBroadcaster::Is11ConstraintsStatus_t&)>& callback);
    void UnsubscribeIs11Constraints(
        const QW::CFunctor<void(const NmosBroadcaster::Is11ConstraintsStatus_t&)>& callback);

    // The node's side of the reports: what its APIs received, handed to the owner's callbacks on
    // the calling thread.
    void DeliverInfo(const NmosBroadcaster::InfoStatus_t& status);
    void DeliverP2pInfo(const NmosBroadcaster::P2pInfoStatus_t& status);
    void DeliverPrivateCtl(const NmosBroadcaster::PrivateCtlStatus_t& status);
    void DeliverIs11Constraints(const NmosBroadcaster::Is11ConstraintsStatus_t& status);

    // What is registered and set.
    bool IsRunning() const;
    std::optional<Device_t> GetDevice() const;
    // The ids of one kind, in order.
    std::vector<std::string> GetRegistered(ResourceKind_e kind) const;
    std::optional<StreamResource_t> GetStream(ResourceKind_e kind, const std::string& id) const;
    std::optional<Is11Port_t> GetIs11Port(ResourceKind_e kind, const std::string& id) const;
    GeneralConfig_t GetGeneralConfig() const;

    // The latest calls, oldest first, each as "Name(arguments)": an update names its kind, the
    // record's id and its flags ("UpdateDevice(0, device, false)").
    std::vector<std::string> GetJournal() const;
    void ClearJournal();
    // Called with each journal entry right after its call took effect, on the caller's thread.
    void SubscribeCalls(const QW::CFunctor<void(const std::string&)>& observer);
    void UnsubscribeCalls(const QW::CFunctor<void(const std::string&)>& observer);

private:
    // Journals and logs the call, with the detail that follows its entry in the log.
    void Record(const std::string& entry, const std::string& detail, const char* level = "INFO");
    // Applies an update to the records of one kind; false, with the reason, when it is ignored.
    template <class Record_t>
    bool ApplyLocked(std::map<std::string, Record_t>& held, Update_e update, const std::string& id,
                     const Record_t& record, std::string& note);
    void UpdateStream(ResourceKind_e kind, const char* call, Update_e update, const StreamResource_t& record,
                      const std::vector<bool>& flags);
    void UpdateIs11(ResourceKind_e kind, const char* call, Update_e update, const Is11Port_t& record);
    std::string TagsText(const Tags_t& tags) const;

    NmosLog m_Log;
    NmosBroadcaster m_Broadcaster;
    QW::CDelegate<void(const std::string&)> m_CallObservers;

    mutable std::mutex m_Mutex;  // guards everything below
    bool m_Running = false;
    GeneralConfig_t m_General;
    std::map<std::string, Device_t> m_Device;  // at most DEVICE_ID
    std::map<ResourceKind_e, std::map<std::string, StreamResource_t>> m_Streams;
    std::map<ResourceKind_e, std::map<std::string, Is11Port_t>> m_Is11Ports;
    std::deque<std::string> m_Journal;
};
}  // namespace Nmos
