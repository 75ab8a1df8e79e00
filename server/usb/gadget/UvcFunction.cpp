#include "UvcFunction.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CFunctor.h"
#include "UvcFunctionConfig.h"
#include "V4l2Io.h"

int UvcFunction::s_LoopFailures = 0;

UvcFunction::UvcFunction(const UsbFunctionPath_t& path)
    : m_WakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      m_Thread(QW::MakeFunctor(this, &UvcFunction::UvcStreamProcess), "KVZ-UvcFunction",
               QW::CThread::GetPriority(), QW::CThread::GetPolicy()),
      m_Log(log4cpp::Category::getInstance("kvz.usbuvcfunction"))
{
    m_Thread.SetCancelHook(QW::MakeFunctor(this, &UvcFunction::Wake));
    m_CaptureFd = UvcV4l2Ops::OpenCaptureVideoDevice(path.source);
    m_OutputFd = UvcV4l2Ops::OpenOutputVideoDevice(path.sink);
    if (m_CaptureFd < 0 || m_OutputFd < 0 || m_WakeFd < 0)
    {
        m_Failed = true;
        m_Log.error("UvcFunction(): This function will not work because the video device failed to open");
    }
}

UvcFunction::~UvcFunction()
{
    m_Thread.Cancel();
    m_Stream.Uninitialize();
    if (m_CaptureFd >= 0)
        V4l2Io::Close(m_CaptureFd);
    if (m_OutputFd >= 0)
        V4l2Io::Close(m_OutputFd);
    if (m_WakeFd >= 0)
        ::close(m_WakeFd);
}

void UvcFunction::Wake()
{
    const uint64_t one = 1;
    if (m_WakeFd >= 0 && ::write(m_WakeFd, &one, sizeof(one)) < 0)
        m_Log.debug("Wake(): %s", std::strerror(errno));
}

void UvcFunction::DrainWake()
{
    uint64_t count = 0;
    while (m_WakeFd >= 0 && ::read(m_WakeFd, &count, sizeof(count)) > 0)
    {
    }
}

bool UvcFunction::ParseFunction(const std::string& functionId, UvcFunctionParam_t& param)
{
    uvc_function_config* config = configfs_parse_uvc_function(functionId.c_str());
    if (config == nullptr)
    {
        m_Log.error("ParseFunction(): Failed to parse function of %s", functionId.c_str());
        return false;
    }
    param = UvcFunctionParam_t();
    for (const uvc_function_config_format& format : config->formats)
    {
        UvcStreamFormatInfo_t formatInfo;
        formatInfo.index = format.index;
        formatInfo.fourcc = format.fcc;
        for (const uvc_function_config_frame& frame : format.frames)
        {
            UvcStreamFrameInfo_t frameInfo;
            frameInfo.index = frame.index;
            frameInfo.width = frame.width;
            frameInfo.height = frame.height;
            frameInfo.intervals.assign(frame.intervals.begin(), frame.intervals.end());
            formatInfo.frames.push_back(std::move(frameInfo));
        }
        param.formats.push_back(std::move(formatInfo));
    }
    param.controlInterface = config->control_interface;
    param.streamingInterface = config->streaming_interface;
    configfs_free_uvc_function(config);
    return true;
}

bool UvcFunction::Initialize(const std::string& functionId)
{
    if (m_Failed)
        return false;
    UvcFunctionParam_t param;
    if (!ParseFunction(functionId, param))
    {
        m_Log.error("Initialize(): This function will not work because the uvc gadget failed to parse");
        m_Failed = true;
        return false;
    }
    m_Stream.Initialize(m_CaptureFd, m_OutputFd);
    m_Events.Initialize(m_CaptureFd, m_OutputFd, param);
    return true;
}

bool UvcFunction::EnableStream()
{
    if (m_Failed)
        return false;
    DrainWake();
    return m_Thread.Run();
}

bool UvcFunction::DisableStream()
{
    if (m_Failed)
        return false;
    m_Thread.Pause();
    Wake();
    m_Thread.PauseAndWait();
    DrainWake();
    m_Stream.StopStreaming();
    return true;
}

bool UvcFunction::Uninitialize()
{
    if (m_Failed)
        return false;
    m_Events.Uninitialize();
    m_Stream.Uninitialize();
    return true;
}

bool UvcFunction::UvcStreamProcess()
{
    pollfd fds[3] = {{m_CaptureFd, POLLIN, 0}, {m_OutputFd, POLLOUT | POLLPRI, 0}, {m_WakeFd, POLLIN, 0}};
    const int ready = V4l2Io::Poll(fds, 3, WAIT_TIMEOUT_MS);
    if ((fds[2].revents & POLLIN) != 0)
        return true;  // asked to stop
    if (ready <= 0)
    {
        const int error = errno;
        m_Log.error("UvcStreamProcess(): select error ret %d, err: %d, %s", ready, error,
                    std::strerror(error));
        if (++s_LoopFailures > LOOP_FAILURE_LIMIT)
        {
            m_Log.error("UvcStreamProcess(): Unrecoverable failure");
            m_Stream.StopStreaming();
        }
        return true;
    }
    s_LoopFailures = 0;
    if (!UvcV4l2Ops::CheckUvcDevice(m_CaptureFd))
    {
        if (m_Stream.IsStreamRunning())
        {
            m_Log.debug("UvcStreamProcess(): capture uvc device state invalid");
            m_Stream.StopStreaming();
        }
        // A node that is gone stays ready: the pass waits before the next look.
        QW::CThread::Sleep(UvcStream::IDLE_SLEEP_MS);
        return true;
    }
    if ((fds[1].revents & POLLPRI) != 0)
    {
        m_Events.ProcessSinkEvents();
        if (m_Events.IsStreamStartRequest())
        {
            m_Stream.StartStreaming();
            m_Events.ClearStreamStartFlag();
        }
        else if (m_Events.IsStreamStopRequest())
        {
            m_Stream.StopStreaming();
            m_Events.ClearStreamStopFlag();
        }
        else if (m_Events.IsStreamShutdownRequst())
        {
            m_Stream.StopStreaming();
            m_Events.ClearStreamShutdownFlag();
        }
    }
    if ((fds[1].revents & POLLOUT) != 0)
    {
        m_Stream.ProcessSinkVideo();
        if (m_Stream.IsStreamFailure())
            m_Stream.StopStreaming();
    }
    if ((fds[0].revents & POLLIN) != 0)
    {
        m_Stream.ProcessSrcVideo();
        if (m_Stream.IsStreamFailure())
            m_Stream.StopStreaming();
    }
    return true;
}
