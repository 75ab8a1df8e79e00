/*
 * Copies message, value and code into a result marked as failed.
 */
#include "CRet.h"

namespace ZEL
{
CRet CRet::Fail(const std::string& message, const CParam& value, int code)
{
    CRet ret(false);
    ret.m_Message = message;
    ret.m_Val = value;
    ret.m_Code = code;
    return ret;
}
}  // namespace ZEL
