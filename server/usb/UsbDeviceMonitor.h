#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <libusb-1.0/libusb.h>
#include <log4cpp/Category.hh>

#include "CDelegate.h"
#include "CFunctor.h"
#include "CThread.h"
#include "UsbDescriptorData_t.h"
#include "UsbDeviceInfo_t.h"
#include "UsbTreeWatch.h"

// Tells its subscribers of every USB device that arrives (the ones present at the start included)
// and every one that leaves, and reads a device's manufacturer and product strings.
//
// On the board it watches libusb's hot plug on a context of its own: the arrivals of the devices
// present are delivered during StartMonitor on the thread that calls it, later ones on
// "KVZ-UsbDevMonitor". Under any other root the kernel's device tree of that root stands in for the
// bus (UsbTreeWatch): StartMonitor reports what is there on the calling thread and the thread looks
// again once a second. Subscribers must hand the work on rather than block; subscribing happens
// while the monitor is stopped.
class UsbDeviceMonitor
{
public:
    using NotifyFunctor_t = QW::CFunctor<void(const UsbDeviceNotifyMsg_t&)>;

    UsbDeviceMonitor();
    ~UsbDeviceMonitor();
    UsbDeviceMonitor(const UsbDeviceMonitor&) = delete;
    UsbDeviceMonitor& operator=(const UsbDeviceMonitor&) = delete;

    void StartMonitor();
    void StopMonitor();

    void SubscribeNotifyMsg(const NotifyFunctor_t& functor);
    void UnsubscribeNotifyMsg(const NotifyFunctor_t& functor);

    // The strings of the first attached device with the identity: 0 on success, negative on
    // failure. A string the device does not have leaves its text unchanged.
    int GetStringDescriptors(const UsbDeviceId_t& id, std::string& manufacturer, std::string& product);

    // The arrival message of a device from what was read of it; on failure the message is not
    // touched and the answer is the text the failure is logged with, nullptr on success.
    static const char* BuildAttachMsg(const UsbDescriptorData_t& data, UsbDeviceNotifyMsg_t& msg);

private:
    bool OnBoard() const { return m_OnBoard; }
    bool RegisterCallback();
    void DeregisterCallback();
    bool ProcessEvents();
    void WakeThread();

    static int LIBUSB_CALL HotplugCallbackAttach(libusb_context* context, libusb_device* device,
                                                 libusb_hotplug_event event, void* user);
    static int LIBUSB_CALL HotplugCallbackDetach(libusb_context* context, libusb_device* device,
                                                 libusb_hotplug_event event, void* user);
    static UsbDescriptorData_t ReadDescriptors(libusb_device* device);

    void Attach(const UsbDescriptorData_t& data);
    void Detach(uint8_t busNumber, uint8_t deviceAddress, const std::string& busId);
    void ScanTree();
    int GetTreeStrings(const UsbDeviceId_t& id, std::string& manufacturer, std::string& product);

    // What the tree scan keeps of a device entry it has seen (monitor thread, or StartMonitor
    // before the thread runs).
    struct TreeDevice_t
    {
        bool reported = false;       // its arrival was delivered
        bool failureLogged = false;  // its descriptors could not be read, and that was logged
        uint8_t busNumber = 0;
        uint8_t deviceAddress = 0;
    };

    QW::CThread m_Thread;
    log4cpp::Category& m_Log;
    const bool m_OnBoard;
    libusb_context* m_Context = nullptr;
    libusb_hotplug_callback_handle m_AttachHandle = -1;
    libusb_hotplug_callback_handle m_DetachHandle = -1;
    UsbTreeWatch m_TreeWatch;
    std::map<std::string, TreeDevice_t> m_TreeDevices;
    QW::CDelegate<void(const UsbDeviceNotifyMsg_t&)> m_Subscribers;
};
