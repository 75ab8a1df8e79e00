#include "UvcStream.h"

#include "CThread.h"
#include "UvcV4l2Ops.h"

int32_t UvcStream::s_CaptureFailures = 0;
int32_t UvcStream::s_OutputFailures = 0;

UvcStream::UvcStream() : m_Log(log4cpp::Category::getInstance("kvz.usbuvcstream")) {}

UvcStream::~UvcStream()
{
    m_CaptureBuffers.clear();
}

void UvcStream::Initialize(int captureFd, int outputFd)
{
    m_CaptureFd = captureFd;
    m_OutputFd = outputFd;
    m_CaptureRunning = false;
    m_OutputRunning = false;
}

int UvcStream::StartStreaming()
{
    m_StreamFailure = false;
    // A start while streaming (a second stream-on from the computer) begins afresh.
    if (m_BuffersReady || IsStreamRunning())
        StopStreaming();
    // Failures here show up in the steps that follow: the count is what was obtained.
    UvcV4l2Ops::InitCaptureVideoBuffers(m_CaptureFd, m_CaptureBuffers, NUM_BUFFERS);
    UvcV4l2Ops::InitOutputVideoBuffers(m_OutputFd, NUM_BUFFERS);
    m_OutputCount = 0;
    m_BuffersReady = true;
    m_CaptureCount = static_cast<int32_t>(m_CaptureBuffers.size());
    const int result = UvcV4l2Ops::EnableCaptureStreaming(m_CaptureFd, true);
    if (result != 0)
        return result;
    m_CaptureRunning = true;
    m_Log.debug("StartStreaming(): Start capture streaming successful");
    return 0;
}

void UvcStream::StopStreaming()
{
    if (m_CaptureRunning)
    {
        UvcV4l2Ops::EnableCaptureStreaming(m_CaptureFd, false);
        m_CaptureRunning = false;
    }
    if (m_OutputRunning)
    {
        UvcV4l2Ops::EnableOutputStreaming(m_OutputFd, false);
        m_OutputRunning = false;
    }
    if (m_BuffersReady)
    {
        UvcV4l2Ops::UninitCaptureVideoBuffers(m_CaptureFd, m_CaptureBuffers);
        UvcV4l2Ops::UninitOutputVideoBuffers(m_OutputFd);
        m_CaptureCount = 0;
        m_OutputCount = 0;
        m_BuffersReady = false;
    }
}

void UvcStream::Uninitialize()
{
    if (m_CaptureRunning || m_OutputRunning || m_BuffersReady)
        StopStreaming();
}

void UvcStream::ProcessSrcVideo()
{
    if (!m_CaptureRunning || m_CaptureCount < 2)
    {
        QW::CThread::Sleep(IDLE_SLEEP_MS);
        return;
    }
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (UvcV4l2Ops::DequeBuffer(m_CaptureFd, buffer) < 0)
    {
        m_Log.warn("ProcessSrcVideo(): Deque buffer from capture device failure, i %d, ic %d, oc %d",
                   buffer.index, m_CaptureCount, m_OutputCount);
        if (++s_CaptureFailures > FAILURE_CNT_LIMIT)
        {
            m_Log.error("ProcessSrcVideo(): Capture stream failure for deque buffer");
            s_CaptureFailures = 0;
            m_StreamFailure = true;
        }
        return;
    }
    --m_CaptureCount;
    s_CaptureFailures = 0;
    // A dequeued index the node did not get from us cannot be relayed: it is treated as lost.
    if (buffer.index >= m_CaptureBuffers.size())
    {
        m_Log.error("ProcessSrcVideo(): Enque buffer to output device error, i %d, ic %d, oc %d",
                    buffer.index, m_CaptureCount, m_OutputCount);
        return;
    }
    const UvcFrameBuf_t& frame = *m_CaptureBuffers[buffer.index];
    v4l2_buffer output{};
    output.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    output.memory = V4L2_MEMORY_USERPTR;
    output.index = buffer.index;
    output.bytesused = buffer.bytesused;
    output.m.userptr = reinterpret_cast<unsigned long>(frame.start);
    output.length = static_cast<uint32_t>(frame.length);
    if (UvcV4l2Ops::EnqueBuffer(m_OutputFd, output) < 0)
    {
        m_Log.error("ProcessSrcVideo(): Enque buffer to output device error, i %d, ic %d, oc %d",
                    buffer.index, m_CaptureCount, m_OutputCount);
        if (++s_OutputFailures > FAILURE_CNT_LIMIT)
        {
            m_Log.error("ProcessSrcVideo(): Capture stream failure for enque buffer");
            s_OutputFailures = 0;
            m_StreamFailure = true;
        }
        return;
    }
    s_OutputFailures = 0;
    ++m_OutputCount;
    if (!m_OutputRunning && UvcV4l2Ops::EnableOutputStreaming(m_OutputFd, true) == 0)
    {
        m_OutputRunning = true;
        m_Log.debug("ProcessSrcVideo(): Start output streaming successful");
    }
}

void UvcStream::ProcessSinkVideo()
{
    if (!m_OutputRunning || !m_CaptureRunning || m_OutputCount < 2)
    {
        QW::CThread::Sleep(IDLE_SLEEP_MS);
        return;
    }
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    buffer.memory = V4L2_MEMORY_USERPTR;
    if (UvcV4l2Ops::DequeBuffer(m_OutputFd, buffer) < 0)
    {
        m_Log.warn("ProcessSinkVideo(): Deque buffer from output device failure, i %d, ic %d, oc %d",
                   buffer.index, m_CaptureCount, m_OutputCount);
        return;
    }
    if ((buffer.flags & V4L2_BUF_FLAG_ERROR) != 0)
        m_Log.warn("ProcessSinkVideo(): Deque buffer from output device error, i %d, ic %d, oc %d",
                   buffer.index, m_CaptureCount, m_OutputCount);
    --m_OutputCount;
    v4l2_buffer capture{};
    capture.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    capture.memory = V4L2_MEMORY_MMAP;
    capture.index = buffer.index;
    if (UvcV4l2Ops::EnqueBuffer(m_CaptureFd, capture) < 0)
    {
        m_Log.warn("ProcessSinkVideo(): Enque buffer to output capture failure, i %d, ic %d, oc %d",
                   buffer.index, m_CaptureCount, m_OutputCount);
        return;
    }
    ++m_CaptureCount;
}
