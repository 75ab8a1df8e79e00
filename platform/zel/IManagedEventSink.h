#pragma once

#include <string>

namespace ZEL
{
class COid;
class CParam;

// A receiver of change events (subscriptions of the data engine). Copyable: a copy has the same
// name and no subscriptions of its own.
class IManagedEventSink
{
public:
    IManagedEventSink() = default;
    IManagedEventSink(const IManagedEventSink&) = default;
    IManagedEventSink& operator=(const IManagedEventSink&) = default;
    // Removes every subscription this sink still holds (a safety net: components unsubscribe in
    // their destructors).
    virtual ~IManagedEventSink();

    // One change: label at inst went from oldValue to newValue; value is the new value as text.
    virtual void HandleEvent(const std::string& label, const COid& inst, const std::string& oldValue,
                             const std::string& newValue, const CParam& value) = 0;

    const std::string& GetSinkName() const { return m_SinkName; }
    void SetSinkName(const std::string& name) { m_SinkName = name; }

private:
    std::string m_SinkName = "<CNotSet>";
};
}  // namespace ZEL
