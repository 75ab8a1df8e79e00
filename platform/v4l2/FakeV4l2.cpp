#include "FakeV4l2.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace
{
constexpr off_t OFFSET_STEP = 1 << 24;  // offset of buffer i: i * OFFSET_STEP
constexpr int POLL_SLICE_MS = 5;
}  // namespace

FakeV4l2::FakeV4l2()
{
    V4l2Io::SetBackend(this);
}

FakeV4l2::~FakeV4l2()
{
    V4l2Io::SetBackend(nullptr);
}

void FakeV4l2::AddNode(const std::string& path, uint32_t deviceCaps, bool withDeviceCaps)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    auto node = std::make_unique<Node_t>();
    node->deviceCaps = deviceCaps;
    node->withDeviceCaps = withDeviceCaps;
    m_Nodes[path] = std::move(node);
    m_Changed.notify_all();
}

void FakeV4l2::RemoveNode(const std::string& path)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Nodes.erase(path);
    m_Changed.notify_all();
}

FakeV4l2::Node_t& FakeV4l2::Find(const std::string& path)
{
    const auto it = m_Nodes.find(path);
    if (it == m_Nodes.end())
        throw std::invalid_argument("no fake node " + path);
    return *it->second;
}

const FakeV4l2::Node_t& FakeV4l2::Find(const std::string& path) const
{
    return const_cast<FakeV4l2*>(this)->Find(path);
}

void FakeV4l2::SetGrantedBuffers(const std::string& path, unsigned count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Find(path).granted = count;
}

void FakeV4l2::SetBufferSize(const std::string& path, uint32_t size)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Find(path).bufferSize = size;
}

void FakeV4l2::SetHasBrightness(const std::string& path, bool present)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Find(path).hasBrightness = present;
}

void FakeV4l2::Complete(Node_t& node, unsigned count, uint32_t bytesUsed)
{
    while (node.streaming && count-- > 0 && !node.queued.empty())
    {
        const unsigned index = node.queued.front();
        node.queued.pop_front();
        node.buffers[index].state = DONE;
        if (IsCapture(node))
            node.buffers[index].bytesUsed = bytesUsed;
        node.done.push_back(index);
    }
    m_Changed.notify_all();
}

void FakeV4l2::ArriveFrames(const std::string& path, unsigned count, uint32_t bytesUsed)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Complete(Find(path), count, bytesUsed);
}

void FakeV4l2::SendFrames(const std::string& path, unsigned count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Complete(Find(path), count, 0);
}

void FakeV4l2::SetAutoDone(const std::string& path, bool on)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Node_t& node = Find(path);
    node.autoDone = on;
    if (on)
        Complete(node, static_cast<unsigned>(node.queued.size()), node.bufferSize / 2);
}

void FakeV4l2::PushEvent(const std::string& path, const v4l2_event& event)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Find(path).events.push_back(event);
    m_Changed.notify_all();
}

void FakeV4l2::FailIoctl(const std::string& path, unsigned long request, unsigned count, int errorNumber)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Find(path).failures.push_back({request, count, errorNumber});
}

void FakeV4l2::FailMunmap(unsigned count)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_MunmapFailures = count;
}

bool FakeV4l2::IsStreaming(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Find(path).streaming;
}

unsigned FakeV4l2::Buffers(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<unsigned>(Find(path).buffers.size());
}

unsigned FakeV4l2::Queued(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const Node_t& node = Find(path);
    return static_cast<unsigned>(node.queued.size() + node.done.size());
}

unsigned FakeV4l2::Done(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return static_cast<unsigned>(Find(path).done.size());
}

std::vector<unsigned> FakeV4l2::ReqbufsCounts(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Find(path).reqbufs;
}

unsigned FakeV4l2::StreamOnCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Find(path).streamOns;
}

std::vector<uint32_t> FakeV4l2::Subscriptions(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Find(path).subscribed;
}

std::vector<uint32_t> FakeV4l2::Unsubscriptions(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Find(path).unsubscribed;
}

std::vector<uvc_request_data> FakeV4l2::Responses(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Find(path).responses;
}

std::vector<v4l2_format> FakeV4l2::Formats(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Find(path).formats;
}

std::vector<v4l2_streamparm> FakeV4l2::Parms(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Find(path).parms;
}

std::vector<int32_t> FakeV4l2::Brightness(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Find(path).brightness;
}

uint64_t FakeV4l2::UserPointer(const std::string& path, unsigned index) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const Node_t& node = Find(path);
    return index < node.buffers.size() ? node.buffers[index].userPointer : 0;
}

void* FakeV4l2::Mapping(const std::string& path, unsigned index) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const Node_t& node = Find(path);
    return index < node.buffers.size() ? node.buffers[index].mapped : nullptr;
}

size_t FakeV4l2::OpenCount(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return Find(path).opens;
}

size_t FakeV4l2::MappedCount() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Mapped.size();
}

bool FakeV4l2::WaitUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    // The predicate reads the model through its own calls, so it runs without the lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        lock.unlock();
        const bool holds = predicate();
        lock.lock();
        if (holds)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        m_Changed.wait_for(lock, std::chrono::milliseconds(POLL_SLICE_MS));
    }
}

int FakeV4l2::Fail(int errorNumber) const
{
    errno = errorNumber;
    return -1;
}

FakeV4l2::Node_t* FakeV4l2::NodeOf(int fd)
{
    const auto it = m_Fds.find(fd);
    if (it == m_Fds.end())
        return nullptr;
    const auto node = m_Nodes.find(it->second);
    return node == m_Nodes.end() ? nullptr : node->second.get();
}

int FakeV4l2::Open(const char* path, int /*flags*/)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Nodes.find(path);
    if (it == m_Nodes.end())
        return Fail(ENOENT);
    ++it->second->opens;
    m_Fds[m_NextFd] = path;
    return m_NextFd++;
}

int FakeV4l2::Close(int fd)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Fds.erase(fd) == 0)
        return Fail(EBADF);
    return 0;
}

int FakeV4l2::Ioctl(int fd, unsigned long request, void* arg)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Fds.count(fd) == 0)
        return Fail(EBADF);
    Node_t* node = NodeOf(fd);
    if (node == nullptr)
        return Fail(ENODEV);
    for (Failure_t& failure : node->failures)
    {
        if (failure.request == request && failure.count > 0)
        {
            --failure.count;
            return Fail(failure.errorNumber);
        }
    }
    const int result = IoctlLocked(*node, request, arg);
    m_Changed.notify_all();
    return result;
}

int FakeV4l2::IoctlLocked(Node_t& node, unsigned long request, void* arg)
{
    const bool capture = IsCapture(node);
    const uint32_t ownType = capture ? V4L2_BUF_TYPE_VIDEO_CAPTURE : V4L2_BUF_TYPE_VIDEO_OUTPUT;
    switch (request)
    {
        case VIDIOC_QUERYCAP:
        {
            auto* caps = static_cast<v4l2_capability*>(arg);
            std::memset(caps, 0, sizeof(*caps));
            std::strncpy(reinterpret_cast<char*>(caps->driver), capture ? "uvcvideo" : "g_uvc",
                         sizeof(caps->driver) - 1);
            caps->capabilities = node.deviceCaps | (node.withDeviceCaps ? V4L2_CAP_DEVICE_CAPS : 0u);
            caps->device_caps = node.withDeviceCaps ? node.deviceCaps : 0u;
            return 0;
        }
        case VIDIOC_REQBUFS:
        {
            auto* req = static_cast<v4l2_requestbuffers*>(arg);
            if (req->type != ownType)
                return Fail(EINVAL);
            if (node.streaming)
                return Fail(EBUSY);
            node.reqbufs.push_back(req->count);
            for (const Buffer_t& buffer : node.buffers)
                if (buffer.mapped != nullptr)
                    return Fail(EBUSY);  // the kernel keeps mapped buffers; so does the model
            node.buffers.clear();
            node.queued.clear();
            node.done.clear();
            req->count = std::min(req->count, node.granted);
            node.memory = req->memory;
            node.buffers.resize(req->count);
            for (Buffer_t& buffer : node.buffers)
                buffer.length = node.bufferSize;
            return 0;
        }
        case VIDIOC_QUERYBUF:
        {
            auto* buf = static_cast<v4l2_buffer*>(arg);
            if (buf->type != ownType || buf->index >= node.buffers.size())
                return Fail(EINVAL);
            buf->length = node.bufferSize;
            buf->m.offset = static_cast<uint32_t>(buf->index * OFFSET_STEP);
            buf->memory = node.memory;
            return 0;
        }
        case VIDIOC_QBUF:
        {
            auto* buf = static_cast<v4l2_buffer*>(arg);
            if (buf->type != ownType || buf->index >= node.buffers.size() || buf->memory != node.memory)
                return Fail(EINVAL);
            Buffer_t& buffer = node.buffers[buf->index];
            if (buffer.state != HELD)
                return Fail(EINVAL);
            if (buf->memory == V4L2_MEMORY_USERPTR)
            {
                if (buf->m.userptr == 0 || buf->length == 0)
                    return Fail(EINVAL);
                buffer.userPointer = buf->m.userptr;
                buffer.length = buf->length;
                buffer.bytesUsed = buf->bytesused;
            }
            buffer.state = QUEUED;
            node.queued.push_back(buf->index);
            if (node.autoDone)
                Complete(node, 1, node.bufferSize / 2);
            return 0;
        }
        case VIDIOC_DQBUF:
        {
            auto* buf = static_cast<v4l2_buffer*>(arg);
            if (buf->type != ownType || buf->memory != node.memory)
                return Fail(EINVAL);
            if (node.done.empty())
                return Fail(EAGAIN);
            const unsigned index = node.done.front();
            node.done.pop_front();
            Buffer_t& buffer = node.buffers[index];
            buffer.state = HELD;
            buf->index = index;
            buf->bytesused = buffer.bytesUsed;
            buf->length = buffer.length;
            buf->flags = V4L2_BUF_FLAG_DONE;
            if (buf->memory == V4L2_MEMORY_USERPTR)
                buf->m.userptr = buffer.userPointer;
            else
                buf->m.offset = static_cast<uint32_t>(index * OFFSET_STEP);
            return 0;
        }
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF:
        {
            if (*static_cast<int*>(arg) != static_cast<int>(ownType))
                return Fail(EINVAL);
            if (request == VIDIOC_STREAMON)
            {
                if (node.buffers.empty())
                    return Fail(EINVAL);
                node.streaming = true;
                ++node.streamOns;
                if (node.autoDone)
                    Complete(node, static_cast<unsigned>(node.queued.size()), node.bufferSize / 2);
                return 0;
            }
            // As the kernel: every buffer on the node comes back to the caller.
            node.streaming = false;
            for (Buffer_t& buffer : node.buffers)
                buffer.state = HELD;
            node.queued.clear();
            node.done.clear();
            return 0;
        }
        case VIDIOC_SUBSCRIBE_EVENT:
            node.subscribed.push_back(static_cast<v4l2_event_subscription*>(arg)->type);
            return 0;
        case VIDIOC_UNSUBSCRIBE_EVENT:
            node.unsubscribed.push_back(static_cast<v4l2_event_subscription*>(arg)->type);
            return 0;
        case VIDIOC_DQEVENT:
        {
            if (node.events.empty())
                return Fail(ENOENT);
            *static_cast<v4l2_event*>(arg) = node.events.front();
            node.events.pop_front();
            return 0;
        }
        case UVCIOC_SEND_RESPONSE:
            node.responses.push_back(*static_cast<uvc_request_data*>(arg));
            return 0;
        case VIDIOC_QUERYCTRL:
        {
            auto* query = static_cast<v4l2_queryctrl*>(arg);
            if (query->id != V4L2_CID_BRIGHTNESS || !node.hasBrightness)
                return Fail(EINVAL);
            query->type = V4L2_CTRL_TYPE_INTEGER;
            query->minimum = 0;
            query->maximum = 255;
            query->step = 1;
            query->default_value = 127;
            query->flags = 0;
            return 0;
        }
        case VIDIOC_S_CTRL:
            node.brightness.push_back(static_cast<v4l2_control*>(arg)->value);
            return 0;
        case VIDIOC_S_FMT:
            node.formats.push_back(*static_cast<v4l2_format*>(arg));
            return 0;
        case VIDIOC_S_PARM:
            node.parms.push_back(*static_cast<v4l2_streamparm*>(arg));
            return 0;
        default:
            return Fail(ENOTTY);
    }
}

void* FakeV4l2::Mmap(size_t length, int prot, int flags, int fd, off_t offset)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    Node_t* node = NodeOf(fd);
    if (node == nullptr)
    {
        errno = EBADF;
        return MAP_FAILED;
    }
    const size_t index = static_cast<size_t>(offset / OFFSET_STEP);
    if ((prot & (PROT_READ | PROT_WRITE)) != (PROT_READ | PROT_WRITE) || (flags & MAP_SHARED) == 0 ||
        node->memory != V4L2_MEMORY_MMAP || offset % OFFSET_STEP != 0 || index >= node->buffers.size() ||
        length != node->bufferSize || node->buffers[index].mapped != nullptr)
    {
        errno = EINVAL;
        return MAP_FAILED;
    }
    Buffer_t& buffer = node->buffers[index];
    buffer.memory.assign(length, 0);
    buffer.mapped = buffer.memory.data();
    m_Mapped[buffer.mapped] = length;
    return buffer.mapped;
}

int FakeV4l2::Munmap(void* address, size_t length)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Mapped.find(address);
    if (it == m_Mapped.end() || it->second != length)
        return Fail(EINVAL);
    if (m_MunmapFailures > 0)
    {
        --m_MunmapFailures;
        return Fail(EINVAL);
    }
    m_Mapped.erase(it);
    for (auto& entry : m_Nodes)
        for (Buffer_t& buffer : entry.second->buffers)
            if (buffer.mapped == address)
                buffer.mapped = nullptr;
    return 0;
}

short FakeV4l2::Ready(const Node_t& node, short events) const
{
    short ready = 0;
    if (!node.done.empty())
        ready |= static_cast<short>(events & (IsCapture(node) ? POLLIN : POLLOUT));
    if (!node.events.empty())
        ready |= static_cast<short>(events & POLLPRI);
    return ready;
}

int FakeV4l2::Poll(pollfd* fds, nfds_t count, int timeoutMs)
{
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;)
    {
        int ready = 0;
        for (nfds_t i = 0; i < count; ++i)
        {
            fds[i].revents = 0;
            if (fds[i].fd < 0)
                continue;
            if (m_Fds.count(fds[i].fd) == 0)
            {
                // Not a node of ours (a wake descriptor): asked of the system without waiting.
                pollfd real = fds[i];
                if (::poll(&real, 1, 0) > 0)
                    fds[i].revents = real.revents;
            }
            else if (const Node_t* node = NodeOf(fds[i].fd))
                fds[i].revents = Ready(*node, fds[i].events);
            else
                fds[i].revents = POLLERR;
            if (fds[i].revents != 0)
                ++ready;
        }
        if (ready > 0 || std::chrono::steady_clock::now() >= deadline)
            return ready;
        m_Changed.wait_for(lock, std::chrono::milliseconds(POLL_SLICE_MS));
    }
}
