#pragma once

// Canned configuration descriptors as libusb parses them, a stand-in for the bus (its devices,
// requests and transfers) and a capture of the library's diagnostics.

#include <gtest/gtest.h>

#include <libusb-1.0/libusb.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "uac_backend.h"

namespace UacTest
{
using Bytes = std::vector<uint8_t>;

struct Endpoint
{
    uint8_t address = 0x81;
    uint8_t attributes = 0x05;  // isochronous, asynchronous
    uint16_t maxPacketSize = 96;
    Bytes extra;
};

struct AltSetting
{
    uint8_t interfaceClass = 1;
    uint8_t subClass = 2;
    uint8_t iInterface = 0;
    Bytes extra;
    std::vector<Endpoint> endpoints;
};

struct Interface
{
    uint8_t number = 0;
    std::vector<AltSetting> alts;
};

// Holds the libusb records of a configuration and everything they point at.
class Config
{
public:
    explicit Config(std::vector<Interface> interfaces) : m_Interfaces(std::move(interfaces))
    {
        for (const Interface& interface : m_Interfaces)
        {
            auto& alts = m_Alts.emplace_back();
            for (size_t a = 0; a < interface.alts.size(); ++a)
            {
                const AltSetting& alt = interface.alts[a];
                auto& endpoints = m_Endpoints.emplace_back();
                for (const Endpoint& endpoint : alt.endpoints)
                {
                    libusb_endpoint_descriptor e{};
                    e.bLength = 7;
                    e.bDescriptorType = LIBUSB_DT_ENDPOINT;
                    e.bEndpointAddress = endpoint.address;
                    e.bmAttributes = endpoint.attributes;
                    e.wMaxPacketSize = endpoint.maxPacketSize;
                    e.extra = endpoint.extra.empty() ? nullptr : endpoint.extra.data();
                    e.extra_length = int(endpoint.extra.size());
                    endpoints.push_back(e);
                }
                libusb_interface_descriptor d{};
                d.bLength = 9;
                d.bDescriptorType = LIBUSB_DT_INTERFACE;
                d.bInterfaceNumber = interface.number;
                d.bAlternateSetting = uint8_t(a);
                d.bNumEndpoints = uint8_t(endpoints.size());
                d.bInterfaceClass = alt.interfaceClass;
                d.bInterfaceSubClass = alt.subClass;
                d.iInterface = alt.iInterface;
                d.endpoint = endpoints.empty() ? nullptr : endpoints.data();
                d.extra = alt.extra.empty() ? nullptr : alt.extra.data();
                d.extra_length = int(alt.extra.size());
                alts.push_back(d);
            }
            libusb_interface i{};
            i.altsetting = alts.data();
            i.num_altsetting = int(alts.size());
            m_Libusb.push_back(i);
        }
        m_Config.bLength = 9;
        m_Config.bDescriptorType = LIBUSB_DT_CONFIG;
        m_Config.bNumInterfaces = uint8_t(m_Libusb.size());
        m_Config.bConfigurationValue = 1;
        m_Config.interface = m_Libusb.data();
    }
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;

    const libusb_config_descriptor& Get() const { return m_Config; }

private:
    std::vector<Interface> m_Interfaces;
    // Each record points into an inner list, whose storage stays put when an outer list grows.
    std::vector<std::vector<libusb_interface_descriptor>> m_Alts;
    std::vector<std::vector<libusb_endpoint_descriptor>> m_Endpoints;
    std::vector<libusb_interface> m_Libusb;
    libusb_config_descriptor m_Config{};
};

inline Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The library's diagnostics while the object lives.
class LogCapture
{
public:
    LogCapture() : m_File(std::tmpfile()), m_Previous(uac::detail::log_stream())
    {
        uac::detail::log_stream() = m_File;
    }
    ~LogCapture()
    {
        uac::detail::log_stream() = m_Previous;
        std::fclose(m_File);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const
    {
        std::fflush(m_File);
        std::rewind(m_File);
        std::string text;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), m_File)) > 0)
            text.append(buffer, n);
        std::fseek(m_File, 0, SEEK_END);
        return text;
    }
    size_t Count(const std::string& part) const
    {
        const std::string text = Text();
        size_t count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++count;
        return count;
    }

private:
    FILE* m_File;
    FILE* m_Previous;
};

// A bus of canned devices. Requests and interface changes are recorded in order; transfers are
// kept as submitted until the test completes them, standing for the event thread.
class FakeBus : public uac::usb_backend
{
public:
    struct Device
    {
        libusb_device_descriptor descriptor{};
        const Config* config = nullptr;
        int refs = 1;
    };

    Device& Add(uint16_t vendor, uint16_t product, const Config* config)
    {
        auto device = std::make_unique<Device>();
        device->descriptor.idVendor = vendor;
        device->descriptor.idProduct = product;
        device->descriptor.bNumConfigurations = 1;
        device->config = config;
        m_Devices.push_back(std::move(device));
        return *m_Devices.back();
    }
    static libusb_device* AsLibusb(Device& device) { return reinterpret_cast<libusb_device*>(&device); }
    static Device& Of(libusb_device* device) { return *reinterpret_cast<Device*>(device); }

    int init(libusb_context**) override
    {
        ++inits;
        return LIBUSB_SUCCESS;
    }
    void exit(libusb_context*) override { ++exits; }
    int handle_events_timeout(libusb_context*, timeval*) override
    {
        std::unique_lock<std::mutex> lock(m_EventMutex);
        m_Woken.wait_for(lock, std::chrono::seconds(1), [this] { return m_Interrupted; });
        m_Interrupted = false;
        return LIBUSB_SUCCESS;
    }
    void interrupt_event_handler(libusb_context*) override
    {
        std::lock_guard<std::mutex> lock(m_EventMutex);
        m_Interrupted = true;
        m_Woken.notify_all();
    }

    ssize_t get_device_list(libusb_context*, libusb_device*** list) override
    {
        *list = new libusb_device*[m_Devices.size() + 1];
        for (size_t i = 0; i < m_Devices.size(); ++i)
            (*list)[i] = AsLibusb(*m_Devices[i]);
        (*list)[m_Devices.size()] = nullptr;
        return ssize_t(m_Devices.size());
    }
    void free_device_list(libusb_device** list, int) override { delete[] list; }
    libusb_device* ref_device(libusb_device* device) override
    {
        ++Of(device).refs;
        return device;
    }
    void unref_device(libusb_device* device) override { --Of(device).refs; }
    int get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor) override
    {
        *descriptor = Of(device).descriptor;
        return LIBUSB_SUCCESS;
    }
    int get_active_config_descriptor(libusb_device* device, libusb_config_descriptor** config) override
    {
        if (Of(device).config == nullptr)
            return LIBUSB_ERROR_NOT_FOUND;
        *config = const_cast<libusb_config_descriptor*>(&Of(device).config->Get());
        return LIBUSB_SUCCESS;
    }
    int get_config_descriptor(libusb_device* device, uint8_t, libusb_config_descriptor** config) override
    {
        return get_active_config_descriptor(device, config);
    }
    void free_config_descriptor(libusb_config_descriptor*) override {}

    int open(libusb_device* device, libusb_device_handle** handle) override
    {
        *handle = reinterpret_cast<libusb_device_handle*>(device);
        Record("open");
        return LIBUSB_SUCCESS;
    }
    void close(libusb_device_handle*) override { Record("close"); }
    libusb_device* get_device(libusb_device_handle* handle) override
    {
        return reinterpret_cast<libusb_device*>(handle);
    }
    int set_auto_detach_kernel_driver(libusb_device_handle*, int) override { return LIBUSB_SUCCESS; }
    int claim_interface(libusb_device_handle*, int interface) override
    {
        Record("claim " + std::to_string(interface));
        return LIBUSB_SUCCESS;
    }
    int release_interface(libusb_device_handle*, int interface) override
    {
        Record("release " + std::to_string(interface));
        return releaseResult;
    }
    int set_interface_alt_setting(libusb_device_handle*, int interface, int alt) override
    {
        Record("alt " + std::to_string(interface) + " " + std::to_string(alt));
        return LIBUSB_SUCCESS;
    }
    int control_transfer(libusb_device_handle*, uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                         unsigned char* data, uint16_t length, unsigned int) override
    {
        char text[64];
        std::snprintf(text, sizeof(text), "control %02x %02x %04x %04x %u", type, request, value, index,
                      length);
        Record(text);
        for (uint16_t i = 0; i < length && i < controlAnswer.size(); ++i)
            data[i] = controlAnswer[i];
        return length;
    }
    int get_string_descriptor_ascii(libusb_device_handle*, uint8_t, unsigned char* data, int length) override
    {
        const std::string name = "Fake Headset";
        const int n = std::min<int>(int(name.size()), length - 1);
        std::copy(name.begin(), name.begin() + n, data);
        return n;
    }

    int submit_transfer(libusb_transfer* transfer) override
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (failSubmissions > 0)
        {
            --failSubmissions;
            return LIBUSB_ERROR_IO;
        }
        ++submissions;
        m_InFlight.push_back(transfer);
        return LIBUSB_SUCCESS;
    }
    int cancel_transfer(libusb_transfer*) override
    {
        Record("cancel");
        return LIBUSB_SUCCESS;
    }

    // Completes the transfers in flight with the status; each completed packet holds `length`
    // bytes (counting up from `first`).
    void Complete(libusb_transfer_status status, int length = 0, uint8_t first = 0)
    {
        std::vector<libusb_transfer*> transfers;
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            transfers.swap(m_InFlight);
        }
        for (libusb_transfer* transfer : transfers)
        {
            transfer->status = status;
            for (int i = 0; i < transfer->num_iso_packets; ++i)
            {
                transfer->iso_packet_desc[i].status = LIBUSB_TRANSFER_COMPLETED;
                transfer->iso_packet_desc[i].actual_length = unsigned(length);
                unsigned char* data = libusb_get_iso_packet_buffer_simple(transfer, unsigned(i));
                for (int b = 0; b < length; ++b)
                    data[b] = uint8_t(first + b);
            }
            transfer->callback(transfer);
        }
    }
    size_t InFlight()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_InFlight.size();
    }
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Calls;
    }

    int inits = 0;
    int exits = 0;
    int submissions = 0;
    int failSubmissions = 0;
    int releaseResult = LIBUSB_SUCCESS;
    Bytes controlAnswer;

private:
    void Record(const std::string& call)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Calls.push_back(call);
    }

    std::vector<std::unique_ptr<Device>> m_Devices;
    std::mutex m_Mutex;  // guards m_Calls, m_InFlight and the counters of transfers
    std::vector<std::string> m_Calls;
    std::vector<libusb_transfer*> m_InFlight;
    std::mutex m_EventMutex;  // guards m_Interrupted
    std::condition_variable m_Woken;
    bool m_Interrupted = false;
};

// The audio-control interface: HEADER (one streaming interface, 1), microphone input
// terminal 1, feature unit 5 from 1, USB streaming output terminal 3 from 5.
inline const Bytes HEADER = {0x09, 0x24, 0x01, 0x00, 0x01, 0x27, 0x00, 0x01, 0x01};
inline const Bytes MIC_IN_1 = {0x0C, 0x24, 0x02, 0x01, 0x01, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
inline const Bytes FEATURE_5_FROM_1 = {0x09, 0x24, 0x06, 0x05, 0x01, 0x01, 0x03, 0x00, 0x00};
inline const Bytes USB_OUT_3_FROM_5 = {0x09, 0x24, 0x03, 0x03, 0x01, 0x01, 0x00, 0x05, 0x00};

// AS_GENERAL linking a terminal, PCM.
inline Bytes AsGeneral(uint8_t terminal)
{
    return {0x07, 0x24, 0x01, terminal, 0x01, 0x01, 0x00};
}
// FORMAT_TYPE I with the channels, subframe size and discrete rates.
inline Bytes FormatTypeI(uint8_t channels, uint8_t subframe, std::vector<uint32_t> rates)
{
    Bytes format = {
        uint8_t(8 + 3 * rates.size()), 0x24, 0x02, 0x01, channels, subframe, uint8_t(subframe * 8),
        uint8_t(rates.size())};
    for (uint32_t rate : rates)
    {
        format.push_back(uint8_t(rate));
        format.push_back(uint8_t(rate >> 8));
        format.push_back(uint8_t(rate >> 16));
    }
    return format;
}
// EP_GENERAL with the sampling frequency control.
inline const Bytes EP_GENERAL_FREQ = {0x07, 0x25, 0x01, 0x01, 0x00, 0x00, 0x00};

inline Interface AudioControl(uint8_t number, Bytes extra)
{
    AltSetting alt;
    alt.subClass = 1;
    alt.iInterface = 4;
    alt.extra = std::move(extra);
    return {number, {alt}};
}

// A streaming interface: the zero-bandwidth setting 0, then one setting per given extra bytes,
// each with one isochronous endpoint.
inline Interface AudioStreaming(uint8_t number, std::vector<Bytes> settings, uint16_t maxPacketSize = 96)
{
    Interface interface {
        number,
        {
            AltSetting {}
        }
    };
    for (Bytes& extra : settings)
    {
        AltSetting alt;
        alt.extra = std::move(extra);
        alt.endpoints.push_back({0x81, 0x05, maxPacketSize, EP_GENERAL_FREQ});
        interface.alts.push_back(alt);
    }
    return interface;
}

// The microphone: its control interface and streaming interface 1 at 48000 Hz, one
// 16-bit channel.
inline std::vector<Interface> Microphone(std::vector<uint32_t> rates = {48000}, uint8_t channels = 1)
{
    return {AudioControl(0, Join({HEADER, MIC_IN_1, FEATURE_5_FROM_1, USB_OUT_3_FROM_5})),
            AudioStreaming(1, {Join({AsGeneral(3), FormatTypeI(channels, 2, rates)})})};
}

inline std::vector<Interface> Keyboard()
{
    AltSetting hid;
    hid.interfaceClass = 3;
    hid.subClass = 1;
    return {Interface{0, {hid}}};
}
}  // namespace UacTest
