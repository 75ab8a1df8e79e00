/*
 * Opens the streaming side of a USB audio device on libusb: a device handle reads strings and
 * feature controls, and a stream handle receives isochronous audio and passes it to a callback.
 * start_streaming() finds the alternate setting, claims the control interface, then builds a
 * stream handle that claims its own interface and queues transfers. Each finished transfer comes
 * back through cb(), which delivers its packets and submits it again while the stream runs. The
 * stream shares ownership of the device handle, so that object outlives it, although close() can
 * null the libusb handle earlier. Stopping cancels the transfers and waits until the count of
 * active ones reaches zero before freeing them.
 */
#include "uac_streaming.h"

#include <algorithm>
#include <stdexcept>

#include <libusb-1.0/libusb.h>

#include "uac_backend.h"
#include "uac_device.h"

namespace uac
{
namespace
{
constexpr size_t STRING_BUFFER_SIZE = 256;

// Class requests on the default control endpoint.
constexpr uint8_t REQUEST_GET_INTERFACE = 0xA1;
// The recipient in these two request types is an endpoint, so wIndex carries an endpoint address;
// with REQUEST_GET_INTERFACE it carries a unit id and an interface number.
constexpr uint8_t REQUEST_SET_ENDPOINT = 0x22;
constexpr uint8_t REQUEST_GET_ENDPOINT = 0xA2;
constexpr uint8_t SET_CUR = 0x01;
constexpr uint8_t GET_CUR = 0x81;
// The high byte of wValue selects the control and the low byte the channel, 0 being the master.
// SAMPLING_FREQ has the same value as MUTE_MASTER; the recipient of the request tells them apart.
constexpr uint16_t MUTE_MASTER = 0x0100;
constexpr uint16_t VOLUME_MASTER = 0x0200;
constexpr uint16_t SAMPLING_FREQ = 0x0100;
// To libusb a timeout of 0 means no limit, so a control request blocks its caller until the device
// answers or the transfer fails.
constexpr unsigned NO_TIMEOUT = 0;
}  // namespace

uac_device_handle_impl::uac_device_handle_impl(std::shared_ptr<uac_device_impl> device,
                                               libusb_device_handle* handle)
    : m_Handle(handle), m_Device(std::move(device))
{
}

uac_device_handle_impl::~uac_device_handle_impl()
{
    close();
}

// Takes ownership of the handle at once: it is closed here on failure, so the caller must not
// close it after an exception.
std::shared_ptr<uac_device_handle_impl> uac_device_handle_impl::wrapHandle(
    std::shared_ptr<uac_device_impl> device, libusb_device_handle* handle)
{
    // Set before any claim, so that libusb detaches a kernel driver when an interface is claimed
    // and attaches it again on release.
    const int result = backend().set_auto_detach_kernel_driver(handle, 1);
    if (result != LIBUSB_SUCCESS)
    {
        backend().close(handle);
        throw usb_exception_impl("wrapHandle()", result);
    }
    auto made = std::make_shared<uac_device_handle_impl>(std::move(device), handle);
    // start_streaming() later turns m_Self into the shared pointer that a stream keeps, so handles
    // have to be made here and not by the constructor alone.
    made->m_Self = made;
    return made;
}

// Can be called repeatedly: once m_Handle is null, further calls return early, including the one
// from the destructor.
void uac_device_handle_impl::close()
{
    detail::log_begin(__FILE__, __LINE__, "close");
    if (m_Handle == nullptr)
    {
        return;
    }
    detach();
    // Checked again because detach() has already closed and cleared the handle if the device was
    // gone; closing it twice would be an error.
    if (m_Handle != nullptr)
    {
        backend().close(m_Handle);
        m_Handle = nullptr;
    }
}

void uac_device_handle_impl::detach()
{
    detail::log_begin(__FILE__, __LINE__, "detach");
    if (m_Handle == nullptr)
    {
        return;
    }
    // Only the control interface is released here; each stream handle releases its own streaming
    // interface. Results other than a missing device are ignored.
    const int interface = m_Device->audio_control().bInterfaceNumber;
    UAC_LOG("release AC intf(%d)", interface);
    if (backend().release_interface(m_Handle, interface) == LIBUSB_ERROR_NO_DEVICE)
    {
        // The device is gone; the handle is still closed, so that libusb lets go of it.
        backend().close(m_Handle);
        m_Handle = nullptr;
    }
}

std::shared_ptr<uac_device> uac_device_handle_impl::get_device() const
{
    return m_Device;
}

std::string uac_device_handle_impl::getString(uint8_t index)
{
    // In USB descriptors index 0 means that there is no string, so the device is not asked. A
    // failed read also gives an empty string, not an exception.
    if (index == 0)
    {
        return "";
    }
    unsigned char text[STRING_BUFFER_SIZE] = {};
    const int length = backend().get_string_descriptor_ascii(m_Handle, index, text, int(sizeof(text)));
    if (length < 0)
    {
        UAC_LOG("Failed to read string descriptor");
        return "";
    }
    return std::string(reinterpret_cast<const char*>(text), size_t(std::min<int>(length, sizeof(text))));
}

std::string uac_device_handle_impl::get_name()
{
    return getString(m_Device->audio_control().iInterface);
}

// Builds wIndex for a feature request from the first unit below the output terminal: the unit id
// in the high byte, the control interface in the low byte. Unit 5 on interface 0 gives 0x0500. A
// null route fails the cast and throws too, before any transfer is made.
uint16_t uac_device_handle_impl::feature_unit_index(const std::shared_ptr<uac_audio_route>& route) const
{
    const auto* impl = dynamic_cast<const uac_audio_route_impl*>(route.get());
    if (impl == nullptr || impl->root->children.empty() || !impl->root->children.front()->unit)
    {
        // Nothing to address: the output terminal is fed by no unit.
        throw std::invalid_argument("no unit feeds the route's output terminal");
    }
    return static_cast<uint16_t>((impl->root->children.front()->unit->bUnitID << 8) |
                                 m_Device->audio_control().bInterfaceNumber);
}

bool uac_device_handle_impl::is_master_muted(const std::shared_ptr<uac_audio_route>& route)
{
    unsigned char muted = 0;
    const int result = backend().control_transfer(m_Handle, REQUEST_GET_INTERFACE, GET_CUR, MUTE_MASTER,
                                                  feature_unit_index(route), &muted, 1, NO_TIMEOUT);
    if (result < 0)
    {
        throw usb_exception_impl("is_master_muted()", result);
    }
    return muted != 0;
}

int uac_device_handle_impl::get_feature_master_volume(const std::shared_ptr<uac_audio_route>& route)
{
    unsigned char volume[2] = {};
    const int result = backend().control_transfer(m_Handle, REQUEST_GET_INTERFACE, GET_CUR, VOLUME_MASTER,
                                                  feature_unit_index(route), volume, 2, NO_TIMEOUT);
    if (result < 0)
    {
        throw usb_exception_impl("get_feature_master_volume", result);
    }
    // The value is little endian and signed: bytes 0x00 and 0xFF make 0xFF00, which the cast turns
    // into -256. Without the cast it would read as 65280.
    return static_cast<int16_t>(volume[0] | (volume[1] << 8));
}

void uac_device_handle_impl::dump(FILE* stream)
{
    const uac_audio_control& control = m_Device->audio_control();
    // The name is read from the device only if the interface has a string index.
    control.dump(stream, control.iInterface != 0 ? get_name() : "");
}

std::shared_ptr<uac_stream_handle> uac_device_handle_impl::start_streaming(
    const uac_stream_if& stream, const uac_stream_format& format, const uac_stream_callback& callback)
{
    return start_streaming(stream, format, callback, 1);
}

std::shared_ptr<uac_stream_handle> uac_device_handle_impl::start_streaming(
    const uac_stream_if& stream, const uac_stream_format& format, const uac_stream_callback& callback,
    int burst)
{
    // burst is the number of isochronous packets in each transfer, so it must be at least 1.
    if (burst <= 0)
    {
        throw std::invalid_argument("invalid burst value");
    }
    // Only bAlternateSetting and rate of the format are used here. A foreign implementation of
    // uac_stream_if leaves setting null and is rejected like an unknown setting, before anything
    // is claimed.
    const auto* impl = dynamic_cast<const uac_stream_if_impl*>(&stream);
    const uac_altsetting* setting = nullptr;
    if (impl != nullptr)
    {
        const auto found = std::find_if(impl->altsettings.begin(), impl->altsettings.end(),
                                        [&](const uac_altsetting& s)
                                        { return s.bAlternateSetting == format.bAlternateSetting; });
        setting = found != impl->altsettings.end() ? &*found : nullptr;
    }
    if (setting == nullptr)
    {
        throw std::invalid_argument("invalid format");
    }
    const int control = m_Device->audio_control().bInterfaceNumber;
    UAC_LOG("claim AC intf(%d)", control);
    // libusb accepts a repeated claim by the same handle, so a second stream can pass here. The
    // claim is kept until detach().
    const int claimed = backend().claim_interface(m_Handle, control);
    if (claimed != LIBUSB_SUCCESS)
    {
        throw usb_exception_impl("libusb_claim_interface()", claimed);
    }
    // If set_rate() or start() throws, this last reference goes away and the destructor releases
    // the streaming interface.
    auto handle = std::make_shared<uac_stream_handle_impl>(m_Self.lock(), impl->bInterfaceNr, *setting);
    handle->set_rate(int(format.rate));
    handle->start(callback, burst);
    return handle;
}

uac_stream_handle_impl::uac_stream_handle_impl(std::shared_ptr<uac_device_handle_impl> handle,
                                               uint8_t interface, const uac_altsetting& altsetting)
    : m_Handle(std::move(handle)), m_Altsetting(altsetting), m_Interface(interface)
{
    UAC_LOG("claim AS intf(%d)", m_Interface);
    // A throw from here skips the destructor, so an interface that was not claimed is not
    // released.
    const int claimed = backend().claim_interface(m_Handle->handle(), m_Interface);
    if (claimed != LIBUSB_SUCCESS)
    {
        throw usb_exception_impl("libusb_claim_interface()", claimed);
    }
    m_Rate = first_rate();
    // For a device with the quirk, one subframe is cut from the start of the stream, which shifts
    // the samples by one channel. With 16-bit samples that is 2 bytes.
    m_SwapOffset = m_Handle->device().quirk() ? m_Altsetting.format->bSubframeSize : 0;
}

uac_stream_handle_impl::~uac_stream_handle_impl()
{
    // Must come first: transfers in flight hold a raw pointer to this object and to its buffers.
    stop();
    UAC_LOG("Destroy stream handle and release intf(%d)", m_Interface);
    // Null when the device handle was closed before the stream; there is then nothing to release
    // the interface on.
    if (m_Handle->handle() == nullptr)
    {
        return;
    }
    const int released = backend().release_interface(m_Handle->handle(), m_Interface);
    if (released != LIBUSB_SUCCESS)
    {
        UAC_LOG("Got error when releasing a stream: %s", libusb_error_name(released));
    }
}

int uac_stream_handle_impl::first_rate() const
{
    const uac_format& format = *m_Altsetting.format;
    // A continuous range lists no frequency: its lower bound is taken.
    return int(format.tSamFreq.empty() ? format.tLowerSamFreq : format.tSamFreq.front());
}

void uac_stream_handle_impl::set_rate(int rate)
{
    // Only stores the rate, 0 choosing the setting's first one; start() is what sends it to the
    // device.
    m_Rate = rate != 0 ? rate : first_rate();
}

void uac_stream_handle_impl::start(const uac_stream_callback& callback, int burst)
{
    m_Callback = callback;
    // One transfer holds burst packets of the largest size: 192 bytes with a burst of 8 gives a
    // buffer of 1536.
    const int size = m_Altsetting.wMaxPacketSize * burst;
    UAC_LOG("configure iso packets: wMaxPacketSize=%d, total_size=%d", m_Altsetting.wMaxPacketSize, size);
    // Without bit 0 the endpoint has no frequency control, so the rate is not sent.
    if ((m_Altsetting.bmAttributes & 0x01) != 0)
    {
        set_sampling_freq(m_Rate);
    }
    UAC_LOG("set_altsetting %d at intf(%d) ep 0x%x", m_Altsetting.bAlternateSetting, m_Interface,
            m_Altsetting.bEndpointAddress);
    const int selected =
        backend().set_interface_alt_setting(m_Handle->handle(), m_Interface, m_Altsetting.bAlternateSetting);
    if (selected != LIBUSB_SUCCESS)
    {
        throw usb_exception_impl("libusb_set_interface_alt_setting()", selected);
    }
    // Set before the first submission, since cb() submits a transfer again only while this is
    // true.
    m_Running = true;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        // Counted in full beforehand and lowered for each failed submission, so a transfer that
        // ends during the loop is subtracted from a count that already includes it.
        m_ActiveTransfers = TRANSFER_COUNT;
    }
    for (int i = 0; i < TRANSFER_COUNT; ++i)
    {
        libusb_transfer* transfer = backend().alloc_transfer(burst);
        int submitted = LIBUSB_ERROR_NO_MEM;
        if (transfer != nullptr)
        {
            // Listed before it is submitted: its completion may come at once on the event thread.
            m_Transfers.push_back({transfer, std::vector<unsigned char>(size_t(size), 0)});
            // libusb keeps the raw buffer pointer, so the buffer must not be resized or freed
            // until the transfer has ended.
            libusb_fill_iso_transfer(transfer, m_Handle->handle(), m_Altsetting.bEndpointAddress,
                                     m_Transfers.back().buffer.data(), size, burst,
                                     &uac_stream_handle_impl::cb, this, TRANSFER_TIMEOUT_MS);
            libusb_set_iso_packet_lengths(transfer, m_Altsetting.wMaxPacketSize);
            submitted = backend().submit_transfer(transfer);
            if (submitted != LIBUSB_SUCCESS)
            {
                backend().free_transfer(transfer);
                m_Transfers.pop_back();
            }
        }
        UAC_LOG("submit transfer %d... %s", i, libusb_error_name(submitted));
        if (submitted != LIBUSB_SUCCESS)
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            --m_ActiveTransfers;
        }
    }
    // Fewer transfers than planned are accepted; only when none was submitted is the interface put
    // back to setting 0 and the start reported as failed.
    if (m_Transfers.empty())
    {
        backend().set_interface_alt_setting(m_Handle->handle(), m_Interface, 0);
        m_Running = false;
        throw std::runtime_error("No transfers submitted!");
    }
}

// Runs on the thread that handles libusb events. Each call ends in exactly one of two ways: the
// transfer is submitted again, or it is dropped from the active count that stop() waits on.
void uac_stream_handle_impl::cb(libusb_transfer* transfer)
{
    auto* stream = static_cast<uac_stream_handle_impl*>(transfer->user_data);
    switch (transfer->status)
    {
        case LIBUSB_TRANSFER_COMPLETED:
            for (int i = 0; i < transfer->num_iso_packets; ++i)
            {
                const libusb_iso_packet_descriptor& packet = transfer->iso_packet_desc[i];
                if (packet.status != LIBUSB_TRANSFER_COMPLETED || packet.actual_length == 0)
                {
                    continue;
                }
                // The simple variant computes the position as i times the packet length, which
                // holds because start() gives all packets the same length: with 192 bytes, packet
                // 3 begins at byte 576.
                const uint8_t* data = libusb_get_iso_packet_buffer_simple(transfer, unsigned(i));
                int length = int(std::min(packet.actual_length, packet.length));
                if (stream->m_SwapOffset > 0)
                {
                    // The cut may span packets: with an offset of 2, a 192-byte packet is
                    // delivered as 190 bytes, while a 1-byte packet is consumed whole, reaches the
                    // callback with length 0 and leaves 1 byte to cut.
                    const int cut = std::min(stream->m_SwapOffset, length);
                    data += cut;
                    length -= cut;
                    stream->m_SwapOffset -= cut;
                    UAC_LOG("SWAP CHANNELS packet %d actual_len=%d offset=%d", i, length, cut);
                }
                if (stream->m_Callback)
                {
                    stream->m_Callback(data, length);
                }
            }
            [[fallthrough]];
        case LIBUSB_TRANSFER_TIMED_OUT:
        {
            // Once stop() has cleared m_Running, a transfer that still completes is counted out
            // here instead of going back to libusb.
            const int result =
                stream->m_Running ? backend().submit_transfer(transfer) : LIBUSB_ERROR_INTERRUPTED;
            if (result != LIBUSB_SUCCESS)
            {
                UAC_LOG("on time out: submit transfer... %s", libusb_error_name(result));
                stream->drop_transfer();
            }
            break;
        }
        // Cancelled transfers arrive here, as do errors such as a stall or a missing device; none
        // of them is retried.
        default:
            UAC_LOG("finish transfer due to %s", libusb_error_name(transfer->status));
            stream->drop_transfer();
            break;
    }
}

void uac_stream_handle_impl::drop_transfer()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    UAC_LOG("drop transfer... %d", m_ActiveTransfers);
    --m_ActiveTransfers;
    // Notified under the lock, so stop() cannot go on, and the stream cannot be destroyed, before
    // this call has returned.
    m_Dropped.notify_all();
}

// Blocks until the event thread has reported every transfer, so events must still be handled
// meanwhile. It must not be called from the stream callback, which would wait for its own thread.
void uac_stream_handle_impl::stop()
{
    if (!m_Running)
    {
        return;
    }
    UAC_LOG("Stop stream intf(%d), altsetting=%d", m_Interface, m_Altsetting.bAlternateSetting);
    // Cleared before cancelling; otherwise a transfer completing in between would be submitted
    // again.
    m_Running = false;
    for (const transfer_t& entry : m_Transfers)
    {
        // Cancelling is asynchronous: the transfer still belongs to libusb until cb() has seen it,
        // hence the wait before freeing.
        backend().cancel_transfer(entry.transfer);
    }
    if (m_Handle->handle() != nullptr)
    {
        backend().set_interface_alt_setting(m_Handle->handle(), m_Interface, 0);
    }
    if (m_Transfers.empty())
    {
        return;
    }
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Dropped.wait(lock, [this] { return m_ActiveTransfers <= 0; });
    UAC_LOG("Free up transfers..");
    for (transfer_t& entry : m_Transfers)
    {
        backend().free_transfer(entry.transfer);
    }
    m_Transfers.clear();
}

void uac_stream_handle_impl::set_sampling_freq(int rate)
{
    UAC_LOG("set_sampling_freq (%d)", rate);
    // Three bytes, lowest first: 48000 is 0xBB80 and is sent as 0x80, 0xBB, 0x00.
    unsigned char data[3] = {static_cast<unsigned char>(rate), static_cast<unsigned char>(rate >> 8),
                             static_cast<unsigned char>(rate >> 16)};
    const int result =
        backend().control_transfer(m_Handle->handle(), REQUEST_SET_ENDPOINT, SET_CUR, SAMPLING_FREQ,
                                   m_Altsetting.bEndpointAddress, data, 3, NO_TIMEOUT);
    if (result < 0)
    {
        throw usb_exception_impl("set_sampling_freq()", result);
    }
}

int uac_stream_handle_impl::get_sampling_freq()
{
    unsigned char data[3] = {};
    const int result =
        backend().control_transfer(m_Handle->handle(), REQUEST_GET_ENDPOINT, GET_CUR, SAMPLING_FREQ,
                                   m_Altsetting.bEndpointAddress, data, 3, NO_TIMEOUT);
    if (result < 0)
    {
        throw usb_exception_impl("get_sampling_freq()", result);
    }
    // Reverses the packing of set_sampling_freq(): 0x44, 0xAC, 0x00 gives 0xAC44, that is 44100.
    // This is the device's own answer and m_Rate is left unchanged.
    const int rate = data[0] | (data[1] << 8) | (data[2] << 16);
    UAC_LOG("get_sampling_freq (%d)", rate);
    return rate;
}
}  // namespace uac
