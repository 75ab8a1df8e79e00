#pragma once

#include <linux/usb/g_uvc.h>
#include <linux/videodev2.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "V4l2Io.h"

// A model of V4L2 nodes for tests and benchmarks, installed as the V4l2Io backend: a camera's
// capture node with memory-mapped buffers that frames fill, and a UVC gadget's output node that
// takes user-pointer buffers and sends them, with its events, responses and controls. Each node
// keeps its buffer queues (queued on the node, done and waiting to be dequeued, or held by the
// caller), its streaming state and a journal of what it was asked. Failures are injected per node
// and request. Safe from any thread; poll waits in real time, waking on every change.
class FakeV4l2 : public V4l2Io::IBackend
{
public:
    static constexpr uint32_t CAPTURE_CAPS = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
    static constexpr uint32_t OUTPUT_CAPS = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING;
    static constexpr uint32_t METADATA_CAPS = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;

    // Installs itself as the backend; the destructor puts the system back.
    FakeV4l2();
    ~FakeV4l2() override;
    FakeV4l2(const FakeV4l2&) = delete;
    FakeV4l2& operator=(const FakeV4l2&) = delete;

    // A node at the real path with its device capabilities (the capabilities carry them too, and
    // V4L2_CAP_DEVICE_CAPS unless withDeviceCaps is false).
    void AddNode(const std::string& path, uint32_t deviceCaps, bool withDeviceCaps = true);
    void RemoveNode(const std::string& path);
    // The buffers a REQBUFS grants at most (32 unless set), and their size.
    void SetGrantedBuffers(const std::string& path, unsigned count);
    void SetBufferSize(const std::string& path, uint32_t size);
    void SetHasBrightness(const std::string& path, bool present);

    // Capture: the oldest queued buffers become done with the bytes used (while streaming).
    void ArriveFrames(const std::string& path, unsigned count, uint32_t bytesUsed);
    // Output: the oldest queued buffers become done (sent) while streaming.
    void SendFrames(const std::string& path, unsigned count);
    // Every buffer queued while streaming is done at once (a camera or a computer without pause).
    void SetAutoDone(const std::string& path, bool on);
    void PushEvent(const std::string& path, const v4l2_event& event);

    // The next count calls of the request on the node fail with the error number.
    void FailIoctl(const std::string& path, unsigned long request, unsigned count, int errorNumber);
    void FailMunmap(unsigned count);

    bool IsStreaming(const std::string& path) const;
    unsigned Buffers(const std::string& path) const;  // granted by the last REQBUFS
    unsigned Queued(const std::string& path) const;   // on the node, done ones included
    unsigned Done(const std::string& path) const;
    std::vector<unsigned> ReqbufsCounts(const std::string& path) const;
    unsigned StreamOnCount(const std::string& path) const;
    std::vector<uint32_t> Subscriptions(const std::string& path) const;  // subscribed, in order
    std::vector<uint32_t> Unsubscriptions(const std::string& path) const;
    std::vector<uvc_request_data> Responses(const std::string& path) const;
    std::vector<v4l2_format> Formats(const std::string& path) const;
    std::vector<v4l2_streamparm> Parms(const std::string& path) const;
    std::vector<int32_t> Brightness(const std::string& path) const;
    // The user pointer and bytes used that the node was last given for a buffer index.
    uint64_t UserPointer(const std::string& path, unsigned index) const;
    // Mapped addresses of the buffers of a node, by index (null where unmapped).
    void* Mapping(const std::string& path, unsigned index) const;
    size_t OpenCount(const std::string& path) const;
    size_t MappedCount() const;

    // Waits (real time) until the predicate holds; false after timeoutMs.
    bool WaitUntil(const std::function<bool()>& predicate, int timeoutMs = 10000);

    int Open(const char* path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void* Mmap(size_t length, int prot, int flags, int fd, off_t offset) override;
    int Munmap(void* address, size_t length) override;
    int Poll(pollfd* fds, nfds_t count, int timeoutMs) override;

private:
    enum BufState_e
    {
        HELD,
        QUEUED,
        DONE,
    };
    struct Buffer_t
    {
        BufState_e state = HELD;
        uint32_t bytesUsed = 0;
        uint64_t userPointer = 0;
        uint32_t length = 0;
        std::vector<uint8_t> memory;  // capture buffers: what mmap hands out
        void* mapped = nullptr;
    };
    struct Failure_t
    {
        unsigned long request;
        unsigned count;
        int errorNumber;
    };
    struct Node_t
    {
        uint32_t deviceCaps = 0;
        bool withDeviceCaps = true;
        unsigned granted = 32;
        uint32_t bufferSize = 614400;
        bool hasBrightness = true;
        bool autoDone = false;
        bool streaming = false;
        uint32_t memory = 0;
        std::vector<Buffer_t> buffers;
        std::deque<unsigned> queued;
        std::deque<unsigned> done;
        std::deque<v4l2_event> events;
        std::vector<Failure_t> failures;
        std::vector<unsigned> reqbufs;
        unsigned streamOns = 0;
        std::vector<uint32_t> subscribed;
        std::vector<uint32_t> unsubscribed;
        std::vector<uvc_request_data> responses;
        std::vector<v4l2_format> formats;
        std::vector<v4l2_streamparm> parms;
        std::vector<int32_t> brightness;
        size_t opens = 0;
    };

    bool IsCapture(const Node_t& node) const { return (node.deviceCaps & V4L2_CAP_VIDEO_CAPTURE) != 0; }
    Node_t* NodeOf(int fd);
    const Node_t& Find(const std::string& path) const;
    Node_t& Find(const std::string& path);
    int Fail(int errorNumber) const;
    int IoctlLocked(Node_t& node, unsigned long request, void* arg);
    void Complete(Node_t& node, unsigned count, uint32_t bytesUsed);
    short Ready(const Node_t& node, short events) const;

    mutable std::mutex m_Mutex;  // guards everything below
    std::condition_variable m_Changed;
    std::map<std::string, std::unique_ptr<Node_t>> m_Nodes;
    std::map<int, std::string> m_Fds;
    int m_NextFd = 1000;
    unsigned m_MunmapFailures = 0;
    std::map<void*, size_t> m_Mapped;
};
