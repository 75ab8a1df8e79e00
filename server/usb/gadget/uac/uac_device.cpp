/*
 * Represents one attached audio device: its descriptors are scanned once, at construction, and
 * later questions about routes and streams are answered from that result. Vendor and product
 * numbers are instead read again on each call. For the listed models the scanned format is
 * corrected before anyone can query it. Opening yields a handle object that receives a shared
 * reference to the device, which in turn keeps the context alive.
 */
#include "uac_device.h"

#include <libusb-1.0/libusb.h>

#include "uac_backend.h"
#include "uac_streaming.h"

namespace uac
{
namespace
{
// Devices that announce one channel at 44100 Hz and stream two channels at 48000 Hz.
struct Quirk_t
{
    uint16_t idVendor;
    uint16_t idProduct;
};
constexpr Quirk_t QUIRKS[] = {{0x534d, 0x2109}, {0x534d, 0x0021}};
constexpr uint8_t QUIRK_CHANNELS = 2;
constexpr uint32_t QUIRK_RATE = 48000;
}  // namespace

uac_device_impl::uac_device_impl(std::shared_ptr<uac_context> context, libusb_device* device)
    : m_Device(device), m_Context(std::move(context))
{
    libusb_device_descriptor descriptor{};
    // If this read fails, the numbers stay 0 and match no quirk entry.
    backend().get_device_descriptor(m_Device, &descriptor);
    UAC_LOG("try to scan device: %04x:%04x", descriptor.idVendor, descriptor.idProduct);
    m_AudioControl = uac_scan_device(m_Device);
    fix_device_quirks(descriptor);
    // The reference is taken last because a throwing scan skips the destructor, which would leave
    // an earlier reference unreleased.
    backend().ref_device(m_Device);
}

uac_device_impl::~uac_device_impl()
{
    backend().unref_device(m_Device);
}

std::shared_ptr<uac_device_impl> uac_device_impl::create(std::shared_ptr<uac_context> context,
                                                         libusb_device* device)
{
    auto made = std::make_shared<uac_device_impl>(std::move(context), device);
    // Needed by open, which locks this weak reference to pass the device on to the handle.
    made->m_Self = made;
    return made;
}

void uac_device_impl::fix_device_quirks(const libusb_device_descriptor& descriptor)
{
    bool listed = false;
    for (const Quirk_t& quirk : QUIRKS)
    {
        listed = listed || (quirk.idVendor == descriptor.idVendor && quirk.idProduct == descriptor.idProduct);
    }
    if (!listed)
    {
        return;
    }
    UAC_LOG("Apply device quirks!!");
    // Depends on the two numbers alone, so it stays set when one of the returns below leaves the
    // format unchanged.
    m_Quirk = true;
    if (m_AudioControl->stream_ifs.empty() || m_AudioControl->stream_ifs.back()->altsettings.empty())
    {
        return;
    }
    // Only the first setting of the last streaming interface is corrected; query_format then finds
    // it under 2 channels and 48000 Hz.
    uac_format* format = m_AudioControl->stream_ifs.back()->altsettings.front().format.get();
    if (format == nullptr || !format->IsTypeIOrIII())
    {
        return;
    }
    format->bNrChannels = QUIRK_CHANNELS;
    // Replaces the first listed frequency and keeps the others. A format with a continuous range
    // has an empty list, so its limits stay as scanned.
    if (!format->tSamFreq.empty())
    {
        format->tSamFreq.front() = QUIRK_RATE;
    }
}

uint16_t uac_device_impl::get_vendor_id() const
{
    libusb_device_descriptor descriptor{};
    backend().get_device_descriptor(m_Device, &descriptor);
    return descriptor.idVendor;
}

uint16_t uac_device_impl::get_product_id() const
{
    libusb_device_descriptor descriptor{};
    backend().get_device_descriptor(m_Device, &descriptor);
    return descriptor.idProduct;
}

std::shared_ptr<uac_device_handle> uac_device_impl::open()
{
    libusb_device_handle* handle = nullptr;
    const int result = backend().open(m_Device, &handle);
    if (result != LIBUSB_SUCCESS)
    {
        throw usb_exception_impl("libusb_open()", result);
    }
    return uac_device_handle_impl::wrapHandle(m_Self.lock(), handle);
}

std::vector<std::shared_ptr<uac_audio_route>> uac_device_impl::get_audio_routes(uint16_t inType,
                                                                                uint16_t outType) const
{
    return m_AudioControl->get_audio_routes(inType, outType);
}

// The reference points into the scan result that this device owns, so it must not outlive the
// device.
const uac_stream_if& uac_device_impl::get_stream_interface(
    const std::shared_ptr<uac_audio_route>& route) const
{
    return m_AudioControl->get_stream_interface(route);
}
}  // namespace uac
