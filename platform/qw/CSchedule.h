#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <thread>
#include <utility>

#include "CFunctor.h"
#include "CMutex.h"
#include "CSemaphore.h"
#include "Clock.h"

namespace QW
{
// A queue of timed functor events, run by whichever thread calls ProcessSchedule. Events are
// added and cancelled from any thread. Due times come from QW::Clock; events due at the same time
// run in the order they were added. Events run without the schedule's lock held, so they may add
// and cancel events, and a Cancel never waits for a run in progress.
class CSchedule
{
    struct Core;
    struct Record;

public:
    // A handle on one event. Copying, assigning or dropping a handle never cancels the event: a
    // job posted without keeping its handle cannot be cancelled. Re-arming is Cancel, then AddEvent.
    class CEvent
    {
    public:
        CEvent() = default;

        // The event runs no more: a one-shot that has not started, or a repeating event's further
        // runs. A run in progress finishes (a repeating event is then not re-armed); never waits.
        void Cancel();
        // True while a run is still to come.
        bool IsPending() const;

    private:
        friend class CSchedule;
        explicit CEvent(std::shared_ptr<Record> record) : m_Record(std::move(record)) {}
        std::shared_ptr<Record> m_Record;
    };

    CSchedule();
    // Releases pending events without running them. The thread running ProcessSchedule must be
    // stopped before.
    ~CSchedule();
    CSchedule(const CSchedule&) = delete;
    CSchedule& operator=(const CSchedule&) = delete;

    // The event first runs delayMs from now (0: once the events already due have run), then every
    // delayMs when repeat. A repeating event's next due time is its previous one plus the period;
    // a run that comes a full period late or more is followed by the next one a period later, so
    // there are no catch-up bursts.
    CEvent AddEvent(const CFunctor<void()>& fn, uint32_t delayMs, bool repeat);

    // Waits until the earliest event is due or a new one arrives (or Wake), runs every event due on
    // the calling thread and returns true; false once the schedule is shutting down.
    bool ProcessSchedule();

    // Makes ProcessSchedule return false from now on (for the owner's thread to end).
    void Shutdown();
    // Ends the wait of ProcessSchedule at once, for a thread that is to pause or end.
    void Wake();
    // Waits until the event now running (if any) has returned; at once on the processing thread.
    void Flush();

private:
    std::shared_ptr<Core> m_Core;
};
}  // namespace QW
