#include "SoundDeviceLookup.h"

#include <libudev.h>

#include "Path.h"

namespace
{
std::optional<std::string> Text(const char* value)
{
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

class UdevSoundDeviceLookup : public SoundDeviceLookup
{
public:
    bool ListSoundDevices(std::vector<SoundDevice_t>& devices) const override
    {
        devices.clear();
        udev* context = udev_new();
        if (context == nullptr)
            return false;
        if (!QW::Path::IsBoardRoot())
        {
            udev_unref(context);
            return true;
        }
        udev_enumerate* enumerate = udev_enumerate_new(context);
        if (enumerate != nullptr && udev_enumerate_add_match_subsystem(enumerate, "sound") >= 0 &&
            udev_enumerate_scan_devices(enumerate) >= 0)
        {
            udev_list_entry* entry = nullptr;
            udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
            {
                udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
                if (device == nullptr)
                    continue;
                SoundDevice_t found;
                found.devName = Text(udev_device_get_property_value(device, "DEVNAME"));
                found.id = Text(udev_device_get_sysattr_value(device, "id"));
                found.sysnum = Text(udev_device_get_sysnum(device));
                // The parent belongs to the device and is released with it.
                udev_device* parent = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
                if (parent != nullptr)
                {
                    found.hasUsbParent = true;
                    found.idVendor = Text(udev_device_get_sysattr_value(parent, "idVendor"));
                    found.idProduct = Text(udev_device_get_sysattr_value(parent, "idProduct"));
                }
                devices.push_back(std::move(found));
                udev_device_unref(device);
            }
        }
        if (enumerate != nullptr)
            udev_enumerate_unref(enumerate);
        udev_unref(context);
        return true;
    }
};
}  // namespace

const SoundDeviceLookup& SoundDeviceLookup::Udev()
{
    static const UdevSoundDeviceLookup lookup;
    return lookup;
}
