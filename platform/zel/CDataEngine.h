#pragma once

#include <string>
#include <string_view>

#include "COid.h"
#include "CParam.h"
#include "CRet.h"

namespace ZEL
{
// The read side of the data model, callable from any thread. The server engine derives from it;
// validators get a view of the state a transaction would leave through the same interface.
class CDataEngine
{
public:
    CDataEngine() = default;
    CDataEngine(const CDataEngine&) = delete;
    CDataEngine& operator=(const CDataEngine&) = delete;
    virtual ~CDataEngine();

    // The stored text of label at inst. With nothing stored: the schema default when the
    // instance exists and useDefault is set; otherwise a failure with a null value. The label is
    // looked up as given: no text is made for the lookup.
    CRet GetVar(std::string_view requester, std::string_view label, const COid& inst,
                bool useDefault = true) const
    {
        return DoGetVar(requester, label, inst, useDefault);
    }
    // namePatterns: a list of name patterns or one text. Val: label -> instance -> value text,
    // instances in engine order; a pattern that matches nothing adds nothing.
    CRet ReadColumns(const std::string& requester, const CParam& namePatterns) const
    {
        return DoReadColumns(requester, namePatterns);
    }
    // tableNames: group or list names, each optionally followed by an instance ("Serial.1").
    // inst ".0" reads every instance; any other the group instance or the rows whose parent it is.
    // Val: name as given -> instance -> label -> value text.
    CRet ReadTables(const std::string& requester, const CParam& tableNames, const COid& inst,
                    bool withVolatile = false) const
    {
        return DoReadTables(requester, tableNames, inst, withVolatile);
    }
    // The variables matching namePattern whose text equals value; Val null when none, otherwise
    // shaped as ReadColumns.
    CRet FindByValue(const std::string& requester, const std::string& namePattern, const std::string& value) const
    {
        return DoFindByValue(requester, namePattern, value);
    }

    // Whether the schema declares label secret.
    virtual bool IsSecret(const std::string& label) const = 0;

    // Brackets engine calls from threads the framework did not start; nestable per thread.
    void AttachThread() const;
    void DetachThread() const;
    bool IsThreadAttached() const;

protected:
    virtual CRet DoGetVar(std::string_view requester, std::string_view label, const COid& inst,
                          bool useDefault) const = 0;
    virtual CRet DoReadColumns(const std::string& requester, const CParam& namePatterns) const = 0;
    virtual CRet DoReadTables(const std::string& requester, const CParam& tableNames, const COid& inst,
                              bool withVolatile) const = 0;
    virtual CRet DoFindByValue(const std::string& requester, const std::string& namePattern,
                               const std::string& value) const = 0;

    // Debug builds log one warning per thread that calls the engine without being attached.
    void CheckAttached(const char* call) const;
};

// Keeps the calling thread attached to an engine for its scope.
class CAttachedThread
{
public:
    explicit CAttachedThread(const CDataEngine& engine) : m_Engine(engine) { m_Engine.AttachThread(); }
    ~CAttachedThread() { m_Engine.DetachThread(); }
    CAttachedThread(const CAttachedThread&) = delete;
    CAttachedThread& operator=(const CAttachedThread&) = delete;

private:
    const CDataEngine& m_Engine;
};
}  // namespace ZEL
