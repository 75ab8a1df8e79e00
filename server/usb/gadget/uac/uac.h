#pragma once

// The USB Audio Class 1 host library: lists the attached devices that carry an audio function,
// describes each one (terminals, units, routes, streaming settings and formats), opens a device and
// captures audio from it over isochronous transfers. Built on libusb-1.0; every object is shared,
// and each keeps what it was made from (a device its context, a handle its device, a stream its
// handle). Diagnostics go to standard error, each line prefixed "[file:line/function] ".

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct libusb_context;

namespace uac
{
// wFormatTag of an audio-streaming setting (UAC1 Audio Data Formats, type I).
enum uac_audio_data_format_type : uint16_t
{
    UAC_FORMAT_TYPE_I_UNDEFINED = 0x0000,
    UAC_FORMAT_TYPE_I_PCM = 0x0001,
    UAC_FORMAT_TYPE_I_PCM8 = 0x0002,
    UAC_FORMAT_TYPE_I_IEEE_FLOAT = 0x0003,
    UAC_FORMAT_TYPE_I_ALAW = 0x0004,
    UAC_FORMAT_TYPE_I_MULAW = 0x0005,
    UAC_FORMAT_ANY = 0xFFFF,  // matches any tag in query_format
};

// Descriptor errors.
class uac_exception : public std::exception
{
public:
    explicit uac_exception(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* what() const noexcept override { return m_Message.c_str(); }

private:
    std::string m_Message;
};

// A device without a usable audio-control interface.
class invalid_device_exception : public uac_exception
{
public:
    invalid_device_exception() : uac_exception("Invalid device") {}
};

// A failed libusb call: its name and libusb's error code.
class usb_exception : public std::exception
{
public:
    virtual int code() const noexcept = 0;
};

class usb_exception_impl : public usb_exception
{
public:
    // The message is the call's name, a blank and libusb's name of the error.
    usb_exception_impl(const char* call, int code);
    const char* what() const noexcept override { return m_Message.c_str(); }
    int code() const noexcept override { return m_Code; }

private:
    std::string m_Message;
    int m_Code;
};

// The format of one streaming setting that query_format found.
struct uac_stream_format
{
    uac_audio_data_format_type format = UAC_FORMAT_TYPE_I_UNDEFINED;
    uint8_t bAlternateSetting = 0;
    uint8_t bSubframeSize = 0;
    uint8_t bBitResolution = 0;
    uint8_t bNrChannels = 0;
    uint16_t wMaxPacketSize = 0;
    uint32_t rate = 0;
};

// One audio-streaming interface of a device, with its usable alternate settings.
class uac_stream_if
{
public:
    virtual ~uac_stream_if() = default;
    // The distinct format tags of the settings, ascending.
    virtual std::vector<uac_audio_data_format_type> get_audio_data_formats() const = 0;
    // Over the settings with the tag and a type I or III format, distinct and ascending.
    virtual std::vector<uint8_t> get_channels(uac_audio_data_format_type format) const = 0;
    virtual std::vector<uint32_t> get_sampling_rates(uac_audio_data_format_type format) const = 0;
    virtual std::vector<uint8_t> get_bit_resolutions(uac_audio_data_format_type format) const = 0;
    // The first setting with the tag (UAC_FORMAT_ANY: any), the channel count and the rate.
    virtual std::optional<uac_stream_format> query_format(uac_audio_data_format_type format, int channels,
                                                          uint32_t rate) const = 0;
};

// One output terminal of a device with everything that feeds it.
class uac_audio_route
{
public:
    virtual ~uac_audio_route() = default;
    // The output terminal or an input terminal of the route has the type (a type whose low byte
    // is 0 stands for its whole group).
    virtual bool has_terminal_type(uint16_t type) const = 0;
};

class uac_device;

// A running capture.
class uac_stream_handle
{
public:
    virtual ~uac_stream_handle() = default;
    virtual void stop() = 0;
    // 0: the format's first listed frequency.
    virtual void set_rate(int rate) = 0;
};

// Called with each packet's received bytes, on the context's event thread.
using uac_stream_callback = std::function<void(const uint8_t* data, int length)>;

// An opened device.
class uac_device_handle
{
public:
    virtual ~uac_device_handle() = default;
    virtual void close() = 0;
    virtual std::shared_ptr<uac_device> get_device() const = 0;
    virtual std::shared_ptr<uac_stream_handle> start_streaming(const uac_stream_if& stream,
                                                               const uac_stream_format& format,
                                                               const uac_stream_callback& callback) = 0;
    virtual std::shared_ptr<uac_stream_handle> start_streaming(const uac_stream_if& stream,
                                                               const uac_stream_format& format,
                                                               const uac_stream_callback& callback,
                                                               int burst) = 0;
    virtual void detach() = 0;
    // The audio-control interface's string.
    virtual std::string get_name() = 0;
    virtual bool is_master_muted(const std::shared_ptr<uac_audio_route>& route) = 0;
    virtual int get_feature_master_volume(const std::shared_ptr<uac_audio_route>& route) = 0;
    // The configuration dump; standard error when no stream is given.
    virtual void dump(FILE* stream = nullptr) = 0;
};

// One attached audio-class device.
class uac_device
{
public:
    virtual ~uac_device() = default;
    virtual uint16_t get_vendor_id() const = 0;
    virtual uint16_t get_product_id() const = 0;
    virtual std::shared_ptr<uac_device_handle> open() = 0;
    // The routes whose output terminal has the out type and whose tree holds an input terminal of
    // the in type, in description order.
    virtual std::vector<std::shared_ptr<uac_audio_route>> get_audio_routes(uint16_t inType,
                                                                           uint16_t outType) const = 0;
    // The streaming interface that carries the route (a capture route); std::out_of_range when
    // none does.
    virtual const uac_stream_if& get_stream_interface(
        const std::shared_ptr<uac_audio_route>& route) const = 0;
};

// The library's entry object.
class uac_context
{
public:
    // On libusb's default context, with an event thread of its own.
    static std::shared_ptr<uac_context> create();
    // On a libusb context whose events the caller handles (null: as create()).
    static std::shared_ptr<uac_context> create(libusb_context* context);

    virtual ~uac_context() = default;
    // The attached devices that scan as audio-class devices, in libusb's list order.
    virtual std::vector<std::shared_ptr<uac_device>> get_devices() = 0;
    // Opens the device of a USB device node that the caller opened.
    virtual std::shared_ptr<uac_device_handle> wrap(int fd) = 0;
};
}  // namespace uac
