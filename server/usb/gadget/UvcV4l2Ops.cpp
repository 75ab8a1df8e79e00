#include "UvcV4l2Ops.h"

#include <fcntl.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "Path.h"
#include "V4l2Io.h"

log4cpp::Category& UvcV4l2Ops::m_Log = log4cpp::Category::getInstance("kvz.usbuvcv4l2ops");

namespace
{
constexpr int ERROR_INVALID = -EINVAL;

bool Query(int fd, v4l2_capability& caps)
{
    std::memset(&caps, 0, sizeof(caps));
    return V4l2Io::Ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
}
}  // namespace

int UvcV4l2Ops::OpenVideoDevice(const std::string& path, bool capture)
{
    const char* kind = capture ? "capture" : "output ";
    const int fd = path.empty() ? -1 : V4l2Io::Open(QW::Path::Resolve(path).c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
    {
        m_Log.error("OpenVideoDevice(): Open %s device %s failed", kind, path.c_str());
        return -1;
    }
    v4l2_capability caps;
    if (!Query(fd, caps))
    {
        m_Log.error("OpenVideoDevice(): query %s device %s failed", kind, path.c_str());
        V4l2Io::Close(fd);
        return -1;
    }
    if (capture)
    {
        if ((caps.capabilities & V4L2_CAP_VIDEO_CAPTURE) == 0)
        {
            m_Log.error("OpenVideoDevice(): %s can't capture", path.c_str());
            V4l2Io::Close(fd);
            return -1;
        }
        if ((caps.capabilities & V4L2_CAP_STREAMING) == 0)
        {
            m_Log.error("OpenVideoDevice(): %s can't streaming", path.c_str());
            V4l2Io::Close(fd);
            return -1;
        }
    }
    else if ((caps.capabilities & V4L2_CAP_VIDEO_OUTPUT) == 0)
    {
        m_Log.error("OpenVideoDevice(): %s can't output", path.c_str());
        V4l2Io::Close(fd);
        return -1;
    }
    m_Log.debug("OpenVideoDevice(): Open %s device %s successful", kind, path.c_str());
    return fd;
}

int UvcV4l2Ops::OpenCaptureVideoDevice(const std::string& path)
{
    return OpenVideoDevice(path, true);
}

int UvcV4l2Ops::OpenOutputVideoDevice(const std::string& path)
{
    return OpenVideoDevice(path, false);
}

bool UvcV4l2Ops::IsCaptureVideoDevice(const std::string& path)
{
    const int fd = V4l2Io::Open(QW::Path::Resolve(path).c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0)
        return false;
    v4l2_capability caps;
    const bool queried = Query(fd, caps);
    V4l2Io::Close(fd);
    if (!queried)
        return false;
    if ((caps.capabilities & V4L2_CAP_DEVICE_CAPS) != 0)
        return (caps.device_caps & V4L2_CAP_VIDEO_CAPTURE) != 0 &&
               (caps.device_caps & V4L2_CAP_META_CAPTURE) == 0;
    return (caps.capabilities & V4L2_CAP_VIDEO_CAPTURE) != 0;
}

bool UvcV4l2Ops::CheckUvcDevice(int fd)
{
    v4l2_capability caps;
    if (Query(fd, caps))
        return true;
    return errno != EIO && errno != ENODEV;
}

int UvcV4l2Ops::InitCaptureVideoBuffers(int fd, std::vector<std::shared_ptr<UvcFrameBuf_t>>& buffers,
                                        uint32_t count)
{
    int result = ReqCaptureVideoBuffers(fd, buffers, count);
    if (result != 0)
        return result;
    result = EnqueCaptureVideoBuffers(fd, buffers);
    if (result != 0)
        return result;
    m_Log.debug("InitCaptureVideoBuffers(): Init capture video buffers successful");
    return 0;
}

int UvcV4l2Ops::ReqBufs(int fd, uint32_t type, uint32_t memory, uint32_t count, uint32_t& granted)
{
    v4l2_requestbuffers request{};
    request.count = count;
    request.type = type;
    request.memory = memory;
    const int result = V4l2Io::Ioctl(fd, VIDIOC_REQBUFS, &request);
    granted = result == 0 ? request.count : 0;
    return result;
}

int UvcV4l2Ops::ReqCaptureVideoBuffers(int fd, std::vector<std::shared_ptr<UvcFrameBuf_t>>& buffers,
                                       uint32_t count)
{
    uint32_t granted = 0;
    const int result = ReqBufs(fd, V4L2_BUF_TYPE_VIDEO_CAPTURE, V4L2_MEMORY_MMAP, count, granted);
    if (result < 0)
    {
        const int error = errno;
        m_Log.error("ReqCaptureVideoBuffers(): Request capture video buffers failed: %s (%d)",
                    std::strerror(error), error);
        return result;
    }
    if (granted == 0)
    {
        m_Log.error("ReqCaptureVideoBuffers(): There are no valid buffers");
        return -1;
    }
    for (uint32_t i = 0; i < granted; ++i)
    {
        auto buffer = std::make_shared<UvcFrameBuf_t>();
        buffer->buf.index = i;
        buffer->buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer->buf.memory = V4L2_MEMORY_MMAP;
        if (V4l2Io::Ioctl(fd, VIDIOC_QUERYBUF, &buffer->buf) < 0)
        {
            const int error = errno;
            m_Log.error("ReqCaptureVideoBuffers(): Query capture video buffers failed: %s (%d)",
                        std::strerror(error), error);
            return ERROR_INVALID;
        }
        void* start =
            V4l2Io::Mmap(buffer->buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, buffer->buf.m.offset);
        if (start == MAP_FAILED)
        {
            const int error = errno;
            m_Log.error("ReqCaptureVideoBuffers(): Unable to map capture video buffer %u: %s (%d)", i,
                        std::strerror(error), error);
            return ERROR_INVALID;
        }
        buffer->start = start;
        buffer->length = buffer->buf.length;
        buffers.push_back(std::move(buffer));
    }
    m_Log.debug("ReqCaptureVideoBuffers(): Request %u capture buffers successful", granted);
    return 0;
}

int UvcV4l2Ops::EnqueCaptureVideoBuffers(int fd, std::vector<std::shared_ptr<UvcFrameBuf_t>>& buffers)
{
    for (const std::shared_ptr<UvcFrameBuf_t>& buffer : buffers)
    {
        v4l2_buffer buf{};
        buf.index = buffer->buf.index;
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        const int result = V4l2Io::Ioctl(fd, VIDIOC_QBUF, &buf);
        if (result < 0)
        {
            const int error = errno;
            m_Log.error("EnqueCaptureVideoBuffers(): Enque capture video buffers failed : %s (%d)",
                        std::strerror(error), error);
            return result;
        }
    }
    return 0;
}

int UvcV4l2Ops::UninitCaptureVideoBuffers(int fd, std::vector<std::shared_ptr<UvcFrameBuf_t>>& buffers)
{
    // A buffer that cannot be unmapped is logged and the others are still unmapped: the release of
    // the node's buffers must always be asked for, or the node stays busy for the next start.
    int result = 0;
    for (const std::shared_ptr<UvcFrameBuf_t>& buffer : buffers)
    {
        if (buffer->start != nullptr && V4l2Io::Munmap(buffer->start, buffer->length) != 0)
        {
            m_Log.error("UninitCaptureVideoBuffers(): munmap failed");
            result = -1;
        }
    }
    buffers.clear();
    uint32_t granted = 0;
    const int released = ReqBufs(fd, V4L2_BUF_TYPE_VIDEO_CAPTURE, V4L2_MEMORY_MMAP, 0, granted);
    if (released < 0)
        return released;
    if (result == 0)
        m_Log.debug("UninitCaptureVideoBuffers(): Uninit capture video buffers successful");
    return result;
}

int UvcV4l2Ops::InitOutputVideoBuffers(int fd, uint32_t count)
{
    const int result = ReqOutputVideoBuffers(fd, count);
    m_Log.debug("InitOutputVideoBuffers(): Init output video buffers successful");
    return result;
}

int UvcV4l2Ops::ReqOutputVideoBuffers(int fd, uint32_t count)
{
    uint32_t granted = 0;
    const int result = ReqBufs(fd, V4L2_BUF_TYPE_VIDEO_OUTPUT, V4L2_MEMORY_USERPTR, count, granted);
    if (result < 0)
    {
        const int error = errno;
        m_Log.error("ReqOutputVideoBuffers(): Request output video buffers failed: %s (%d)",
                    std::strerror(error), error);
        return result;
    }
    if (granted == 0)
    {
        m_Log.error("ReqOutputVideoBuffers(): There are no valid buffers");
        return -1;
    }
    m_Log.debug("ReqOutputVideoBuffers(): Request %u output buffers successful", granted);
    return 0;
}

int UvcV4l2Ops::UninitOutputVideoBuffers(int fd)
{
    uint32_t granted = 0;
    const int result = ReqBufs(fd, V4L2_BUF_TYPE_VIDEO_OUTPUT, V4L2_MEMORY_USERPTR, 0, granted);
    if (result < 0)
    {
        const int error = errno;
        m_Log.error("UninitOutputVideoBuffers(): Uninit output video buffers failed %s (%d)",
                    std::strerror(error), error);
        return result;
    }
    m_Log.debug("UninitOutputVideoBuffers(): Uninit output video buffers successful");
    return 0;
}

int UvcV4l2Ops::EnableStreaming(int fd, uint32_t type, bool on, const char* which)
{
    int bufferType = static_cast<int>(type);
    const int result = V4l2Io::Ioctl(fd, on ? VIDIOC_STREAMON : VIDIOC_STREAMOFF, &bufferType);
    if (result < 0)
    {
        const int error = errno;
        m_Log.error("EnableStreaming(): %s %s stream failed: %s (%d)", on ? "Enable" : "Disable", which,
                    std::strerror(error), error);
        return result;
    }
    m_Log.debug("EnableStreaming(): %s %s stream successful", on ? "Enable" : "Disable", which);
    return 0;
}

int UvcV4l2Ops::EnableCaptureStreaming(int fd, bool on)
{
    return EnableStreaming(fd, V4L2_BUF_TYPE_VIDEO_CAPTURE, on, "capture");
}

int UvcV4l2Ops::EnableOutputStreaming(int fd, bool on)
{
    return EnableStreaming(fd, V4L2_BUF_TYPE_VIDEO_OUTPUT, on, "output");
}

int UvcV4l2Ops::EnqueBuffer(int fd, v4l2_buffer& buffer)
{
    const int result = V4l2Io::Ioctl(fd, VIDIOC_QBUF, &buffer);
    if (result < 0)
    {
        const int error = errno;
        m_Log.error("EnqueBuffer(): Unable to %s buffer: %s (%d)", "enque", std::strerror(error), error);
    }
    return result;
}

int UvcV4l2Ops::DequeBuffer(int fd, v4l2_buffer& buffer)
{
    const int result = V4l2Io::Ioctl(fd, VIDIOC_DQBUF, &buffer);
    if (result < 0)
    {
        const int error = errno;
        m_Log.error("DequeBuffer(): Unable to %s buffer: %s (%d)", "deque", std::strerror(error), error);
    }
    return result;
}

int UvcV4l2Ops::DequeEvent(int fd, v4l2_event& event)
{
    std::memset(&event, 0, sizeof(event));
    const int result = V4l2Io::Ioctl(fd, VIDIOC_DQEVENT, &event);
    if (result < 0)
    {
        const int error = errno;
        m_Log.error("DequeEvent(): Deque event failed: %s (%d)", std::strerror(error), error);
    }
    return result;
}

int UvcV4l2Ops::SubscribeEvent(int fd, uint32_t type)
{
    v4l2_event_subscription subscription{};
    subscription.type = type;
    return V4l2Io::Ioctl(fd, VIDIOC_SUBSCRIBE_EVENT, &subscription);
}

int UvcV4l2Ops::UnsubscribeEvent(int fd, uint32_t type)
{
    v4l2_event_subscription subscription{};
    subscription.type = type;
    return V4l2Io::Ioctl(fd, VIDIOC_UNSUBSCRIBE_EVENT, &subscription);
}

int UvcV4l2Ops::SendResponse(int fd, UvcReqData_t& response)
{
    const int result = V4l2Io::Ioctl(fd, UVCIOC_SEND_RESPONSE, &response);
    if (result < 0)
    {
        const int error = errno;
        m_Log.error("SendResponse(): Send response failed: %s (%d)", std::strerror(error), error);
    }
    return result;
}

int UvcV4l2Ops::SetControl(int fd, int32_t value, uint32_t id)
{
    if (id != V4L2_CID_BRIGHTNESS)
        return ERROR_INVALID;
    v4l2_queryctrl query{};
    query.id = id;
    if (V4l2Io::Ioctl(fd, VIDIOC_QUERYCTRL, &query) < 0)
    {
        const int error = errno;
        if (error == EINVAL)
            m_Log.error("SetControl(): V4L2_CID_BRIGHTNESS error: %s (%d)", std::strerror(error), error);
        else
            m_Log.error("SetControl(): VIDIOC_QUERYCTRL failed: %s (%d)", std::strerror(error), error);
        return -1;
    }
    if ((query.flags & V4L2_CTRL_FLAG_DISABLED) != 0)
    {
        m_Log.error("SetControl(): V4L2_CID_BRIGHTNESS is not supported.");
        return ERROR_INVALID;
    }
    v4l2_control control{};
    control.id = id;
    control.value = value;
    const int result = V4l2Io::Ioctl(fd, VIDIOC_S_CTRL, &control);
    if (result < 0)
    {
        const int error = errno;
        m_Log.error("SetControl(): VIDIOC_S_CTRL failed: %s (%d)", std::strerror(error), error);
        return result;
    }
    m_Log.debug("SetControl(): Brightness control changed to value = 0x%x", static_cast<unsigned>(value));
    return 0;
}

int UvcV4l2Ops::SetFormat(int fd, v4l2_format& format)
{
    const std::string fourcc = GetFourCCStr(format.fmt.pix.pixelformat);
    const int result = V4l2Io::Ioctl(fd, VIDIOC_S_FMT, &format);
    if (result < 0)
    {
        const int error = errno;
        m_Log.error("SetFormat(): Unable to set format: %s, error: %s (%d)", fourcc.c_str(),
                    std::strerror(error), error);
        return result;
    }
    m_Log.debug("SetFormat(): Setting current format: %s %ux%u", fourcc.c_str(), format.fmt.pix.width,
                format.fmt.pix.height);
    return 0;
}

int UvcV4l2Ops::SetFrameRate(int fd, const v4l2_fract& rate)
{
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    parm.parm.capture.timeperframe.numerator = rate.denominator;
    parm.parm.capture.timeperframe.denominator = rate.numerator;
    const int result = V4l2Io::Ioctl(fd, VIDIOC_S_PARM, &parm);
    if (result < 0)
    {
        const int error = errno;
        m_Log.error("SetFrameRate(): unable to set frame rate: %u/%u, error: %s (%d)", rate.numerator,
                    rate.denominator, std::strerror(error), error);
        return result;
    }
    m_Log.debug("SetFrameRate(): Setting current framerate: %u/%u", rate.numerator, rate.denominator);
    return 0;
}

std::string UvcV4l2Ops::GetFourCCStr(uint32_t fourcc)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>((fourcc >> (8 * i)) & 0xff);
    return text;
}
