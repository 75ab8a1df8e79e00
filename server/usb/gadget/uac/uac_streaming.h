#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "uac.h"
#include "uac_parser.h"

struct libusb_device_handle;
struct libusb_transfer;

namespace uac
{
class uac_device_impl;

// An opened device: the libusb handle (none once closed) and the device it came from.
class uac_device_handle_impl : public uac_device_handle
{
public:
    uac_device_handle_impl(std::shared_ptr<uac_device_impl> device, libusb_device_handle* handle);
    ~uac_device_handle_impl() override;
    uac_device_handle_impl(const uac_device_handle_impl&) = delete;
    uac_device_handle_impl& operator=(const uac_device_handle_impl&) = delete;

    // Makes the handle of an opened libusb handle: kernel drivers are then detached on claim and
    // rebound on release. The libusb handle is closed when that cannot be set.
    static std::shared_ptr<uac_device_handle_impl> wrapHandle(std::shared_ptr<uac_device_impl> device,
                                                              libusb_device_handle* handle);

    void close() override;
    std::shared_ptr<uac_device> get_device() const override;
    std::shared_ptr<uac_stream_handle> start_streaming(const uac_stream_if& stream,
                                                       const uac_stream_format& format,
                                                       const uac_stream_callback& callback) override;
    std::shared_ptr<uac_stream_handle> start_streaming(const uac_stream_if& stream,
                                                       const uac_stream_format& format,
                                                       const uac_stream_callback& callback,
                                                       int burst) override;
    void detach() override;
    std::string get_name() override;
    bool is_master_muted(const std::shared_ptr<uac_audio_route>& route) override;
    int get_feature_master_volume(const std::shared_ptr<uac_audio_route>& route) override;
    void dump(FILE* stream = nullptr) override;

    std::string getString(uint8_t index);
    libusb_device_handle* handle() const { return m_Handle; }
    const uac_device_impl& device() const { return *m_Device; }

private:
    // wIndex of a feature request: the unit feeding the route's output terminal, and the
    // audio-control interface.
    uint16_t feature_unit_index(const std::shared_ptr<uac_audio_route>& route) const;

    std::weak_ptr<uac_device_handle_impl> m_Self;
    libusb_device_handle* m_Handle;
    std::shared_ptr<uac_device_impl> m_Device;
};

// A capture on one streaming interface: sixteen isochronous transfers of burst packets in flight,
// resubmitted as they complete, their packets handed to the callback on the context's event thread.
class uac_stream_handle_impl : public uac_stream_handle
{
public:
    static constexpr int TRANSFER_COUNT = 16;
    static constexpr unsigned TRANSFER_TIMEOUT_MS = 1000;

    // Claims the streaming interface.
    uac_stream_handle_impl(std::shared_ptr<uac_device_handle_impl> handle, uint8_t interface,
                           const uac_altsetting& altsetting);
    ~uac_stream_handle_impl() override;
    uac_stream_handle_impl(const uac_stream_handle_impl&) = delete;
    uac_stream_handle_impl& operator=(const uac_stream_handle_impl&) = delete;

    void stop() override;
    void set_rate(int rate) override;
    void start(const uac_stream_callback& callback, int burst);
    void set_sampling_freq(int rate);
    int get_sampling_freq();

private:
    struct transfer_t
    {
        libusb_transfer* transfer;
        std::vector<unsigned char> buffer;
    };

    static void cb(libusb_transfer* transfer);
    void drop_transfer();
    int first_rate() const;

    std::shared_ptr<uac_device_handle_impl> m_Handle;
    const uac_altsetting& m_Altsetting;
    uint8_t m_Interface;
    uac_stream_callback m_Callback;
    std::mutex m_Mutex;  // guards m_ActiveTransfers
    std::condition_variable m_Dropped;
    int m_ActiveTransfers = 0;
    int m_SwapOffset = 0;  // the event thread only, once started
    int m_Rate = 0;
    std::atomic<bool> m_Running{false};
    std::vector<transfer_t> m_Transfers;
};
}  // namespace uac
