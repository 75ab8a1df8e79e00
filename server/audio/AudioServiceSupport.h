#pragma once

#include "ScheduledWork.h"

#include "COid.h"
#include "CSchedule.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>

namespace ZEL
{
class CServerDataEngine;
}

// What the compressed-audio encoder and decoder services share: their settings read from the data
// model, their status published at their instance as decimal text, and the events they keep on
// the schedule they were given. The framework's thread and the schedule both re-arm those events,
// so every handle changes under one lock.
class AudioServiceSupport
{
public:
    AudioServiceSupport(ZEL::CServerDataEngine& engine, QW::CSchedule& schedule, const ZEL::COid& inst);
    AudioServiceSupport(const AudioServiceSupport&) = delete;
    AudioServiceSupport& operator=(const AudioServiceSupport&) = delete;

    // The variable's value as an unsigned 32-bit number, 0 when unset.
    uint32_t ReadVar(const std::string& label, const ZEL::COid& inst) const;
    // Publishes each value at the instance, in the order given.
    void Publish(std::initializer_list<std::pair<const char*, uint64_t>> values);
    // Cancels what `event` holds and posts `work` into it, due in delayMs.
    void Repost(QW::CSchedule::CEvent& event, std::function<void()> work, uint32_t delayMs);
    void Cancel(QW::CSchedule::CEvent& event);
    // From now on nothing posted runs (work running now finishes): the owner's destructor calls
    // it before anything else.
    void Close() { m_Work.Close(); }

private:
    ZEL::CServerDataEngine& m_Engine;
    const ZEL::COid m_Inst;
    std::mutex m_EventMutex;  // guards the owner's event handles
    ScheduledWork m_Work;
};
