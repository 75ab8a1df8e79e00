#pragma once

#include <cstdio>

#include <libusb-1.0/libusb.h>

// The libusb calls of the library, behind one seam so that a test can stand in for the bus (its
// devices, descriptors, requests and transfers). The default forwards every call to libusb.
namespace uac
{
class usb_backend
{
public:
    virtual ~usb_backend() = default;

    virtual int init(libusb_context** context) { return libusb_init(context); }
    virtual void exit(libusb_context* context) { libusb_exit(context); }
    virtual int handle_events_timeout(libusb_context* context, timeval* tv)
    {
        return libusb_handle_events_timeout(context, tv);
    }
    virtual void interrupt_event_handler(libusb_context* context) { libusb_interrupt_event_handler(context); }

    virtual ssize_t get_device_list(libusb_context* context, libusb_device*** list)
    {
        return libusb_get_device_list(context, list);
    }
    virtual void free_device_list(libusb_device** list, int unref) { libusb_free_device_list(list, unref); }
    virtual libusb_device* ref_device(libusb_device* device) { return libusb_ref_device(device); }
    virtual void unref_device(libusb_device* device) { libusb_unref_device(device); }
    virtual int get_device_descriptor(libusb_device* device, libusb_device_descriptor* descriptor)
    {
        return libusb_get_device_descriptor(device, descriptor);
    }
    virtual int get_active_config_descriptor(libusb_device* device, libusb_config_descriptor** config)
    {
        return libusb_get_active_config_descriptor(device, config);
    }
    virtual int get_config_descriptor(libusb_device* device, uint8_t index, libusb_config_descriptor** config)
    {
        return libusb_get_config_descriptor(device, index, config);
    }
    virtual void free_config_descriptor(libusb_config_descriptor* config)
    {
        libusb_free_config_descriptor(config);
    }

    virtual int open(libusb_device* device, libusb_device_handle** handle)
    {
        return libusb_open(device, handle);
    }
    virtual void close(libusb_device_handle* handle) { libusb_close(handle); }
    virtual libusb_device* get_device(libusb_device_handle* handle) { return libusb_get_device(handle); }
    virtual int wrap_sys_device(libusb_context* context, intptr_t fd, libusb_device_handle** handle)
    {
        return libusb_wrap_sys_device(context, fd, handle);
    }
    virtual int set_auto_detach_kernel_driver(libusb_device_handle* handle, int enable)
    {
        return libusb_set_auto_detach_kernel_driver(handle, enable);
    }
    virtual int claim_interface(libusb_device_handle* handle, int interface)
    {
        return libusb_claim_interface(handle, interface);
    }
    virtual int release_interface(libusb_device_handle* handle, int interface)
    {
        return libusb_release_interface(handle, interface);
    }
    virtual int set_interface_alt_setting(libusb_device_handle* handle, int interface, int altsetting)
    {
        return libusb_set_interface_alt_setting(handle, interface, altsetting);
    }
    virtual int control_transfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                                 uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                                 unsigned int timeout)
    {
        return libusb_control_transfer(handle, requestType, request, value, index, data, length, timeout);
    }
    virtual int get_string_descriptor_ascii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                            int length)
    {
        return libusb_get_string_descriptor_ascii(handle, index, data, length);
    }

    virtual libusb_transfer* alloc_transfer(int packets) { return libusb_alloc_transfer(packets); }
    virtual int submit_transfer(libusb_transfer* transfer) { return libusb_submit_transfer(transfer); }
    virtual int cancel_transfer(libusb_transfer* transfer) { return libusb_cancel_transfer(transfer); }
    virtual void free_transfer(libusb_transfer* transfer) { libusb_free_transfer(transfer); }
};

// The backend in use: libusb itself unless a test installed another.
usb_backend& backend();

// Installs a stand-in backend for the life of the object (tests; one at a time).
class scoped_backend
{
public:
    explicit scoped_backend(usb_backend& stand_in);
    ~scoped_backend();
    scoped_backend(const scoped_backend&) = delete;
    scoped_backend& operator=(const scoped_backend&) = delete;

private:
    usb_backend* m_previous;
};

namespace detail
{
// Where the diagnostics go: standard error unless a test or a fuzz run redirects them.
FILE*& log_stream();
// "[file:line/function] " and the message, one line.
void log_line(const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// "[file:line] begin name", the handle's close and detach lines.
void log_begin(const char* file, int line, const char* name);
}  // namespace detail
}  // namespace uac

#define UAC_LOG(...) ::uac::detail::log_line(__FILE__, __LINE__, __func__, __VA_ARGS__)
