#include "UsbDeviceMonitor.h"

#include "LibusbBusId.h"
#include "Path.h"
#include "UsbDeviceIdentity.h"
#include "UsbSysfsTree.h"

namespace
{
constexpr int ANY = LIBUSB_HOTPLUG_MATCH_ANY;
constexpr size_t STRING_BUFFER_SIZE = 256;
}  // namespace

UsbDeviceMonitor::UsbDeviceMonitor()
    : m_Thread(QW::MakeFunctor(this, &UsbDeviceMonitor::ProcessEvents), "KVZ-UsbDevMonitor",
               QW::CThread::GetPriority(), QW::CThread::GetPolicy()),
      m_Log(log4cpp::Category::getInstance("kvz.usbdevmonitor")),
      m_OnBoard(QW::Path::IsBoardRoot())
{
    m_Thread.SetCancelHook(QW::MakeFunctor(this, &UsbDeviceMonitor::WakeThread));
    if (!OnBoard())
    {
        return;
    }
    if (libusb_init(&m_Context) != LIBUSB_SUCCESS)
    {
        m_Context = nullptr;
        m_Log.error("init libusb failed");
    }
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0)
    {
        m_Log.error("hotplug capabilities are not supported on this platform");
    }
}

UsbDeviceMonitor::~UsbDeviceMonitor()
{
    if (m_Thread.IsValid())
    {
        m_Thread.Cancel();
    }
    DeregisterCallback();
    m_Thread.Pause();
    m_AttachHandle = -1;
    m_DetachHandle = -1;
    if (m_Context != nullptr)
    {
        libusb_exit(m_Context);
        m_Context = nullptr;
    }
    m_Subscribers.Clear();
}

void UsbDeviceMonitor::StartMonitor()
{
    m_Log.debug("start usb device monitor");
    // The wake of the previous thread's end is spent.
    m_TreeWatch.Reset();
    RegisterCallback();
    m_Thread.Run();
}

void UsbDeviceMonitor::StopMonitor()
{
    m_Log.debug("stop usb device monitor");
    DeregisterCallback();
    m_Thread.Pause();
    m_AttachHandle = -1;
    m_DetachHandle = -1;
    m_Thread.Cancel();
}

void UsbDeviceMonitor::SubscribeNotifyMsg(const NotifyFunctor_t& functor)
{
    m_Subscribers.Subscribe(functor);
}

void UsbDeviceMonitor::UnsubscribeNotifyMsg(const NotifyFunctor_t& functor)
{
    m_Subscribers.Unsubscribe(functor);
}

bool UsbDeviceMonitor::RegisterCallback()
{
    if (!OnBoard())
    {
        // What libusb's enumeration does at the registration: every device present arrives now.
        m_TreeDevices.clear();
        ScanTree();
        return true;
    }
    if (m_Context == nullptr ||
        libusb_hotplug_register_callback(
            m_Context, LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, LIBUSB_HOTPLUG_ENUMERATE, ANY, ANY, ANY,
            &UsbDeviceMonitor::HotplugCallbackAttach, this, &m_AttachHandle) != LIBUSB_SUCCESS)
    {
        m_AttachHandle = -1;
        m_Log.error("register usb hotplug attach callback failed");
        return false;
    }
    if (libusb_hotplug_register_callback(
            m_Context, LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT, LIBUSB_HOTPLUG_ENUMERATE, ANY, ANY, ANY,
            &UsbDeviceMonitor::HotplugCallbackDetach, this, &m_DetachHandle) != LIBUSB_SUCCESS)
    {
        m_DetachHandle = -1;
        m_Log.error("register usb hotplug detach callback failed");
        return false;
    }
    return true;
}

void UsbDeviceMonitor::DeregisterCallback()
{
    if (m_Context == nullptr)
    {
        return;
    }
    if (m_AttachHandle != -1)
    {
        libusb_hotplug_deregister_callback(m_Context, m_AttachHandle);
    }
    if (m_DetachHandle != -1)
    {
        libusb_hotplug_deregister_callback(m_Context, m_DetachHandle);
    }
}

bool UsbDeviceMonitor::ProcessEvents()
{
    if (!OnBoard())
    {
        if (m_TreeWatch.WaitForScan())
        {
            ScanTree();
        }
        return true;
    }
    if (m_Context == nullptr)
    {
        // Nothing can arrive: wait for the end.
        m_TreeWatch.WaitForScan();
        return true;
    }
    libusb_handle_events(m_Context);
    return true;
}

void UsbDeviceMonitor::WakeThread()
{
    m_TreeWatch.Wake();
    if (m_Context != nullptr)
    {
        libusb_interrupt_event_handler(m_Context);
    }
}

const char* UsbDeviceMonitor::BuildAttachMsg(const UsbDescriptorData_t& data, UsbDeviceNotifyMsg_t& msg)
{
    if (!data.deviceDescriptor)
    {
        return "get desc failed";
    }
    if (data.numConfigurations == 0)
    {
        return "no config in desc";
    }
    if (!data.configDescriptor)
    {
        return "get config failed";
    }
    if (data.numInterfaces == 0 || data.numAltsettings == 0)
    {
        return "no interfaces or altsettings";
    }
    msg.id.vendorId = data.idVendor;
    msg.id.productId = data.idProduct;
    msg.type = GetUsbDeviceType(data.interfaceClass, data.interfaceProtocol);
    msg.busNumber = data.busNumber;
    msg.deviceAddress = data.deviceAddress;
    msg.busId = data.busId;
    msg.attach = true;
    return nullptr;
}

UsbDescriptorData_t UsbDeviceMonitor::ReadDescriptors(libusb_device* device)
{
    UsbDescriptorData_t data;
    data.busNumber = libusb_get_bus_number(device);
    data.deviceAddress = libusb_get_device_address(device);
    data.busId = libusb_get_bus_id(device);
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != LIBUSB_SUCCESS)
    {
        return data;
    }
    data.deviceDescriptor = true;
    data.idVendor = descriptor.idVendor;
    data.idProduct = descriptor.idProduct;
    data.numConfigurations = descriptor.bNumConfigurations;
    if (data.numConfigurations == 0)
    {
        return data;
    }
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS || config == nullptr)
    {
        return data;
    }
    data.configDescriptor = true;
    data.numInterfaces = config->bNumInterfaces;
    if (data.numInterfaces > 0 && config->interface != nullptr)
    {
        const libusb_interface& interface = config->interface[0];
        data.numAltsettings =
            static_cast<uint8_t>(interface.num_altsetting > 0 ? interface.num_altsetting : 0);
        if (data.numAltsettings > 0 && interface.altsetting != nullptr)
        {
            data.interfaceClass = interface.altsetting[0].bInterfaceClass;
            data.interfaceProtocol = interface.altsetting[0].bInterfaceProtocol;
        }
        else
        {
            data.numAltsettings = 0;
        }
    }
    libusb_free_config_descriptor(config);
    return data;
}

// Both callbacks answer 0 whatever happened: libusb ends a registration whose callback answers
// otherwise, and one device whose descriptors cannot be read must not silence every later one.
int LIBUSB_CALL UsbDeviceMonitor::HotplugCallbackAttach(libusb_context*, libusb_device* device,
                                                        libusb_hotplug_event, void* user)
{
    static_cast<UsbDeviceMonitor*>(user)->Attach(ReadDescriptors(device));
    return 0;
}

int LIBUSB_CALL UsbDeviceMonitor::HotplugCallbackDetach(libusb_context*, libusb_device* device,
                                                        libusb_hotplug_event, void* user)
{
    static_cast<UsbDeviceMonitor*>(user)->Detach(
        libusb_get_bus_number(device), libusb_get_device_address(device), libusb_get_bus_id(device));
    return 0;
}

void UsbDeviceMonitor::Attach(const UsbDescriptorData_t& data)
{
    UsbDeviceNotifyMsg_t msg;
    if (const char* failure = BuildAttachMsg(data, msg))
    {
        m_Log.error("%s", failure);
        return;
    }
    m_Log.debug("dev %s attached", msg.busId.c_str());
    m_Subscribers.Recurse(msg);
}

void UsbDeviceMonitor::Detach(uint8_t busNumber, uint8_t deviceAddress, const std::string& busId)
{
    UsbDeviceNotifyMsg_t msg;
    msg.busNumber = busNumber;
    msg.deviceAddress = deviceAddress;
    msg.busId = busId;
    msg.attach = false;
    m_Log.debug("dev %s detached", busId.c_str());
    m_Subscribers.Recurse(msg);
}

void UsbDeviceMonitor::ScanTree()
{
    const UsbTreeWatch::Changes_t changes = m_TreeWatch.Scan();
    for (const std::string& busId : changes.departed)
    {
        const auto known = m_TreeDevices.find(busId);
        if (known != m_TreeDevices.end())
        {
            Detach(known->second.busNumber, known->second.deviceAddress, busId);
            m_TreeDevices.erase(known);
        }
    }
    for (const std::string& busId : changes.arrived)
    {
        m_TreeDevices.emplace(busId, TreeDevice_t());
    }
    // A device whose attributes are not all there yet (the kernel still configures it) is read
    // again at the next look; its failure is logged once.
    for (auto& [busId, device] : m_TreeDevices)
    {
        if (device.reported)
        {
            continue;
        }
        const UsbDescriptorData_t data = UsbSysfsTree::ReadDevice(busId);
        device.busNumber = data.busNumber;
        device.deviceAddress = data.deviceAddress;
        UsbDeviceNotifyMsg_t msg;
        if (const char* failure = BuildAttachMsg(data, msg))
        {
            if (!device.failureLogged)
            {
                m_Log.error("%s", failure);
                device.failureLogged = true;
            }
            continue;
        }
        device.reported = true;
        m_Log.debug("dev %s attached", msg.busId.c_str());
        m_Subscribers.Recurse(msg);
    }
}

int UsbDeviceMonitor::GetStringDescriptors(const UsbDeviceId_t& id, std::string& manufacturer,
                                           std::string& product)
{
    if (!OnBoard())
    {
        return GetTreeStrings(id, manufacturer, product);
    }
    libusb_device_handle* handle =
        m_Context == nullptr ? nullptr
                             : libusb_open_device_with_vid_pid(m_Context, id.vendorId, id.productId);
    if (handle == nullptr)
    {
        m_Log.error("open device %04x:%04x failed", unsigned(id.vendorId), unsigned(id.productId));
        return -1;
    }
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(libusb_get_device(handle), &descriptor) != LIBUSB_SUCCESS)
    {
        m_Log.error("get device descriptor failed\n");
        libusb_close(handle);
        return -1;
    }
    unsigned char text[STRING_BUFFER_SIZE] = {};
    int result = 0;
    if (descriptor.iManufacturer != 0)
    {
        const int ret =
            libusb_get_string_descriptor_ascii(handle, descriptor.iManufacturer, text, sizeof(text));
        if (ret < 1)
        {
            m_Log.warn("libusb get manufacturer ret %d", ret);
            libusb_close(handle);
            return ret;
        }
        manufacturer.assign(reinterpret_cast<const char*>(text), size_t(ret));
    }
    if (descriptor.iProduct != 0)
    {
        const int ret = libusb_get_string_descriptor_ascii(handle, descriptor.iProduct, text, sizeof(text));
        if (ret < 1)
        {
            m_Log.warn("libusb get product ret %d", ret);
            result = ret;
        }
        else
        {
            product.assign(reinterpret_cast<const char*>(text), size_t(ret));
        }
    }
    libusb_close(handle);
    return result;
}

int UsbDeviceMonitor::GetTreeStrings(const UsbDeviceId_t& id, std::string& manufacturer, std::string& product)
{
    const std::string busId = UsbSysfsTree::FindDevice(id);
    if (busId.empty())
    {
        m_Log.error("open device %04x:%04x failed", unsigned(id.vendorId), unsigned(id.productId));
        return -1;
    }
    // The kernel shows a string attribute only when the device names the string; one that is
    // there but does not read fails as libusb's read of the string would.
    std::string text;
    if (UsbSysfsTree::HasAttribute(busId, "manufacturer"))
    {
        if (!UsbSysfsTree::ReadAttribute(busId, "manufacturer", text))
        {
            m_Log.warn("libusb get manufacturer ret %d", int(LIBUSB_ERROR_IO));
            return LIBUSB_ERROR_IO;
        }
        manufacturer = UsbSysfsTree::StringValue(text).substr(0, STRING_BUFFER_SIZE - 1);
    }
    int result = 0;
    if (UsbSysfsTree::HasAttribute(busId, "product"))
    {
        if (!UsbSysfsTree::ReadAttribute(busId, "product", text))
        {
            m_Log.warn("libusb get product ret %d", int(LIBUSB_ERROR_IO));
            result = LIBUSB_ERROR_IO;
        }
        else
        {
            product = UsbSysfsTree::StringValue(text).substr(0, STRING_BUFFER_SIZE - 1);
        }
    }
    return result;
}
