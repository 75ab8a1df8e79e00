#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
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
#include "FormatTypes.h"
#include "IManagedEventSink.h"
#include "IZelHandler.h"
#include "ScheduledWork.h"
#include "TcpServer.h"
#include "UsbDeviceId_t.h"
#include "UsbDeviceInfo_t.h"
#include "UsbDeviceMonitor.h"
#include "UsbIpUtils.h"

namespace ZEL
{
class CZelServer;
class CServerDataEngine;
}  // namespace ZEL

// The encoder's USB/IP importer. It listens on TCP port 65128 for the exporter of a decoder and
// serves one exporter at a time (a newcomer wins; "usbipclientAllowedAddress", when set, is the
// only address served), exchanges heartbeats with it and imports over USB/IP every bus id it
// announces. A device the vhci bus then shows becomes ready: it gets a row in "UsbDevice" and its
// vendor:product id goes to the device-list subscribers (the gadget processor). Unready devices
// are dropped 4000 ms after the latest attach.
//
// Threads: "KVZ-UsbIpCAccept" (accepting exporters), "KVZ-UsbIpCNotify" (device notifications),
// the TCP library's connection threads and the monitor's thread (queue and post only) and the
// framework's event thread (HandleEvent); everything else runs on the schedule it is given.
class UsbIpClient : public ZEL::IManagedEventSink, public ZEL::IZelHandler
{
public:
    using DeviceListFunctor_t = QW::CFunctor<void(const std::vector<UsbDeviceId_t>&)>;

    static constexpr const char* GROUP_NAME = "UsbIpClient";
    static constexpr const char* LIST_NAME = "UsbDevice";
    static constexpr int32_t MSG_ENQUEUE_WAIT_MS = 400;
    static constexpr int MAX_CLIENT_NUM = 8;
    static constexpr size_t RX_QUEUE_SIZE = 64;
    static constexpr size_t NOTIFY_QUEUE_SIZE = 16;
    static constexpr uint32_t HEARTBEAT_MS = 1000;
    // Heartbeats sent without an answer before the exporter counts as gone.
    static constexpr uint32_t HEARTBEAT_LIMIT = 8;
    static constexpr uint32_t ACCEPT_RETRY_MS = 1000;
    static constexpr uint32_t UNREADY_TIMEOUT_MS = 4000;
    static constexpr uint32_t READY_DELAY_MS = 0;
    static constexpr uint32_t REMOVED_DELAY_MS = 2000;
    static constexpr uint32_t UNREADY_DELAY_MS = 3000;
    // The vhci bus's bus ids begin with this.
    static constexpr const char* VHCI_BUS_PREFIX = "3-";

    // What the importer uses outside itself. The defaults are the real ones; tests replace some.
    struct Backend_t
    {
        std::function<void()> clientInit = &UsbIpUtils::ClientInit;
        std::function<void()> clientUninit = &UsbIpUtils::ClientUninit;
        std::function<int(const std::string&, const std::string&, NetworkConnector_e)> attachDevice =
            &UsbIpUtils::AttachDevice;
        std::function<bool(const std::string&)> detachDevice = &UsbIpUtils::DetachDevice;
        std::function<bool(const std::string&, std::string&, std::string&, int&)> getRemoteInfo =
            &UsbIpUtils::GetRemoteInfo;
        // Empty: the importer's device monitor reads them.
        std::function<int(const UsbDeviceId_t&, std::string&, std::string&)> stringDescriptors;
        uint16_t controlPort = 65128;
    };

    // One device imported from an exporter, keyed by the exporter's bus id.
    struct Device_t
    {
        std::string localBusid;  // on the vhci bus; empty until ready
        std::string remoteBusid;
        std::string ip;
        UsbDeviceId_t id;
        int fd = -1;
        bool ready = false;
    };

    // One served exporter, keyed by its IP address.
    struct Client_t
    {
        uint32_t hbeatCount = 0;
        std::string ip;
        uint16_t port = 0;
        int fd = -1;
        std::map<std::string, Device_t> devices;
    };

    struct TcpRxMsg_t
    {
        std::string ip;
        uint16_t port = 0;
        std::string msg;
    };

    struct TcpDisconnectMsg_t
    {
        std::string ip;
        uint16_t port = 0;
    };

    UsbIpClient(ZEL::CZelServer& server, QW::CSchedule& schedule);
    UsbIpClient(ZEL::CZelServer& server, QW::CSchedule& schedule, Backend_t backend);
    ~UsbIpClient() override;
    UsbIpClient(const UsbIpClient&) = delete;
    UsbIpClient& operator=(const UsbIpClient&) = delete;

    void StartClient();
    void StopClient();

    // Returns the number of subscribers.
    size_t SubscribeDeviceList(const DeviceListFunctor_t& functor);
    void UnsubscribeDeviceList(const DeviceListFunctor_t& functor);

    void HandleEvent(const std::string& label, const ZEL::COid& inst, const std::string& oldValue,
                     const std::string& newValue, const ZEL::CParam& value) override;

    // The monitor's subscriber (its thread, or the starting thread): queue only.
    void GetDeviceNotifyMsg(const UsbDeviceNotifyMsg_t& msg);

    // The control server's handlers (its connection threads): queue and post only.
    void IncomingMsg(const std::string& ip, unsigned short port, const std::string& text);
    void Disconnected(const std::string& ip, unsigned short port, const std::string& reason);

    // The served exporters as they stand (a copy taken under the clients' lock).
    std::map<std::string, Client_t> Clients() const;
    NetworkConnector_e Nic() const;
    // Device notifications handled to their end so far.
    size_t NotificationsHandled() const { return m_NotificationsHandled; }

private:
    // Threads' passes.
    bool ProcessTcpServerAcceptThread();
    bool ProcessDeviceNotifyThread();

    // Exporter connections.
    void InitTcpServer();
    bool IsClientIpExsit(const std::string& ip) const;
    void DisconnectUsbipClients(const std::string& newcomer);
    void UninitDevices();
    void CloseTcpClient(Client_t& client);
    // Closes its connection, releases its devices and forgets it (clients' lock held).
    void RemoveClient(std::map<std::string, Client_t>::iterator client);
    void ScheduleTcpRxMsgEvent();
    void ProcessTcpServerRxMsg(const TcpRxMsg_t& msg);
    void ScheduleDisconnectEvent();
    void ScheduleHeartBeatEvent();
    bool Allowed(const std::string& ip) const;

    // Devices.
    void AttachRemoteDevice(const std::string& ip, const std::string& remoteBusid);
    void ProcessDeviceNotifyMsg(const UsbDeviceNotifyMsg_t& msg);
    void ScheduleClearUnreadyDeviceEvent();
    void RemoveDevicesInClient(Client_t& client);
    void CloseUsbipDevice(Device_t& device);
    // Closes an attach socket this importer still owns, once (clients' lock held).
    void CloseOwnedSocket(int& fd);
    // Releases a vhci device that no entry claims, with the socket its port record names.
    void ReleaseUnclaimed(const std::string& localBusid, int recordedSocket);
    void AddDeviceToDatabase(const UsbDeviceInfo_t& info);
    void RemoveDeviceFromDatabase(const std::string& localBusid);
    void RefreshDeviceList(bool& anyUnready);
    void NotifyUsbGadget(unsigned delayMs);
    void PutDeviceListFunctor();

    static uint32_t Number(const std::string& text);

    ZEL::CZelServer& m_Server;
    ZEL::CServerDataEngine& m_DataEngine;
    QW::CSchedule& m_Schedule;
    Backend_t m_Backend;
    QW::CMessageQueue<UsbDeviceNotifyMsg_t> m_NotifyMsgQueue;
    QW::CMessageQueue<TcpRxMsg_t> m_TcpRxMsgQueue;
    QW::CMessageQueue<TcpDisconnectMsg_t> m_TcpDisconnectMsgQueue;
    QW::CThread m_AcceptThread;
    QW::CThread m_NotifyThread;
    std::atomic<bool> m_AcceptStop{false};
    std::atomic<bool> m_NotifyStop{false};
    std::atomic<size_t> m_NotificationsHandled{0};
    QW::CSemaphore m_AcceptPause{0};  // the accept's retry pause, ended at once by a cancel
    const ZEL::COid m_Oid{".1"};
    log4cpp::Category& m_Log;

    mutable std::mutex m_ConfigMutex;  // the settings below
    NetworkConnector_e m_Nic = NETWORK_CONNECTOR_NONE;
    uint32_t m_Enable = 0;
    std::string m_AllowedAddress;

    // Re-entrant: a removal made under it asks for a new list, which reads the devices again.
    mutable std::recursive_mutex m_ClientsMutex;  // m_Clients, every client's devices, m_OwnedSockets
    std::map<std::string, Client_t> m_Clients;
    // The attach sockets this importer has not closed yet, whether an entry holds them or not.
    std::set<int> m_OwnedSockets;

    std::recursive_mutex m_DeviceListMutex;  // m_DeviceList and its delivery
    std::vector<UsbDeviceId_t> m_DeviceList;

    std::mutex m_EventMutex;  // the two handles, re-armed from several threads
    QW::CSchedule::CEvent m_NotifyGadgetEvent;
    QW::CSchedule::CEvent m_ClearUnreadyEvent;

    TcpServer m_TcpServer;
    bool m_TcpServerStarted = false;
    UsbDeviceMonitor m_DeviceMonitor;
    QW::CDelegate<void(const std::vector<UsbDeviceId_t>&)> m_DeviceListDelegate;
    ScheduledWork m_Work;
};
