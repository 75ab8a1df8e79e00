#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "CMutex.h"
#include "CSchedule.h"
#include "CSemaphore.h"
#include "CThread.h"
#include "GadgetController.h"
#include "GadgetFunctionSet.h"
#include "UsbDeviceId_t.h"

// The entry of the USB gadget bridge on an encoder. Every device list the USB/IP importer delivers
// makes it tear the one gadget down and build it again on its thread "KVZ-GdgtProc": the devices
// sorted into HID, UVC and UAC candidates, the gadget created, each set's functions added, the
// gadget bound, and the relays started. A failed build is retried 2000 ms later on the USB
// subsystem's schedule, at most FAILURE_RETRY_LIMIT times, each retry after a reload of the gadget
// kernel modules.
class GadgetProcessor
{
public:
    static constexpr uint32_t FAILURE_RETRY_LIMIT = 4;
    static constexpr uint32_t RETRY_DELAY_MS = 2000;
    static constexpr uint32_t ENABLE_DELAY_MS = 200;

    // The controller and the three function sets the processor drives; the sets act on the
    // controller.
    struct Parts_t
    {
        std::unique_ptr<GadgetController> controller;
        std::unique_ptr<GadgetFunctionSet> hid;
        std::unique_ptr<GadgetFunctionSet> uvc;
        std::unique_ptr<GadgetFunctionSet> uac;
    };
    // The unit's own: the controller (which loads the gadget kernel modules) and the HID, UVC and
    // UAC sets on it.
    static Parts_t MakeParts();

    explicit GadgetProcessor(QW::CSchedule& schedule);
    GadgetProcessor(QW::CSchedule& schedule, Parts_t parts);
    ~GadgetProcessor();
    GadgetProcessor(const GadgetProcessor&) = delete;
    GadgetProcessor& operator=(const GadgetProcessor&) = delete;

    void SetUnitModel(const std::string& model);
    // The subscriber of the importer's ready-device list (on the schedule's thread): cancels a
    // pending retry, resets the failure count, keeps a copy and wakes the gadget thread. An empty
    // list removes the gadget.
    void GetUsbDeviceList(const std::vector<UsbDeviceId_t>& devices);
    // The delayed retry: wakes the gadget thread.
    void ScheduleRecreateGadget();
    // One rebuild pass; false ends the gadget thread.
    bool UpdateGadget();

    uint32_t GetFailureCount() const;
    bool IsRetryPending() const;

private:
    void ClassifyDevices(const std::vector<UsbDeviceId_t>& devices);
    void OnBuildFailure();

    QW::CSchedule& m_Schedule;
    std::unique_ptr<GadgetController> m_Controller;
    std::unique_ptr<GadgetFunctionSet> m_HidDevice;
    std::unique_ptr<GadgetFunctionSet> m_UvcDevice;
    std::unique_ptr<GadgetFunctionSet> m_UacDevice;
    std::vector<UsbDeviceId_t> m_DeviceList;  // the last list received
    std::vector<UsbDeviceId_t> m_HidList;     // the last classification, the gadget thread's
    std::vector<UsbDeviceId_t> m_UvcList;
    std::vector<UsbDeviceId_t> m_UacList;
    mutable QW::CMutex m_ListMutex;  // guards the device list, the retry handle and the failure count
    QW::CSemaphore m_Semaphore;
    std::atomic<bool> m_Stopping{false};
    QW::CThread m_Thread;
    QW::CSchedule::CEvent m_RetryEvent;
    uint32_t m_FailureCount = 0;
    log4cpp::Category& m_Log;
};
