#pragma once

#include <string>

namespace ZEL
{
// The marks a handler sets on an operation or a row set and the framework reports to the client.
// A mark starts unset; MarkExecuted(false) refuses the operation, with the message set by
// SetMessage.
class COpMarks
{
public:
    enum Mark_e
    {
        MARK_NONE = 0,
        MARK_OK = 1,
        MARK_FAILED = 2,
    };

    void MarkExecuted(bool ok = true) { m_Executed = ok ? MARK_OK : MARK_FAILED; }
    void MarkRecorded(bool ok = true) { m_Recorded = ok ? MARK_OK : MARK_FAILED; }
    bool IsExecuted() const { return m_Executed == MARK_OK; }
    bool IsRecorded() const { return m_Recorded == MARK_OK; }
    // The handler refused the operation (MarkExecuted(false)).
    bool IsRefused() const { return m_Executed == MARK_FAILED; }
    Mark_e ExecutedMark() const { return m_Executed; }
    Mark_e RecordedMark() const { return m_Recorded; }

    void SetMessage(const std::string& message) { m_Message = message; }
    const std::string& Message() const { return m_Message; }

private:
    Mark_e m_Executed = MARK_NONE;
    Mark_e m_Recorded = MARK_NONE;
    std::string m_Message;
};
}  // namespace ZEL
