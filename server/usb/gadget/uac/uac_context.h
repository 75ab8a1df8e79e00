#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include "uac.h"

namespace uac
{
// The context: on a libusb context the caller gave (whose events the caller handles), or on
// libusb's default context, which it then initialises and ends, with an event thread of its own.
class uac_context_impl : public uac_context
{
public:
    explicit uac_context_impl(libusb_context* context);
    ~uac_context_impl() override;
    uac_context_impl(const uac_context_impl&) = delete;
    uac_context_impl& operator=(const uac_context_impl&) = delete;

    std::vector<std::shared_ptr<uac_device>> get_devices() override;
    std::shared_ptr<uac_device_handle> wrap(int fd) override;

    // Set by create, for the shared references the devices take.
    void set_self(const std::shared_ptr<uac_context_impl>& self) { m_Self = self; }
    // True while an event thread of this context runs libusb's event handling.
    bool has_event_thread() const { return m_Thread.joinable(); }

private:
    // The event thread's body: libusb's events, a second at a time, while running.
    struct event_loop
    {
        uac_context_impl* context;
        void operator()() const;
    };

    std::weak_ptr<uac_context_impl> m_Self;
    libusb_context* m_Context;
    std::atomic<bool> m_Running;
    bool m_OwnsDefault = false;  // libusb's default context was initialised here
    std::thread m_Thread;
};
}  // namespace uac
