#include "HidFunction.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "CFunctor.h"
#include "Path.h"

HidFunction::HidFunction(const std::string& sinkPath, const std::string& sourcePath)
    : m_Thread(QW::MakeFunctor(this, &HidFunction::HidFuncEventProcess), "HID-FUNC-PROC", QW::CThread::GetPriority(),
               QW::CThread::GetPolicy()),
      m_SinkPath(sinkPath),
      m_SourcePath(sourcePath),
      m_Log(log4cpp::Category::getInstance("kvz.usbhidfunc"))
{
    m_Log.debug("HidFunction");
}

HidFunction::~HidFunction()
{
    m_Log.debug("~HidFunction");
    Disable();
    m_Thread.Cancel();
}

bool HidFunction::Enable()
{
    if (m_Enabled)
        return true;
    if (!m_Source.Open(m_SourcePath))
    {
        m_Log.error("Unable to open FuncPath:[%s} device by path", m_SourcePath.c_str());
        return false;
    }
    m_Source.SetNonBlocking();
    m_Thread.Run();
    m_Enabled = true;
    return true;
}

void HidFunction::RequestStop()
{
    if (m_Enabled)
        m_Thread.Pause();
}

void HidFunction::Disable()
{
    if (!m_Enabled)
        return;
    m_Thread.PauseAndWait();
    if (m_SinkFd >= 0)
    {
        ::close(m_SinkFd);
        m_SinkFd = -1;
    }
    m_Source.Close();
    m_Enabled = false;
}

int HidFunction::CheckFuncDevice()
{
    const std::string sink = QW::Path::Resolve(m_SinkPath);
    struct stat info{};
    if (sink.empty() || ::stat(sink.c_str(), &info) != 0)
        return -1;
    if (m_SinkFd >= 0)
        return 0;
    m_SinkFd = ::open(sink.c_str(), O_RDWR | O_CLOEXEC);
    if (m_SinkFd < 0)
    {
        m_Log.error("Unable to open device path:[%s]", m_SinkPath.c_str());
        return -1;
    }
    return 0;
}

bool HidFunction::HidFuncEventProcess()
{
    if (CheckFuncDevice() < 0)
    {
        QW::CThread::Sleep(SINK_POLL_MS);
        return true;
    }
    unsigned char report[REPORT_BUFFER_SIZE];
    const int n = m_Source.Read(report, sizeof(report), READ_TIMEOUT_MS);
    if (n > 0)
    {
        ssize_t written = 0;
        do
            written = ::write(m_SinkFd, report, static_cast<size_t>(n));
        while (written < 0 && errno == EINTR);
        if (written != n)
            m_Log.error("write report error!\n");
    }
    return true;
}
