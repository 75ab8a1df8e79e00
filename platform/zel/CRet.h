#pragma once

#include <string>

#include "CParam.h"

namespace ZEL
{
// The result of an engine call, a validator or a named functor: a success flag, a message for
// the client, a code and a value.
class CRet
{
public:
    CRet(bool success = true) : m_Success(success) {}  // NOLINT: implicit on purpose

    // A success carrying a text, made in place.
    static CRet Text(const std::string& text) { return CRet(text); }

    // A failure carrying the message (and a value and a code for the client's answer).
    static CRet Fail(const std::string& message, const CParam& value = CParam(), int code = 0);

    bool Success() const { return m_Success; }
    void Success(bool success) { m_Success = success; }

    CParam& Val() { return m_Val; }
    const CParam& Val() const { return m_Val; }

    const std::string& Message() const { return m_Message; }
    void SetMessage(const std::string& message) { m_Message = message; }
    int Code() const { return m_Code; }
    void SetCode(int code) { m_Code = code; }

private:
    explicit CRet(const std::string& text) : m_Val(text) {}

    bool m_Success = true;
    int m_Code = 0;
    std::string m_Message;
    CParam m_Val{CParam::PT_NULL};
};
}  // namespace ZEL
