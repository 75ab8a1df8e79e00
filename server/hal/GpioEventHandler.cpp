#include "GpioEventHandler.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "CDirectory.h"
#include "Path.h"

namespace
{
int OpenValueFile(const std::string& path)
{
    return ::open(QW::Path::Resolve(path).c_str(), O_RDONLY | O_CLOEXEC);
}

std::atomic<GpioEventHandler::PollFileOpener_t> s_Opener{nullptr};

constexpr char kNotify[] = "Notify";
constexpr uint32_t kEmptyPollWaitMs = 1000;
}  // namespace

GpioEventHandler::PollFileOpener_t GpioEventHandler::SetPollFileOpener(PollFileOpener_t opener)
{
    return s_Opener.exchange(opener);
}

GpioEventHandler::GpioEventHandler(GpioController& gpio)
    : m_Mutex(),
      m_Thread(QW::MakeFunctor(this, &GpioEventHandler::ProcessEventsThread), "EventsProcess",
               QW::CThread::GetPriority(), QW::CThread::GetPolicy()),
      m_Gpio(gpio),
      m_Log(log4cpp::Category::getInstance("kvz.gpioeventhandler"))
{
    CreateSignal();
    // Cancel wakes the thread from its poll through the pipe.
    m_Thread.SetCancelHook(QW::CFunctor<void()>::FromCallable([this] { Signal(); }));
    m_Thread.Run();
}

GpioEventHandler::~GpioEventHandler()
{
    Stop();
    ClearEvents();
}

void GpioEventHandler::Stop()
{
    m_Thread.Cancel();
}

bool GpioEventHandler::CreateSignal()
{
    int ends[2] = {-1, -1};
    // Non-blocking: a full pipe already holds a wake-up, so a further one may be dropped.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        m_Log.error("%s(%u) Failed to create pipe signal", "CreateSignal", 52u);
        return false;
    }
    m_PipeRead = ends[0];
    m_PipeWrite = ends[1];
    return true;
}

bool GpioEventHandler::CreateEvent(unsigned int pin, GpioController::GpioPinType_e type,
                                   GpioController::GpioPinEdgeType_e edge, const Callback_t& callback,
                                   Event_t& out)
{
    unsigned number = 0;
    if (m_Gpio.GetGpioNum(pin, type, number) != 0)
    {
        m_Log.error("%s(%u) Failed to get gpio num", "CreateEvent", 161u);
        return false;
    }
    const std::string folder = "/sys/class/gpio/gpio" + std::to_string(number);
    QW::CDirectory directory;
    if (!directory.Open(folder))
    {
        m_Log.debug("%s(%u) Export gpio %d before set", "CreateEvent", 170u, number);
        m_Gpio.ExportGpio(number);
    }
    m_Gpio.SetDirection(number, GpioController::GPIO_DIRECTION_IN);
    m_Gpio.SetGpioEdge(number, edge);
    const std::string path = folder + "/value";
    const PollFileOpener_t opener = s_Opener.load();
    const int fd = opener != nullptr ? opener(path) : OpenValueFile(path);
    if (fd < 0)
    {
        m_Log.error("%s(%u) Failed to open gpio %s file", "CreateEvent", 183u, path.c_str());
        return false;
    }
    out.pin = pin;
    out.type = type;
    out.fd = fd;
    out.callback = callback;
    return true;
}

int GpioEventHandler::AddEvent(unsigned int pin, GpioController::GpioPinType_e type,
                               GpioController::GpioPinEdgeType_e edge, const Callback_t& callback)
{
    Event_t event;
    if (!CreateEvent(pin, type, edge, callback, event))
    {
        m_Log.error("%s(%u) Failed to create pin num %u event", "AddEvent", 36u, pin);
        return -1;
    }
    {
        QW::CMutex::Guard hold(m_Mutex);
        m_Events.push_back(event);
    }
    Signal();
    return event.fd;
}

bool GpioEventHandler::GetEvent(int fd, Event_t& out)
{
    QW::CMutex::Guard hold(m_Mutex);
    for (const Event_t& event : m_Events)
    {
        if (event.fd == fd)
        {
            out = event;
            return true;
        }
    }
    return false;
}

std::vector<pollfd> GpioEventHandler::GetPollFds()
{
    QW::CMutex::Guard hold(m_Mutex);
    std::vector<pollfd> fds;
    for (const Event_t& event : m_Events)
    {
        fds.push_back(pollfd{event.fd, POLLPRI, 0});
    }
    if (m_PipeRead > 0)
        fds.push_back(pollfd{m_PipeRead, POLLIN, 0});
    return fds;
}

bool GpioEventHandler::ProcessEventsThread()
{
    std::vector<pollfd> fds = GetPollFds();
    if (fds.empty())
    {
        m_Log.warn("%s(%u) The poll fds is empty", "ProcessEventsThread", 217u);
        QW::CThread::Sleep(kEmptyPollWaitMs);
        return true;
    }
    int ready;
    // A signal that interrupts the wait is no reason to stop watching the keys.
    do
    {
        ready = ::poll(fds.data(), fds.size(), -1);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
    {
        m_Log.error("%s(%u) Failed to poll", "ProcessEventsThread", 225u);
        return false;
    }
    for (const pollfd& entry : fds)
    {
        if ((entry.revents & POLLPRI) != 0)
        {
            ClearEventData(entry.fd, true);
            Event_t event;
            if (GetEvent(entry.fd, event))
            {
                bool level = false;
                m_Gpio.GetValue(event.pin, event.type, level);
                event.callback(event.pin, level ? 1 : 0);
            }
            if ((entry.revents & POLLIN) != 0)
                ClearEventData(entry.fd, false);
        }
        else if ((entry.revents & POLLIN) != 0)
        {
            ClearEventData(entry.fd, false);
        }
    }
    return true;
}

bool GpioEventHandler::ClearEventData(int fd, bool rewind)
{
    if (fd < 0)
    {
        m_Log.error("%s(%u) The %d fd is invalid", "ClearEventData", 82u, fd);
        return false;
    }
    // A descriptor that cannot seek (a stream standing in for a value file) is read as it stands:
    // left unread, its pending event would be reported again at once, for ever.
    if (rewind && ::lseek(fd, 0, SEEK_SET) < 0 && errno != ESPIPE)
    {
        m_Log.error("%s(%u) Failed to lseek", "ClearEventData", 92u);
        return false;
    }
    char scratch[16];
    if (::read(fd, scratch, m_ReadSize) < 0)
    {
        m_Log.error("%s(%u) Failed to read", "ClearEventData", 100u);
        return false;
    }
    return true;
}

bool GpioEventHandler::Signal()
{
    if (m_PipeWrite < 0)
    {
        m_Log.error("%s(%u) Notify fd is invalid", "Signal", 64u);
        return false;
    }
    const ssize_t written = ::write(m_PipeWrite, kNotify, sizeof kNotify - 1);
    if (written != static_cast<ssize_t>(sizeof kNotify - 1) && !(written < 0 && errno == EAGAIN))
    {
        m_Log.error("%s(%u) Failed to write %s msg", "Signal", 71u, kNotify);
        return false;
    }
    return true;
}

void GpioEventHandler::ClearEvents()
{
    QW::CMutex::Guard hold(m_Mutex);
    for (const Event_t& event : m_Events)
    {
        if (event.fd > 0)
            ::close(event.fd);
    }
    if (m_PipeRead > 0)
        ::close(m_PipeRead);
    if (m_PipeWrite > 0)
        ::close(m_PipeWrite);
    m_PipeRead = -1;
    m_PipeWrite = -1;
    m_Events.clear();
}
