#include "GadgetProcessor.h"

#include <algorithm>

#include "CFunctor.h"
#include "HidDevice.h"
#include "UacDevice.h"
#include "UsbDeviceIdentity.h"
#include "UvcDevice.h"

GadgetProcessor::Parts_t GadgetProcessor::MakeParts()
{
    Parts_t parts;
    parts.controller = std::make_unique<GadgetController>();
    parts.hid = std::make_unique<HidDevice>(*parts.controller);
    parts.uvc = std::make_unique<UvcDevice>(*parts.controller);
    parts.uac = std::make_unique<UacDevice>(*parts.controller);
    return parts;
}

GadgetProcessor::GadgetProcessor(QW::CSchedule& schedule) : GadgetProcessor(schedule, MakeParts())
{
}

GadgetProcessor::GadgetProcessor(QW::CSchedule& schedule, Parts_t parts)
    : m_Schedule(schedule),
      m_Controller(std::move(parts.controller)),
      m_HidDevice(std::move(parts.hid)),
      m_UvcDevice(std::move(parts.uvc)),
      m_UacDevice(std::move(parts.uac)),
      m_Semaphore(0),
      m_Thread(QW::MakeFunctor(this, &GadgetProcessor::UpdateGadget), "KVZ-GdgtProc", QW::CThread::GetPriority(),
               QW::CThread::GetPolicy()),
      m_Log(log4cpp::Category::getInstance("kvz.usbgdgtproc"))
{
    // The thread waits on the semaphore; a stop wakes it and it ends without building.
    m_Thread.SetCancelHook(QW::CFunctor<void()>::FromCallable(
        [this]
        {
            m_Stopping = true;
            m_Semaphore.Signal();
        }));
    m_Thread.Run();
}

GadgetProcessor::~GadgetProcessor()
{
    m_Thread.Cancel();
    {
        QW::CMutex::Guard lock(m_ListMutex);
        m_DeviceList.clear();
    }
    m_HidDevice->ClearFunctions();
    m_UvcDevice->ClearFunctions();
    m_UacDevice->ClearFunctions();
    m_Controller->RemoveGadget();
    {
        QW::CMutex::Guard lock(m_ListMutex);
        m_RetryEvent.Cancel();
        m_RetryEvent = QW::CSchedule::CEvent();
    }
    // A retry that runs now signals the semaphore, which must outlive it.
    m_Schedule.Flush();
}

void GadgetProcessor::SetUnitModel(const std::string& model)
{
    m_Controller->SetUnitModel(model);
}

void GadgetProcessor::GetUsbDeviceList(const std::vector<UsbDeviceId_t>& devices)
{
    {
        QW::CMutex::Guard lock(m_ListMutex);
        m_RetryEvent.Cancel();
        m_FailureCount = 0;
        m_DeviceList = devices;
    }
    m_Semaphore.Signal();
}

void GadgetProcessor::ScheduleRecreateGadget()
{
    m_Semaphore.Signal();
}

uint32_t GadgetProcessor::GetFailureCount() const
{
    QW::CMutex::Guard lock(m_ListMutex);
    return m_FailureCount;
}

bool GadgetProcessor::IsRetryPending() const
{
    QW::CMutex::Guard lock(m_ListMutex);
    return m_RetryEvent.IsPending();
}

void GadgetProcessor::ClassifyDevices(const std::vector<UsbDeviceId_t>& devices)
{
    m_HidList.clear();
    m_UvcList.clear();
    m_UacList.clear();
    bool uacFound = false;
    bool uvcFound = false;
    for (const UsbDeviceId_t& device : devices)
    {
        if (HasHidFunctions(device))
        {
            m_Log.debug("found out HID functions in device %04x:%04x", device.vendorId, device.productId);
            if (std::find(m_HidList.begin(), m_HidList.end(), device) == m_HidList.end())
            {
                m_HidList.push_back(device);
                m_Log.debug("add HID device %04x:%04x", device.vendorId, device.productId);
            }
        }
        if (HasUacFunctions(device))
        {
            m_Log.debug("Found out UAC functions in device %04x:%04x ", device.vendorId, device.productId);
            if (!uacFound)
                m_UacList.push_back(device);
            uacFound = true;
        }
        if (HasUvcFunctions(device))
        {
            m_Log.debug("found out UVC functions in device %04x:%04x", device.vendorId, device.productId);
            if (!uvcFound)
            {
                m_UvcList.push_back(device);
                m_Log.debug("add UVC device %04x:%04x", device.vendorId, device.productId);
            }
            uvcFound = true;
        }
    }
}

bool GadgetProcessor::UpdateGadget()
{
    if (!m_Semaphore.Wait() || m_Stopping)
        return false;
    std::vector<UsbDeviceId_t> devices;
    {
        // This pass is the rebuild a pending retry would make: a list that came while a build was
        // failing must not be followed by that build's retry. It builds the list it was woken for;
        // one that comes during the pass wakes the next pass.
        QW::CMutex::Guard lock(m_ListMutex);
        m_RetryEvent.Cancel();
        devices = m_DeviceList;
    }
    m_HidDevice->ClearFunctions();
    m_UvcDevice->ClearFunctions();
    m_UacDevice->ClearFunctions();
    m_Controller->RemoveGadget();
    ClassifyDevices(devices);
    if (m_HidList.empty() && m_UvcList.empty() && m_UacList.empty())
        return true;

    bool built = m_Controller->CreateGadget() == 0;
    if (built)
    {
        // The order of the instances and of the codes in the product id: UVC, then HID, then UAC.
        const bool uvc = m_UvcDevice->AddFunctions(m_UvcList);
        const bool hid = m_HidDevice->AddFunctions(m_HidList);
        const bool uac = m_UacDevice->AddFunctions(m_UacList);
        built = uvc && hid && uac && m_Controller->EnableGadget() == 0;
    }
    if (built)
    {
        QW::CThread::Sleep(ENABLE_DELAY_MS);
        const bool hid = m_HidDevice->EnableFunctions();
        const bool uac = m_UacDevice->EnableFunctions();
        const bool uvc = m_UvcDevice->EnableFunctions();
        built = hid && uac && uvc;
    }
    if (built)
    {
        {
            QW::CMutex::Guard lock(m_ListMutex);
            m_FailureCount = 0;
        }
        m_Log.debug("create gadget success");
        return true;
    }
    OnBuildFailure();
    return true;
}

void GadgetProcessor::OnBuildFailure()
{
    uint32_t count = 0;
    {
        QW::CMutex::Guard lock(m_ListMutex);
        if (m_FailureCount >= FAILURE_RETRY_LIMIT)
        {
            m_Log.debug("create gadget failure %d times", static_cast<int>(m_FailureCount));
            return;
        }
        count = ++m_FailureCount;
    }
    m_Log.debug("create gadget failure %d times", static_cast<int>(count));
    m_UvcDevice->ClearFunctions();
    m_HidDevice->ClearFunctions();
    m_UacDevice->ClearFunctions();
    m_Controller->ResetGadget();
    QW::CMutex::Guard lock(m_ListMutex);
    m_RetryEvent.Cancel();
    m_RetryEvent = m_Schedule.AddEvent(QW::MakeFunctor(this, &GadgetProcessor::ScheduleRecreateGadget),
                                       RETRY_DELAY_MS, false);
}
