#pragma once

#include <memory>

#include "uac.h"
#include "uac_parser.h"

struct libusb_device;
struct libusb_device_descriptor;

namespace uac
{
// One listed device: it holds a libusb reference on its device and keeps its context alive.
class uac_device_impl : public uac_device
{
public:
    // Scans the device (throws when it is no audio-class device) and applies the quirk fix-up.
    uac_device_impl(std::shared_ptr<uac_context> context, libusb_device* device);
    ~uac_device_impl() override;
    uac_device_impl(const uac_device_impl&) = delete;
    uac_device_impl& operator=(const uac_device_impl&) = delete;

    // Made shared, with the weak reference to itself that its handles take.
    static std::shared_ptr<uac_device_impl> create(std::shared_ptr<uac_context> context,
                                                   libusb_device* device);

    uint16_t get_vendor_id() const override;
    uint16_t get_product_id() const override;
    std::shared_ptr<uac_device_handle> open() override;
    std::vector<std::shared_ptr<uac_audio_route>> get_audio_routes(uint16_t inType,
                                                                   uint16_t outType) const override;
    const uac_stream_if& get_stream_interface(const std::shared_ptr<uac_audio_route>& route) const override;

    libusb_device* device() const { return m_Device; }
    const uac_audio_control& audio_control() const { return *m_AudioControl; }
    // True when the quirk fix-up was applied: the stream then cuts one sample's bytes at its start.
    bool quirk() const { return m_Quirk; }

private:
    void fix_device_quirks(const libusb_device_descriptor& descriptor);

    std::weak_ptr<uac_device_impl> m_Self;
    libusb_device* m_Device;
    std::shared_ptr<uac_context> m_Context;
    std::unique_ptr<uac_audio_control> m_AudioControl;
    bool m_Quirk = false;
};
}  // namespace uac
