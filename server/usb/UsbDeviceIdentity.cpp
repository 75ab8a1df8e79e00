#include "UsbDeviceIdentity.h"

#include <cstdio>

#include <hidapi/hidapi.h>
#include <libuvc/libuvc.h>

#include "Path.h"
#include "UsbSysfsTree.h"
#include "uac.h"

namespace
{
constexpr uint8_t CLASS_AUDIO = 1;
constexpr uint8_t CLASS_HID = 3;
constexpr uint8_t CLASS_VIDEO = 14;
constexpr uint8_t SUBCLASS_VIDEO_STREAMING = 2;
constexpr uint8_t SUBCLASS_AUDIO_CONTROL = 1;
constexpr size_t SHORTEST_PORT_BUS_ID = 5;
}  // namespace

UsbDeviceType_e GetUsbDeviceType(uint8_t interfaceClass, uint8_t interfaceProtocol)
{
    switch (interfaceClass)
    {
        case CLASS_HID:
            switch (interfaceProtocol)
            {
                case 0:
                    return USB_DEVICE_TYPE_OTHER_HID;
                case 1:
                    return USB_DEVICE_TYPE_KEYBOARD;
                case 2:
                    return USB_DEVICE_TYPE_MOUSE;
                default:
                    return USB_DEVICE_TYPE_UNSUPPORTED;
            }
        case CLASS_VIDEO:
            return USB_DEVICE_TYPE_VIDEO;
        case CLASS_AUDIO:
            return USB_DEVICE_TYPE_AUDIO;
        default:
            return USB_DEVICE_TYPE_UNSUPPORTED;
    }
}

int GetUsbDevicePort(std::string busId)
{
    if (busId.size() < SHORTEST_PORT_BUS_ID)
    {
        return 0;
    }
    if (busId.find("1-1.1") != std::string::npos)
    {
        return 2;
    }
    if (busId.find("1-1.2") != std::string::npos)
    {
        return 1;
    }
    return 0;
}

bool HasHidFunctions(const UsbDeviceId_t& id)
{
    if (!QW::Path::IsBoardRoot())
    {
        return UsbSysfsTree::HasInterface(id, [](const UsbSysfsTree::Interface_t& interface)
                                          { return interface.interfaceClass == CLASS_HID; });
    }
    hid_device_info* devices = hid_enumerate(id.vendorId, id.productId);
    const bool found = devices != nullptr;
    hid_free_enumeration(devices);
    return found;
}

int CountHidEntries(const UsbDeviceId_t& id)
{
    int count = 0;
    if (!QW::Path::IsBoardRoot())
    {
        UsbSysfsTree::HasInterface(id,
                                   [&count](const UsbSysfsTree::Interface_t& interface)
                                   {
                                       count += interface.interfaceClass == CLASS_HID ? 1 : 0;
                                       return false;
                                   });
        return count;
    }
    hid_device_info* devices = hid_enumerate(id.vendorId, id.productId);
    for (const hid_device_info* device = devices; device != nullptr; device = device->next)
        ++count;
    hid_free_enumeration(devices);
    return count;
}

bool HasUvcFunctions(const UsbDeviceId_t& id)
{
    if (!QW::Path::IsBoardRoot())
    {
        return UsbSysfsTree::HasInterface(id,
                                          [](const UsbSysfsTree::Interface_t& interface)
                                          {
                                              return interface.interfaceClass == CLASS_VIDEO &&
                                                     interface.interfaceSubClass == SUBCLASS_VIDEO_STREAMING;
                                          });
    }
    uvc_context_t* context = nullptr;
    if (uvc_init(&context, nullptr) != UVC_SUCCESS)
    {
        std::printf("uvc_init failed\n");
        return false;
    }
    uvc_device_t* device = nullptr;
    const bool found = uvc_find_device(context, &device, id.vendorId, id.productId, nullptr) == UVC_SUCCESS;
    if (device != nullptr)
    {
        uvc_unref_device(device);
    }
    uvc_exit(context);
    return found;
}

bool HasUacFunctions(const UsbDeviceId_t& id)
{
    if (!QW::Path::IsBoardRoot())
    {
        return UsbSysfsTree::HasInterface(id,
                                          [](const UsbSysfsTree::Interface_t& interface) {
                                              return interface.interfaceClass == CLASS_AUDIO &&
                                                     interface.interfaceSubClass == SUBCLASS_AUDIO_CONTROL;
                                          });
    }
    // The library's exceptions end here: any failure answers false.
    try
    {
        const std::shared_ptr<uac::uac_context> context = uac::uac_context::create();
        for (const std::shared_ptr<uac::uac_device>& device : context->get_devices())
        {
            if (device->get_vendor_id() == id.vendorId && device->get_product_id() == id.productId)
            {
                return true;
            }
        }
    }
    catch (const std::exception&)
    {
    }
    return false;
}
