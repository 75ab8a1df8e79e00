#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <log4cpp/Category.hh>

#include "UvcFrameBuf_t.h"

// Relays a camera's frames to the UVC gadget function without copying them: the capture node
// fills memory-mapped buffers, each filled buffer is queued on the gadget's output node as a
// user-pointer buffer into the same memory, and once sent it goes back to the camera. A buffer is
// taken from a node only while two or more are queued there, so each node always keeps one. Runs
// on the UVC function's thread only.
class UvcStream
{
public:
    static constexpr uint64_t NUM_BUFFERS = 10;
    static constexpr int32_t FAILURE_CNT_LIMIT = 10;
    static constexpr uint32_t IDLE_SLEEP_MS = 10;

    UvcStream();
    ~UvcStream();
    UvcStream(const UvcStream&) = delete;
    UvcStream& operator=(const UvcStream&) = delete;

    void Initialize(int captureFd, int outputFd);
    // 0 or the V4L2 error of starting the capture.
    int StartStreaming();
    void StopStreaming();
    void Uninitialize();
    // The capture node is readable.
    void ProcessSrcVideo();
    // The output node is writable.
    void ProcessSinkVideo();
    bool IsStreamFailure() const { return m_StreamFailure; }
    bool IsStreamRunning() const { return m_CaptureRunning || m_OutputRunning; }

    // For tests and the log: buffers queued on each node.
    int32_t GetCaptureCount() const { return m_CaptureCount; }
    int32_t GetOutputCount() const { return m_OutputCount; }
    bool IsOutputRunning() const { return m_OutputRunning; }
    bool IsCaptureRunning() const { return m_CaptureRunning; }

private:
    int m_CaptureFd = -1;
    bool m_CaptureRunning = false;
    int32_t m_CaptureCount = 0;  // "ic"
    int m_OutputFd = -1;
    bool m_OutputRunning = false;
    int32_t m_OutputCount = 0;  // "oc"
    std::vector<std::shared_ptr<UvcFrameBuf_t>> m_CaptureBuffers;
    bool m_StreamFailure = false;
    bool m_BuffersReady = false;
    log4cpp::Category& m_Log;

    // Consecutive failures of a kind, one count each for the process.
    static int32_t s_CaptureFailures;
    static int32_t s_OutputFailures;
};
