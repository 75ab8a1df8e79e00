/*
 * Keeps the process-wide state of the library, namely the backend pointer that its libusb calls go
 * through and the stream for diagnostics, and implements the context on top of it. A context made
 * without a libusb context initialises the default one and runs a thread that handles its events
 * until the destructor stops it; a context made on a given one starts no thread. Devices are
 * reached either by listing the bus or by wrapping an open descriptor, and both ways build a
 * uac_device_impl that shares ownership of the context.
 */
#include "uac_context.h"

#include <cstdarg>
#include <cstring>

#include <libusb-1.0/libusb.h>

#include "uac_backend.h"
#include "uac_device.h"
#include "uac_streaming.h"

namespace uac
{
namespace
{
usb_backend s_Libusb;
usb_backend* s_Backend = &s_Libusb;

const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}
}  // namespace

usb_backend& backend()
{
    return *s_Backend;
}

scoped_backend::scoped_backend(usb_backend& stand_in) : m_previous(s_Backend)
{
    s_Backend = &stand_in;
}

scoped_backend::~scoped_backend()
{
    s_Backend = m_previous;
}

namespace detail
{
// Returns a reference so that a caller can assign another stream; a null stream silences the log.
FILE*& log_stream()
{
    static FILE* stream = stderr;
    return stream;
}

void log_line(const char* file, int line, const char* function, const char* format, ...)
{
    FILE* stream = log_stream();
    if (stream == nullptr)
    {
        return;
    }
    std::fprintf(stream, "[%s:%d/%s] ", BaseName(file), line, function);
    va_list args;
    va_start(args, format);
    std::vfprintf(stream, format, args);
    va_end(args);
    std::fputc('\n', stream);
}

void log_begin(const char* file, int line, const char* name)
{
    if (FILE* stream = log_stream())
    {
        std::fprintf(stream, "[%s:%d] begin %s\n", BaseName(file), line, name);
    }
}
}  // namespace detail

std::shared_ptr<uac_context> uac_context::create()
{
    return create(nullptr);
}

std::shared_ptr<uac_context> uac_context::create(libusb_context* context)
{
    auto made = std::make_shared<uac_context_impl>(context);
    // The weak reference can only be set once the shared pointer exists, and get_devices and wrap
    // lock it for each device they make.
    made->set_self(made);
    return made;
}

uac_context_impl::uac_context_impl(libusb_context* context) : m_Context(context), m_Running(true)
{
    UAC_LOG("create context with usb context: %p", static_cast<void*>(m_Context));
    if (m_Context != nullptr)
    {
        return;
    }
    // Without a default context there is nothing to poll: no thread then, and no exit later.
    m_OwnsDefault = backend().init(nullptr) == LIBUSB_SUCCESS;
    if (m_OwnsDefault)
    {
        m_Thread = std::thread(event_loop{this});
    }
}

uac_context_impl::~uac_context_impl()
{
    UAC_LOG("destroy context with usb context: %p", static_cast<void*>(m_Context));
    if (m_Context != nullptr)
    {
        return;
    }
    // The flag must fall before the wait is interrupted, or the loop could start another wait of
    // up to a second. The default context is ended only after the join, since the thread uses it
    // until then.
    m_Running = false;
    if (m_Thread.joinable())
    {
        UAC_LOG("JOIN THREAD");
        // Ends the thread's wait at once rather than at its next second.
        backend().interrupt_event_handler(nullptr);
        m_Thread.join();
    }
    if (m_OwnsDefault)
    {
        backend().exit(nullptr);
    }
}

void uac_context_impl::event_loop::operator()() const
{
    UAC_LOG("THREAD START %p", static_cast<void*>(context->m_Context));
    while (context->m_Running)
    {
        timeval second{1, 0};
        backend().handle_events_timeout(context->m_Context, &second);
    }
    UAC_LOG("THREAD STOP");
}

std::vector<std::shared_ptr<uac_device>> uac_context_impl::get_devices()
{
    std::vector<std::shared_ptr<uac_device>> devices;
    libusb_device** list = nullptr;
    // A negative count signals failure: the loop then does not run and the result is empty.
    const ssize_t count = backend().get_device_list(m_Context, &list);
    for (ssize_t i = 0; i < count; ++i)
    {
        try
        {
            devices.push_back(uac_device_impl::create(m_Self.lock(), list[i]));
        }
        catch (const std::exception&)
        {
            // Not an audio-class device (or unreadable): not listed.
        }
    }
    if (list != nullptr)
    {
        // Drops the list's own device references; listed devices stay valid through the one that
        // uac_device_impl takes.
        backend().free_device_list(list, 1);
    }
    return devices;
}

std::shared_ptr<uac_device_handle> uac_context_impl::wrap(int fd)
{
    libusb_device_handle* handle = nullptr;
    const int result = backend().wrap_sys_device(m_Context, fd, &handle);
    if (result != LIBUSB_SUCCESS)
    {
        throw usb_exception_impl("libusb_wrap_sys_device()", result);
    }
    std::shared_ptr<uac_device_impl> device;
    try
    {
        device = uac_device_impl::create(m_Self.lock(), backend().get_device(handle));
    }
    catch (...)
    {
        // No device handle object exists yet, so the raw handle must be closed here.
        backend().close(handle);
        throw;
    }
    return uac_device_handle_impl::wrapHandle(device, handle);
}
}  // namespace uac
