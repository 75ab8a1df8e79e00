#pragma once

// Runs a call that drives GPIO pins and registers and waits on the clock, and records what it did
// when: every level written into a traced pin and every register write, each with the manual-clock
// time (ms from the start) at which it happened. The clock moves 1 ms at a time, and only while the
// call waits, so each entry carries its exact time.
//
// A traced pin's value file is a FIFO that the timeline reads, so every level written is seen,
// also one that the next write replaces at once. Within one millisecond the pins' levels come
// first, in the order the pins were traced, then the register writes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../../support/ManualClockRun.h"
#include "Clock.h"
#include "GpioTestSupport.h"
#include "Path.h"
#include "RecordingMemAdapter.h"

namespace GpioTest
{
class CTimeline
{
public:
    explicit CTimeline(CGpioRoot& root) : m_Root(root) {}
    ~CTimeline()
    {
        for (const Pin_t& pin : m_Pins)
            ::close(pin.fd);
    }
    CTimeline(const CTimeline&) = delete;
    CTimeline& operator=(const CTimeline&) = delete;

    // Exports the pin (sysfs number) as an output whose writes are traced under `name`.
    void TracePin(const std::string& name, unsigned number)
    {
        m_Root.Export(number, "out\n", "");
        const std::string value = QW::Path::Resolve(CGpioRoot::Folder(number) + "/value");
        ::unlink(value.c_str());
        ::mkfifo(value.c_str(), 0600);
        // Held open for reading and writing, so a writer's open never waits for a reader.
        m_Pins.push_back({name, ::open(value.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)});
    }
    // Traces the writes into a register store.
    void TraceWindow(RecordingMemAdapter& mem)
    {
        m_Mem = &mem;
        m_MemSeen = mem.Writes().size();
    }

    // Runs the call on a thread under a manual clock of the timeline's own.
    template <class Call>
    void Run(Call&& call)
    {
        QW::Clock::CManualScope clock;
        m_StartMs = QW::Clock::NowMs();
        // The call's writes before a wait are all done once it waits past now.
        TestSupport::RunOnManualClock(std::forward<Call>(call), [this] { Drain(); }, 1);
        Drain();
        m_ElapsedMs = QW::Clock::NowMs() - m_StartMs;
    }

    // "T name=LEVEL" and "T [0xOFFSET]=0xVALUE" in order; T in ms.
    const std::vector<std::string>& Events() const { return m_Events; }
    uint64_t ElapsedMs() const { return m_ElapsedMs; }

private:
    struct Pin_t
    {
        std::string name;
        int fd;
    };

    void Drain()
    {
        const unsigned long long at = QW::Clock::NowMs() - m_StartMs;
        for (const Pin_t& pin : m_Pins)
        {
            char levels[64];
            for (ssize_t got; (got = ::read(pin.fd, levels, sizeof levels)) > 0;)
            {
                for (ssize_t i = 0; i < got; ++i)
                    m_Events.push_back(std::to_string(at) + " " + pin.name + "=" + levels[i]);
            }
        }
        if (m_Mem != nullptr)
        {
            const std::vector<RecordingMemAdapter::Write_t> writes = m_Mem->Writes();
            for (; m_MemSeen < writes.size(); ++m_MemSeen)
            {
                char text[64];
                std::snprintf(text, sizeof text, "%llu [0x%x]=0x%x", at, writes[m_MemSeen].offset,
                              writes[m_MemSeen].value);
                m_Events.push_back(text);
            }
        }
    }

    CGpioRoot& m_Root;
    std::vector<Pin_t> m_Pins;
    RecordingMemAdapter* m_Mem = nullptr;
    size_t m_MemSeen = 0;
    uint64_t m_StartMs = 0;
    uint64_t m_ElapsedMs = 0;
    std::vector<std::string> m_Events;
};
}  // namespace GpioTest
