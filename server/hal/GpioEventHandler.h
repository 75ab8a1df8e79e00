#pragma once

#include <poll.h>

#include <string>
#include <vector>

#include <log4cpp/Category.hh>

#include "CFunctor.h"
#include "CMutex.h"
#include "CThread.h"
#include "GpioController.h"

// Watches pins for edges on a thread of its own ("EventsProcess") and calls each pin's callback
// with the pin and its new level. The thread polls the pins' sysfs value files (an edge raises
// POLLPRI) and a wake-up pipe that tells it the pin list changed. Callbacks run on that thread and
// hand their work to their owner's schedule.
class GpioEventHandler
{
public:
    using Callback_t = QW::CFunctor<void(unsigned int, int)>;

    struct Event_t
    {
        unsigned int pin = 0;
        GpioController::GpioPinType_e type = GpioController::GPIO_PIN_TYPE_MIO;
        int fd = -1;  // the pin's open value file
        Callback_t callback;
    };

    // Opens a value file (the path as the board names it) for polling; a descriptor, or -1.
    using PollFileOpener_t = int (*)(const std::string& path);
    // The opener AddEvent uses from now on (null: open(2) read-only under the board root); returns
    // the one used before. A test hands out descriptors on which it raises POLLPRI itself.
    static PollFileOpener_t SetPollFileOpener(PollFileOpener_t opener);

    explicit GpioEventHandler(GpioController& gpio);
    // Stops the thread, then closes the watched files.
    ~GpioEventHandler();
    GpioEventHandler(const GpioEventHandler&) = delete;
    GpioEventHandler& operator=(const GpioEventHandler&) = delete;

    // Watches the pin for the edge: the pin's value-file descriptor, or -1.
    int AddEvent(unsigned int pin, GpioController::GpioPinType_e type, GpioController::GpioPinEdgeType_e edge,
                 const Callback_t& callback);
    bool CreateEvent(unsigned int pin, GpioController::GpioPinType_e type,
                     GpioController::GpioPinEdgeType_e edge, const Callback_t& callback, Event_t& out);
    void ClearEvents();
    // Ends the "EventsProcess" thread and waits for it: no callback runs after it returns. The
    // owner of the callbacks stops it before they go; a second call does nothing.
    void Stop();
    bool GetEvent(int fd, Event_t& out);
    std::vector<pollfd> GetPollFds();
    // One cycle of the events thread: false ends the thread.
    bool ProcessEventsThread();
    bool ClearEventData(int fd, bool rewind);
    bool Signal();
    bool CreateSignal();

private:
    const size_t m_ReadSize = 16;
    std::vector<Event_t> m_Events;  // guarded by m_Mutex
    int m_PipeRead = -1;
    int m_PipeWrite = -1;
    QW::CMutex m_Mutex;
    QW::CThread m_Thread;
    GpioController& m_Gpio;
    log4cpp::Category& m_Log;
};
