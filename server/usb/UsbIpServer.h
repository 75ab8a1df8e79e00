#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "CDelegate.h"
#include "CFunctor.h"
#include "CMessageQueue.h"
#include "COid.h"
#include "CSchedule.h"
#include "CSemaphore.h"
#include "CThread.h"
#include "CWakeEvent.h"
#include "FormatTypes.h"
#include "GpioController.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "ScheduledWork.h"
#include "TcpClient.h"
#include "UsbDeviceIdentity.h"
#include "UsbDeviceInfo_t.h"
#include "UsbDeviceMonitor.h"
#include "UsbEarlyMonitor.h"
#include "UsbEarlyNotifyMsg_t.h"
#include "UsbIpUtils.h"
#include "tinyalsa_mixer.h"

namespace ZEL
{
class CZelServer;
class CServerDataEngine;
}  // namespace ZEL

// The decoder's USB/IP exporter. It lists the USB devices plugged into the decoder in "UsbDevice",
// selects them within a resource budget of 5 points (one per HID interface, one for a camera, one
// for an audio function), binds the selected ones to usbip-host and, over the control channel to
// the encoder (TCP port 65128 of "usbipserverServerIpAddress"), announces every bound device that
// is not imported yet once a second, or sends a heartbeat. It serves the encoder's import requests
// on TCP port 3240, and accepts them only from the encoder it is connected to. A device the kernel
// announced and libusb never reported, a device whose strings cannot be read and a failed unbind
// power-cycle the USB ports (VBUS on GPIO pin 9); bind failures that pile up reload the usbip
// modules.
//
// Threads: "KVZ-UsbIpDMain" (connection tick, posts only), "KVZ-UsbIpDaemon" (import service),
// "KVZ-UsbIpDNotify" (device notifications), the monitors' threads (intake only), the control
// client's receive thread and the framework's event thread (HandleEvent); everything else runs on
// the schedule it is given, one event at a time.
class UsbIpServer : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    static constexpr const char* GROUP_NAME = "UsbIpServer";
    static constexpr const char* LIST_NAME = "UsbDevice";
    static constexpr uint8_t SCORE_BUDGET = 5;
    static constexpr size_t NOTIFY_QUEUE_SIZE = 16;
    static constexpr int32_t NOTIFY_PUT_WAIT_MS = 400;
    static constexpr uint32_t TICK_MS = 1000;
    static constexpr uint32_t DISABLED_TICK_MS = 500;
    // Messages sent without an answer before the connection counts as dead.
    static constexpr uint32_t LIFE_LIMIT = 8;
    static constexpr unsigned CONNECT_TIMEOUT_S = 2;
    static constexpr uint32_t CLOSE_DELAY_MS = 200;
    static constexpr uint32_t OPEN_DELAY_MS = 220;
    static constexpr uint32_t EARLY_WAIT_MS = 5000;
    static constexpr uint32_t VBUS_OFF_MS = 1000;
    static constexpr uint32_t MODULE_RELOAD_DELAY_MS = 100;
    // A bind failure counted when this many were counted before reloads the modules.
    static constexpr int RELOAD_AFTER_FAILURES = 5;
    static constexpr uint32_t LISTEN_RETRY_MS = 2000;
    static constexpr int ACCEPT_WAIT_MS = 2000;
    static constexpr unsigned VBUS_GPIO_PIN = 9;

    // The sound cards' mixers, as tinyalsa offers them.
    struct Mixer_t
    {
        std::function<mixer*(unsigned int card)> open = mixer_open;
        std::function<void(mixer*)> close = mixer_close;
        std::function<unsigned int(const mixer*)> numCtls = mixer_get_num_ctls;
        std::function<mixer_ctl*(mixer*, unsigned int)> getCtl = mixer_get_ctl;
        std::function<const char*(const mixer_ctl*)> name = mixer_ctl_get_name;
        std::function<int(mixer_ctl*, unsigned int, int)> setPercent = mixer_ctl_set_percent;
        std::function<int(mixer_ctl*, unsigned int, int)> setValue = mixer_ctl_set_value;
    };

    // What the exporter uses outside itself. The defaults are the real ones; tests replace some.
    struct Backend_t
    {
        std::function<bool()> daemonInit = &UsbIpUtils::DaemonInit;
        std::function<void()> daemonUninit = &UsbIpUtils::DaemonUninit;
        std::function<int()> daemonListen = &UsbIpUtils::DaemonListen;
        std::function<int(int)> daemonAccept = &UsbIpUtils::DaemonAccept;
        std::function<bool(int, std::string&)> daemonReceiveAttaching = &UsbIpUtils::DaemonReceiveAttaching;
        std::function<bool(const std::string&)> bindDevice = &UsbIpUtils::BindDevice;
        std::function<bool(const std::string&)> unbindDevice = &UsbIpUtils::UnbindDevice;
        // The entries of a hidapi enumeration of the identity.
        std::function<int(const UsbDeviceId_t&)> hidEntries = &CountHidEntries;
        std::function<bool(const UsbDeviceId_t&)> hasHid = &HasHidFunctions;
        std::function<bool(const UsbDeviceId_t&)> hasUvc = &HasUvcFunctions;
        std::function<bool(const UsbDeviceId_t&)> hasUac = &HasUacFunctions;
        // Empty: the exporter's device monitor reads them.
        std::function<int(const UsbDeviceId_t&, std::string&, std::string&)> stringDescriptors;
        Mixer_t mixer;
        uint16_t controlPort = 65128;
        // The connection tick's pause between passes; empty: a wait on the library clock that a
        // stop ends at once.
        std::function<void(uint32_t ms)> tickPause;
    };

    // One device of the list, keyed by its bus id.
    struct Device_t
    {
        bool selected = false;
        bool bound = false;
        int socket = -1;
        std::string busId;
        UsbDeviceId_t id;
        uint8_t score = 0;
        int bindFailures = 0;
        // Ours: what is read once when the device arrives, and whether a client deselected it
        // (the budget then leaves it alone until a client selects it again).
        bool hasUac = false;
        bool deselectedByClient = false;
    };

    struct EarlyDevice_t
    {
        std::string busId;
        uint64_t arrivalTime = 0;
        QW::CSchedule::CEvent timer;
    };

    UsbIpServer(ZEL::CZelServer& server, QW::CSchedule& schedule);
    UsbIpServer(ZEL::CZelServer& server, QW::CSchedule& schedule, Backend_t backend);
    ~UsbIpServer() override;
    UsbIpServer(const UsbIpServer&) = delete;
    UsbIpServer& operator=(const UsbIpServer&) = delete;

    void StartServer();
    void StopServer();

    void SubscribeUsbStatus(const QW::CFunctor<void()>& functor);
    void UnsubscribeUsbStatus(const QW::CFunctor<void()>& functor);

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // The monitors' subscribers (their threads): intake only.
    void GetDeviceNotifyMsg(const UsbDeviceNotifyMsg_t& msg);
    void GetEarlyNotifyMsg(const UsbEarlyNotifyMsg_t& msg);

    // The control client's handlers (its receive thread).
    void IncomingMsg(const char* data, size_t size);
    void Disconnection(const pipe_ret_t& ret);

    // The listed devices as they stand (a copy taken under the device-list mutex) and the total score.
    std::map<std::string, Device_t> Devices() const;
    uint8_t TotalScore() const;
    // Messages sent since the encoder last said anything.
    uint32_t LifeCounter() const { return m_LifeCounter; }

private:
    using Event_t = void (UsbIpServer::*)();

    // Threads' passes.
    bool ProcessDeviceNotifyThread();
    bool ConnectionTick();
    bool DaemonService();

    // Device list.
    void AddDeviceToDatabase(const UsbDeviceInfo_t& info, const std::string& manufacturer,
                             const std::string& product);
    void RemoveDeviceFromDatabase(const std::string& busId);
    void AddDeviceToList(const UsbDeviceInfo_t& info);
    void RemoveDeviceFromList(const std::string& busId);
    uint8_t CalculateDevResourceScore(const UsbDeviceId_t& id);
    void CheckAndSetupDevList();
    void UninitDevices();
    void SetupUacControl();
    // Unbinds the device, sets up the mixers for it and binds it again (device-list mutex held).
    void Rebind(Device_t& device);
    // Closes the device's import connection, when it has one (device-list mutex held).
    void CloseDeviceSocket(Device_t& device);
    bool IsListed(const std::string& busId) const;

    // Connection (schedule).
    void OpenConnections();
    void CloseConnections();
    void CloseOutdatedConnection();
    void SendExportOrHbeatMsg();
    void DisableUsbipServer();
    void CloseAllSockets();
    void UpdateNetworkStatus();
    void InitTcpClient();
    // True when the import connection comes from the encoder the control channel is connected to.
    bool FromConnectedEncoder(int socket) const;

    // Recovery (schedule).
    void ScheduleResetVbusPowerEvent();
    void ScheduleResetUsbipModulesEvent();
    void TurnVbusPowerOn();
    void TurnVbusPowerOff();
    void ClearEarlyDevices();
    void OpenListener();
    void CloseListener();

    // Posting on the schedule: a re-armable event (cancelled before it is posted again) or a job
    // nothing cancels.
    void Rearm(QW::CSchedule::CEvent& event, Event_t work, uint32_t delayMs);
    void PostNow(Event_t work);
    void PauseTick(uint32_t ms);

    void PublishVar(const std::string& label, const std::string& value);
    static uint32_t Number(const std::string& text);

    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_Engine;
    QW::CSchedule& m_Schedule;
    Backend_t m_Backend;
    log4cpp::Category& m_Log;
    QW::CMessageQueue<UsbDeviceNotifyMsg_t> m_NotifyQueue;
    QW::CThread m_NotifyThread;
    QW::CThread m_MainThread;
    QW::CThread m_DaemonThread;
    std::atomic<bool> m_NotifyStop{false};
    std::atomic<bool> m_TickStop{false};
    QW::CSemaphore m_TickWake{0};
    QW::CWakeEvent m_DaemonWake;      // ends the import service's wait for a connection on a cancel
    QW::CSemaphore m_DaemonPause{0};  // and its pause before it opens the listener again
    std::atomic<int> m_ListenFd{-1};
    std::atomic<uint32_t> m_LifeCounter{0};
    std::atomic<bool> m_Connected{false};
    std::atomic<bool> m_VbusResetting{false};
    std::atomic<uint32_t> m_EncoderAddress{0};  // the connected encoder's IPv4 address, network order
    bool m_ConnectFailureLogged = false;        // schedule only
    uint64_t m_ConnectedGeneration = 0;         // schedule only: the settings the connection was made with
    const ZEL::COid m_Inst{".1"};
    TcpClient m_Client;

    mutable std::mutex m_ConfigMutex;  // the connection settings below
    bool m_Enabled = false;
    std::string m_ServerAddress;
    NetworkConnector_e m_Nic = NETWORK_CONNECTOR_NONE;
    bool m_ConfigChanged = false;
    uint64_t m_ConfigGeneration = 0;  // counts the changes of the settings

    mutable std::mutex m_DevMutex;  // m_Devices, every entry, m_TotalScore
    std::map<std::string, Device_t> m_Devices;
    uint8_t m_TotalScore = 0;

    std::mutex m_EarlyMutex;  // m_EarlyDevices
    std::map<std::string, EarlyDevice_t> m_EarlyDevices;

    std::mutex m_EventMutex;  // ours: the five handles, re-armed from several threads
    QW::CSchedule::CEvent m_OpenEvent;
    QW::CSchedule::CEvent m_CloseEvent;
    QW::CSchedule::CEvent m_VbusPowerOnEvent;
    QW::CSchedule::CEvent m_ModuleReloadEvent;
    QW::CSchedule::CEvent m_DisableEvent;

    UsbDeviceMonitor m_DeviceMonitor;
    UsbEarlyMonitor m_EarlyMonitor;
    GpioController m_Gpio;
    QW::CDelegate<void()> m_UsbStatus;
    ScheduledWork m_Work;
};
