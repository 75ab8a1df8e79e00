#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "CDelegate.h"
#include "CFunctor.h"
#include "CMutex.h"
#include "CSchedule.h"
#include "CThread.h"
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "NmosConfigurator.h"
#include "Str.h"

class IpFpgaHal;

namespace log4cpp
{
class Category;
}

namespace ZEL
{
class CParam;
class CZelServer;
}

// The unit's NMOS node: the vocabulary of tags that mirror the unit's settings and status on its
// IS-04 device, senders and receivers; the records it registers with the NMOS library and the
// steps that register, update and withdraw them; the FPGA receive filter that lets mDNS reach
// the processor; and the delegates through which the node asks the unit to restart the encoder's
// group of pictures or to apply an EDID.
//
// Its work runs on the node's event thread "NMOS-EVENT-PROC", one event at a time: changes of the
// watched variables (event 6), re-registration (event 2), updates of the device record that other
// threads edited (event 7) and the peers the library reports.
class NmosSubsystemController : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    // The kind of a tag and the record it belongs to.
    enum TagType_e : int32_t
    {
        TAG_TYPE_DEVICE = 0,  // the IS-04 device
        TAG_TYPE_STREAM = 1,  // the transport of every sender and receiver
        TAG_TYPE_VIDEO = 2,   // video senders and receivers
        TAG_TYPE_AUDIO = 3,   // audio senders and receivers
    };

    // The number of a tag, unique across the kinds and dense: 0-105 device, 106-114 stream,
    // 115-148 video, 149-172 audio. Each enumerator spells its tag's name.
    enum TagsKey_e : int32_t
    {
        TAGS_KEY_DEVICE_UNIT_MODEL = 0,
        TAGS_KEY_DEVICE_TYPE = 1,
        TAGS_KEY_DEVICE_NMOS_NAME = 2,
        TAGS_KEY_DEVICE_NMOS_INTERFACE = 3,
        TAGS_KEY_DEVICE_NMOS_IP_ADDRESS = 4,
        TAGS_KEY_DEVICE_UID_CTL = 5,
        TAGS_KEY_DEVICE_ECONOMY_MODE = 6,
        TAGS_KEY_DEVICE_OUTPUT_CTL = 7,
        TAGS_KEY_DEVICE_TEST_MODE_CTL = 8,
        TAGS_KEY_DEVICE_DNS_SERVER = 9,
        TAGS_KEY_DEVICE_TRAFFIC_FLOW_MODE = 10,
        TAGS_KEY_DEVICE_CONTROL_NIC = 11,
        TAGS_KEY_DEVICE_DANTE_NAME = 12,
        TAGS_KEY_DEVICE_DANTE_NIC = 13,
        TAGS_KEY_DEVICE_USB_NIC = 14,
        TAGS_KEY_DEVICE_SERIAL_NIC = 15,
        TAGS_KEY_DEVICE_VERSION = 16,
        TAGS_KEY_DEVICE_NETWORK_COUNT = 17,
        TAGS_KEY_DEVICE_USB_IP_CONNECTION_STATUS = 18,
        TAGS_KEY_DEVICE_USBDEVICE_PRODUCT_COUNT = 19,
        TAGS_KEY_DEVICE_USBDEVICE_PRODUCT = 20,
        TAGS_KEY_DEVICE_USB_SUBSCRIPTION_ID = 21,
        TAGS_KEY_DEVICE_SERIAL_IP_CONNECTION_STATUS = 22,
        TAGS_KEY_DEVICE_SERIAL_SUBSCRIPTION_ID = 23,
        TAGS_KEY_DEVICE_REMOTE_UPGRADE_FILE_STATUS = 24,
        TAGS_KEY_DEVICE_REMOTE_UPGRADE_STAGE = 25,
        TAGS_KEY_DEVICE_REMOTE_UPGRADE_PROGRESS = 26,
        TAGS_KEY_DEVICE_REMOTE_PROFILE_FILE_STATUS = 27,
        TAGS_KEY_DEVICE_REMOTE_PROFILE_APPLY_STATE = 28,
        TAGS_KEY_DEVICE_REMOTE_PROFILE_REBOOT = 29,
        TAGS_KEY_DEVICE_PREVIEW_STATUS = 30,
        TAGS_KEY_DEVICE_IGMP_VERSION = 31,
        TAGS_KEY_DEVICE_CONNECT_TRIGGER = 32,
        TAGS_KEY_DEVICE_SUPPORT_KVM = 33,
        TAGS_KEY_DEVICE_SUPPORT_RS232 = 34,
        TAGS_KEY_NETWORK_INTERFACE_NAME = 35,
        TAGS_KEY_NETWORK_INTERFACE_MODE = 36,
        TAGS_KEY_NETWORK_INTERFACE_IP_ADDRESS = 37,
        TAGS_KEY_NETWORK_INTERFACE_SUBNET_MASK = 38,
        TAGS_KEY_NETWORK_INTERFACE_GATEWAY = 39,
        TAGS_KEY_NETWORK_INTERFACE_LINK_SPEED = 40,
        TAGS_KEY_NETWORK_INTERFACE_RX_BITRATE = 41,
        TAGS_KEY_NETWORK_INTERFACE_TX_BITRATE = 42,
        TAGS_KEY_NETWORK_INTERFACE_INST = 43,
        TAGS_KEY_HDMI_OUTPUT_STATE = 44,
        TAGS_KEY_HDMI_CEC_STANDARD_COMMAND = 45,
        TAGS_KEY_HDMI_CEC_CUSTOM_COMMAND = 46,
        TAGS_KEY_HDMI_EDID_MODE = 47,
        TAGS_KEY_HDMI_HDR = 48,
        TAGS_KEY_HDMI_HDR_PASS_THROUGH = 49,
        TAGS_KEY_HDMI_INPUT_HDCP = 50,
        TAGS_KEY_HDMI_OUTPUT_TRANSMITTER = 51,
        TAGS_KEY_HDMI_OUTPUT_SWITCHING = 52,
        TAGS_KEY_HDMI_OUTPUT_TIMEOUT = 53,
        TAGS_KEY_HDMI5V_OUTPUT_CLOSE_TIMEOUT = 54,
        TAGS_KEY_HDMI_MONIT_TRANSMITTER = 55,
        TAGS_KEY_HDMI_INPUT_AUDIO_TYPE = 56,
        TAGS_KEY_HDMI_INPUT_AUDIO_BIT_DEPTH = 57,
        TAGS_KEY_HDMI_INPUT_AUDIO_SAMPLE_RATE = 58,
        TAGS_KEY_HDMI_INPUT_AUDIO_CHANNEL_NUMBER = 59,
        TAGS_KEY_HDMI_VOLUME = 60,
        TAGS_KEY_HDMI_AUDIO_MUTE = 61,
        TAGS_KEY_HDMI_INPUT_CONNECTION_STATUS = 62,
        TAGS_KEY_HDBT_PSE_ENABLE = 63,
        TAGS_KEY_HDBT_PSE_MODE_SELECT = 64,
        TAGS_KEY_HDBT_CONNECT_LINK_SPEED_STATUS = 65,
        TAGS_KEY_HDBT_CONNECT_LINK_STATUS = 66,
        TAGS_KEY_RS232_STATE = 67,
        TAGS_KEY_RS232_SPEED = 68,
        TAGS_KEY_RS232_DATA_BITS = 69,
        TAGS_KEY_RS232_STOP_BITS = 70,
        TAGS_KEY_RS232_FLOW_CTL = 71,
        TAGS_KEY_RS232_PARITY = 72,
        TAGS_KEY_RS232_HEX_MODE = 73,
        TAGS_KEY_RS232_CUSTOMER_CMD_NAME = 74,
        TAGS_KEY_RS232_CUSTOMER_RAW_CMD = 75,
        TAGS_KEY_RS232_CUSTOMER_HEX_MODE = 76,
        TAGS_KEY_RS232_CUSTOMER_INST = 77,
        TAGS_KEY_RS232_CUSTOMER_CMD_COUNT = 78,
        TAGS_KEY_RS232_READ_DATA_TIMEOUT = 79,
        TAGS_KEY_RS232_CLIENT_PORT = 80,
        TAGS_KEY_VIDEO_WALL_MATRIX_SIZE = 81,
        TAGS_KEY_VIDEO_WALL_PANEL_ID = 82,
        TAGS_KEY_VIDEO_WALL_PANEL_RESOLUTION = 83,
        TAGS_KEY_VIDEO_WALL_PANEL_FRAMERATE = 84,
        TAGS_KEY_VIDEO_WALL_PANEL_ROTATION = 85,
        TAGS_KEY_VIDEO_WALL_LEFT_PIXELS = 86,
        TAGS_KEY_VIDEO_WALL_RIGHT_PIXELS = 87,
        TAGS_KEY_VIDEO_WALL_TOP_PIXELS = 88,
        TAGS_KEY_VIDEO_WALL_BOTTOM_PIXELS = 89,
        TAGS_KEY_VIDEOWALL_MODE = 90,
        TAGS_KEY_ANALOG_AUDIO_DIRECTION = 91,
        TAGS_KEY_ANALOG_AUDIO_STATE = 92,
        TAGS_KEY_ANALOG_AUDIO_SOURCE_SELECTION = 93,
        TAGS_KEY_ANALOG_AUDIO_VOLUME = 94,
        TAGS_KEY_ANALOG_AUDIO_MUTE = 95,
        TAGS_KEY_DANTE_AUDIO_OUTPUT_STATE = 96,
        TAGS_KEY_DANTE_AUDIO_SOURCE_SELECT = 97,
        TAGS_KEY_DANTE_INPUT_SAMPLE_RATE = 98,
        TAGS_KEY_DANTE_INPUT_CHANNELS = 99,
        TAGS_KEY_DANTE_AUDIO_STREAM_VOLUME = 100,
        TAGS_KEY_DANTE_AUDIO_MUTE = 101,
        TAGS_KEY_DAISY_CHAIN_ENABLE = 102,
        TAGS_KEY_DAISY_CHAIN_BASE_CONNECTOR = 103,
        TAGS_KEY_DAISY_CHAIN_BRIDGED_CONNECTOR = 104,
        TAGS_KEY_DAISY_CHAIN_TRAFFIC_FORWARD_MODE = 105,
        TAGS_KEY_STREAM_TYPE = 106,
        TAGS_KEY_STREAM_INTERFACE = 107,
        TAGS_KEY_STREAM_DST_IP_ADDRESS = 108,
        TAGS_KEY_STREAM_DST_PORT = 109,
        TAGS_KEY_STREAM_STATE = 110,
        TAGS_KEY_STREAM_LINK_STATUS = 111,
        TAGS_KEY_STREAM_MODE = 112,
        TAGS_KEY_STREAM_INST = 113,
        TAGS_KEY_STREAM_MULTICAST_ADDRESS_ASSIGN_MODE = 114,
        TAGS_KEY_VIDEO_INPUT_SELECTION = 115,
        TAGS_KEY_VIDEO_STREAM_OUTPUT_STATE = 116,
        TAGS_KEY_VIDEO_CODEC_STATE = 117,
        TAGS_KEY_VIDEO_STREAM_CODEC = 118,
        TAGS_KEY_VIDEO_STREAM_COLOR_MODE = 119,
        TAGS_KEY_VIDEO_STREAM_CHROMA_FORMAT = 120,
        TAGS_KEY_VIDEO_STREAM_COLOR_DEPTH = 121,
        TAGS_KEY_VIDEO_STREAM_INPUT_CHROMA_FORMAT_STATUS = 122,
        TAGS_KEY_VIDEO_STREAM_INPUT_COLOR_DEPTH_STATUS = 123,
        TAGS_KEY_VIDEO_STREAM_CHROMA_FORMAT_STATUS = 124,
        TAGS_KEY_VIDEO_STREAM_COLOR_DEPTH_STATUS = 125,
        TAGS_KEY_VIDEO_STREAM_BIT_RATE_MODE = 126,
        TAGS_KEY_VIDEO_STREAM_PROFILE_MODE = 127,
        TAGS_KEY_VIDEO_STREAM_BPP = 128,
        TAGS_KEY_VIDEO_STREAM_HDCP = 129,
        TAGS_KEY_VIDEO_STREAM_RESOLUTION = 130,
        TAGS_KEY_VIDEO_STREAM_OUTPUT_FORMAT_MODE = 131,
        TAGS_KEY_VIDEO_STREAM_OUTPUT_MANUAL_RESOLUTION = 132,
        TAGS_KEY_VIDEO_STREAM_OUTPUT_MANUAL_FRAME_RATE = 133,
        TAGS_KEY_VIDEO_STREAM_SWITCHING_MODE = 134,
        TAGS_KEY_VIDEO_STREAM_SWITCHING_DISPLAY = 135,
        TAGS_KEY_VIDEO_HDCP_TRANSMITTER = 136,
        TAGS_KEY_VIDEO_HDCP_PORT = 137,
        TAGS_KEY_VIDEO_INPUT_HDCP_IP_ADDRESS = 138,
        TAGS_KEY_VIDEO_INPUT_HDCP_PORT = 139,
        TAGS_KEY_VIDEO_HDCP_RIV = 140,
        TAGS_KEY_VIDEO_HDCP_PRIVATE_KEY = 141,
        TAGS_KEY_VIDEO_STREAM_BITRATE = 142,
        TAGS_KEY_VIDEO_STREAM_ASPECT_RATIO_MODE = 143,
        TAGS_KEY_VIDEO_INPUT_HDCP_CAP = 144,
        TAGS_KEY_VIDEO_IP_INPUT_STREAM_TYPE = 145,
        TAGS_KEY_VIDEO_DECODE_MODE = 146,
        TAGS_KEY_VIDEO_DECODE_SRC_QUEUE_CACHING_MS = 147,
        TAGS_KEY_VIDEO_ENCODE_MODE = 148,
        TAGS_KEY_AUDIO_INPUT_SELECTION = 149,
        TAGS_KEY_AUDIO_STREAM_TYPE = 150,
        TAGS_KEY_AUDIO_STREAM_BIT_DEPTH = 151,
        TAGS_KEY_AUDIO_STREAM_SAMPLE_RATE = 152,
        TAGS_KEY_AUDIO_STREAM_CHANNEL_NUMBER = 153,
        TAGS_KEY_AUDIO_HDCP_PORT = 154,
        TAGS_KEY_AUDIO_INPUT_HDCP_IP_ADDRESS = 155,
        TAGS_KEY_AUDIO_INPUT_HDCP_PORT = 156,
        TAGS_KEY_AUDIO_HDCP_RIV = 157,
        TAGS_KEY_AUDIO_HDCP_PRIVATE_KEY = 158,
        TAGS_KEY_AUDIO_STREAM_VOLUME = 159,
        TAGS_KEY_AUDIO_STREAM_MUTE = 160,
        TAGS_KEY_AUDIO_CODEC_STATE = 161,
        TAGS_KEY_AUDIO_CODEC_MODE = 162,
        TAGS_KEY_AUDIO_MANUAL_CODEC_TYPE = 163,
        TAGS_KEY_AUDIO_MANUAL_CODEC_PROFILE = 164,
        TAGS_KEY_AUDIO_MANUAL_CODEC_BITRATE = 165,
        TAGS_KEY_AUDIO_CODEC_STATUS = 166,
        TAGS_KEY_AUDIO_INPUT_SOURCE_TYPE = 167,
        TAGS_KEY_AUDIO_INPUT_CODEC_TYPE = 168,
        TAGS_KEY_AUDIO_INPUT_CODEC_PROFILE = 169,
        TAGS_KEY_AUDIO_OUTPUT_CODEC_TYPE = 170,
        TAGS_KEY_AUDIO_OUTPUT_CODEC_PROFILE = 171,
        TAGS_KEY_AUDIO_IP_INPUT_STREAM_TYPE = 172,
    };

    // The events of the node's event thread.
    enum NmosEventType_e : int32_t
    {
        NMOS_EVENT_REREGISTER = 2,
        NMOS_EVENT_VARS = 6,
        NMOS_EVENT_UPDATE_RESOURCE = 7,
        NMOS_EVENT_P2P_INFO = 8,  // the peers the library reports
    };

    // The kind of resource an update-resource request names; only the device is acted on.
    enum NmosResourceType_e : int32_t
    {
        NMOS_RESOURCE_TYPE_DEVICE = 0,
    };

    using TagsKeyMap_t = std::map<TagType_e, std::map<TagsKey_e, std::string>>;
    using TagsRegisterMap_t = std::map<TagType_e, std::map<TagsKey_e, std::map<UnitMode_e, std::string>>>;

    // Tag names by kind and key: all 173.
    static const TagsKeyMap_t m_TagsKeyMap;
    // The data-model variable each tag mirrors, by kind, key and unit mode (an empty label: units
    // of that mode have none). 161 keys, each with a decoder and an encoder entry; the other 12
    // tags get their values when the records are built.
    static const TagsRegisterMap_t m_TagsRegisterMap;

    // The name of the group-hint tag of every sender and receiver.
    static constexpr const char* NMOS_GROUP_HINT_TAG = "urn:x-nmos:tag:grouphint/v1.0";
    // The mDNS group let through the FPGA receive filter of each network interface.
    static constexpr const char* MDNS_MULTICAST_ADDRESS = "224.0.0.251";
    // Where the node puts what it hands to the upload handlers (IS-05 SDP, remote profiles).
    static constexpr const char* NMOS_UPLOAD_DIR = "/mnt/upload/";
    // The destination address that disables a stream.
    static constexpr const char* STREAM_DISABLED_ADDRESS = "255.255.255.254";
    // Signal states of an IS-11 input or output.
    static constexpr const char* SIGNAL_PRESENT = "signal_present";
    static constexpr const char* NO_SIGNAL = "no_signal";

    static constexpr uint16_t MDNS_PORT = 5353;
    // The receive-processor entry and channel of the mDNS filter.
    static constexpr uint32_t MDNS_RX_ENTRY = 6;
    static constexpr uint32_t MDNS_RX_CHANNEL = 6;
    static constexpr const char* PRIVATE_CTL_RESTART_GOP = "ReStartVcuGop";

    // The start waits for carrier on the NMOS interface, looking again after this long.
    static constexpr uint32_t START_RETRY_MS = 1000;
    // Of the changes of a bit-rate variable only every this many reaches the tags.
    static constexpr uint32_t BITRATE_TAG_EVERY = 5;
    // Events waiting beyond this many are dropped (logged), so a flood cannot exhaust memory.
    static constexpr size_t EVENT_QUEUE_CAPACITY = 1024;
    // Of a peer report, the devices and each device's streams beyond these are left out, and no
    // text of it is kept longer than PEER_TEXT_MAX bytes.
    static constexpr size_t MAX_PEER_DEVICES = 64;
    static constexpr size_t MAX_PEER_STREAMS = 16;
    static constexpr size_t PEER_TEXT_MAX = 256;
    // The lists of the peers the library reports.
    static constexpr const char* PEER_DEVICE_LIST = "NmosDevice";
    static constexpr const char* PEER_STREAM_LIST = "NmosDeviceStream";
    // The serial commands, whose rows some device tags list.
    static constexpr const char* SERIAL_COMMAND_LIST = "SerialCustomerCmd";

    // Builds the node's library object and opens the mDNS filter; the node is started later.
    NmosSubsystemController(ZEL::CZelServer& server, QW::CSchedule& schedule, IpFpgaHal& hal);
    virtual ~NmosSubsystemController();
    NmosSubsystemController(const NmosSubsystemController&) = delete;
    NmosSubsystemController& operator=(const NmosSubsystemController&) = delete;

    // Registration with the library, each record kind in the order of its map's keys. The device
    // goes first and is withdrawn last; the IS-11 inputs and outputs are added with the device and
    // never withdrawn. These run before the node's event thread does and then only on it.
    void AddDevice();
    void RemoveDevice();
    void AddSender();
    void RemoveSender();
    void AddReceiver();
    void RemoveReceiver();
    void AddInput();
    void AddOutput();
    // Hands the device record to the library under the resource lock, for threads that edited
    // its tags elsewhere; other resource types are not acted on.
    void UpdateResource(Nmos::Update_e update, NmosResourceType_e type, bool flag);

    // Opens the mDNS filter entry on each of the three network connectors.
    void EnableMdnsNetworkFilter();

    // Once the NMOS interface has carrier (else again after START_RETRY_MS): builds the records,
    // registers them and starts the library's node when nmosStartup is 1, watches the variables
    // the tags mirror and runs the event thread.
    void Start();
    // Ends the node's work: no retry, no watch, the event thread ended, the library's node
    // stopped. The root calls it before it undoes its wiring; the destructor calls it too.
    void StopNmos();
    bool CheckStartUpFlag() const;
    // A variable changed (name, instance text, value text): queued as event 6.
    void ProcessVarsEvent(const std::string& label, const std::string& inst, const std::string& value);
    // The private control "ReStartVcuGop" for the connected peer (journaled and logged: the node
    // sends no private control yet).
    void SendPrivateCtl();
    // The USB/IP server's device list changed: the device tags follow it and event 7 is queued.
    void UpdateUsbIpServerStatus();
    // Queues event 7 (the device record handed to the library again) and event 2.
    void InsertUpdateResourceEvent(Nmos::Update_e update, NmosResourceType_e type, bool flag);
    void InsertReRegisterEvent();
    // Returns once every queued event has been handled (at once while the event thread does not
    // run). For tests and the fuzzer.
    void WaitForEvents();

    // Rows of the serial commands made and removed: the device tags that list them follow, and
    // event 7 hands the device to the library.
    void ExecuteRowCreate(ZEL::CRowS& rows, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;
    void ExecuteRowDestroy(ZEL::COpS& ops, ZEL::CTxnS& txn, ZEL::CServerDataEngine& engine) override;

    // Watched variables.
    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    void SubscribeRestartEncoderStreamGop(const QW::CFunctor<void()>& functor);
    void UnsubscribeRestartEncoderStreamGop(const QW::CFunctor<void()>& functor);
    // The functor gets the EDID file to apply: a bare file name, never a path.
    void SubscribeApplyEdid(const QW::CFunctor<void(const std::string&)>& functor);
    void UnsubscribeApplyEdid(const QW::CFunctor<void(const std::string&)>& functor);

    // Library callbacks, on the library's thread.
    void HandlePrivateCtl(const Nmos::NmosBroadcaster::PrivateCtlStatus_t& status);
    void HandleIs11ConstraintsUpdate(const Nmos::NmosBroadcaster::Is11ConstraintsStatus_t& status);

    // A data-model text as the number or enumeration it gives, starting from `value`: a decimal
    // number (leading blanks skipped, read up to the first character that cannot continue it; 0
    // for a text that does not begin with one), "true" 1 and "false" 0 in any letter case; an
    // empty or all-blank text leaves `value` as it is (the node's own rule: QW::Str::FromStr
    // makes such a text 0).
    template <class T>
    static T FromText(const std::string& text, T value)
    {
        if (text.find_first_not_of(" \t\n\v\f\r") != std::string::npos)
        {
            QW::Str::FromStr(text, value);
        }
        return value;
    }

    // A name an IS-11 controller gave for an EDID file that may reach the EDID stores: not empty,
    // not ".", no "/", no "..", no control character.
    static bool IsBareFileName(const std::string& name);

protected:
    struct NmosEvent_t
    {
        NmosEventType_e type = NMOS_EVENT_VARS;
        std::string label;
        std::string inst;
        std::string value;
        Nmos::Update_e update = Nmos::UPDATE_MODIFY;
        NmosResourceType_e resource = NMOS_RESOURCE_TYPE_DEVICE;
        bool flag = false;
        Nmos::NmosBroadcaster::P2pInfoStatus_t peers;
    };
    // A watched variable feeds this tag.
    struct TagRef_t
    {
        TagType_e kind;
        TagsKey_e key;
    };

    // The records, built afresh from the data model.
    void DeviceConfig();
    void NmosConnectionConfig();
    void NmosReceiverConnectionConfig();
    // The event thread's handlers.
    void HandleNmosEvent(const NmosEvent_t& event);
    void HandleVarsEvent(const std::string& label, const std::string& inst, const std::string& value);
    void UpdateDeviceTag(const std::string& label, const std::string& inst, const std::string& value, TagsKey_e key);
    void UpdateStreamTag(const std::string& label, const std::string& inst, const std::string& value, TagsKey_e key);
    void UpdateVideoTag(const std::string& label, const std::string& inst, const std::string& value, TagType_e kind,
                        TagsKey_e key);
    void UpdateAudioTag(const std::string& label, const std::string& inst, const std::string& value, TagType_e kind,
                        TagsKey_e key);
    void UpdateAncTag(const std::string& label, const std::string& inst, const std::string& value, TagType_e kind,
                      TagsKey_e key);
    void ExecuteReRegister();
    // The library's report of the peers, queued; and its handling: the rows of NmosDevice and
    // NmosDeviceStream.
    void HandleP2pInfo(const Nmos::NmosBroadcaster::P2pInfoStatus_t& status);
    void ReceiveP2pInfo(const Nmos::NmosBroadcaster::P2pInfoStatus_t& status);
    void RemovePeerRows();

    // The tags whose values are secret: those of the HDCP riv and private keys, and every tag
    // whose variable the data model declares secret.
    std::set<std::string> SecretTags() const;
    // Loads every adapter's address into the FPGA's mDNS responder and opens the mDNS filter.
    void InitConfig();

    log4cpp::Category& m_Log;
    ZEL::CZelServer& m_Server;
    QW::CSchedule& m_Schedule;
    IpFpgaHal& m_IpFpgaHal;

    Nmos::NmosConfigurator m_NmosConfigurator;
    // The records handed to the library, each kind by its key.
    Nmos::Device_t m_Device;
    std::map<std::string, Nmos::VideoSender_t> m_VideoSenders;
    std::map<std::string, Nmos::AudioSender_t> m_AudioSenders;
    std::map<std::string, Nmos::AncSender_t> m_AncSenders;
    std::map<std::string, Nmos::VideoReceiver_t> m_VideoReceivers;
    std::map<std::string, Nmos::AudioReceiver_t> m_AudioReceivers;
    std::map<std::string, Nmos::AncReceiver_t> m_AncReceivers;
    std::map<std::string, Nmos::Input_t> m_Is11Inputs;
    std::map<std::string, Nmos::Output_t> m_Is11Outputs;
    // Guards the device record while it is handed to the library and while threads other than
    // the node's event thread edit its tags.
    QW::CMutex m_ResourceMutex;

    // Read when the node starts.
    UnitMode_e m_UnitMode = UNIT_MODE_NONE;

    QW::CDelegate<void()> m_RestartEncoderStreamGopDelegate;
    QW::CDelegate<void(const std::string&)> m_ApplyEdidDelegate;

    // Watched variable (label, or label and stream instance) -> the tags it feeds.
    std::multimap<std::string, TagRef_t> m_WatchIndex;
    // The network adapters' row instances in the order of their index, as the multi-valued tags
    // list them.
    std::vector<std::string> m_AdapterInsts;
    // Changes of a bit-rate variable (label and instance) since one last reached the tags.
    std::map<std::string, uint32_t> m_BitrateChanges;

    std::atomic<bool> m_NodeStarted{false};
    std::atomic<bool> m_TagUpdateEnable{true};

private:
    void UpdateSenders(Nmos::Update_e update);
    void UpdateReceivers(Nmos::Update_e update);
    // Start() once the interface has carrier.
    void StartNode();
    bool HasCarrier(std::string& interfaceName) const;
    void Watch();
    void StartLibrary();
    void Queue(NmosEvent_t event);
    bool EventPass();
    void WakeEventThread();
    void SubscribeLibraryReports(bool subscribe);
    // The tag texts of a kind for a unit mode, read at the instances the builder names.
    std::string ReadVar(const std::string& label, const std::string& inst) const;
    std::string ReadUnitVar(const std::string& label) const;
    std::string NodeUuid(const std::string& name) const;
    template <class Record_t>
    void BuildStreamRecords(std::map<std::string, Record_t>& records, const std::string& list, TagType_e mediaKind,
                            uint32_t mediaType, UnitMode_e labels);
    template <class Video_t, class Audio_t, class Anc_t>
    void BuildRecordSet(UnitMode_e role, const std::string& list, Video_t& video, Audio_t& audio, Anc_t& anc);
    // Rebuilds the SerialCustomerCmd tags (74 to 78) from its rows.
    void FillSerialCommandTags();
    void FillUsbDeviceTags();

    QW::CSchedule::CEvent m_RetryEvent;
    std::unique_ptr<QW::CThread> m_EventThread;
    std::mutex m_QueueMutex;  // guards the queue and the flags below
    std::condition_variable m_QueueCondition;
    std::condition_variable m_IdleCondition;
    std::deque<NmosEvent_t> m_Queue;
    bool m_Busy = false;
    bool m_Stopping = false;
    bool m_ThreadRunning = false;
    bool m_Stopped = false;
};
