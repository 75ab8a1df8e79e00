#pragma once

#include <map>
#include <string>
#include <utility>

#include "CDataEngine.h"

// A read-only engine over a map of (label, instance text) -> value, for code that only reads.
class FakeReadEngine : public ZEL::CDataEngine
{
public:
    void Set(const std::string& label, const std::string& inst, const std::string& value)
    {
        m_Values[{label, ZEL::COid(inst).OidStr()}] = value;
    }
    bool IsSecret(const std::string&) const override { return false; }

protected:
    ZEL::CRet DoGetVar(std::string_view, std::string_view label, const ZEL::COid& inst, bool) const override
    {
        auto it = m_Values.find({std::string(label), inst.OidStr()});
        if (it == m_Values.end())
        {
            return ZEL::CRet(false);
        }
        ZEL::CRet ret(true);
        ret.Val() = ZEL::CParam(it->second);
        return ret;
    }
    ZEL::CRet DoReadColumns(const std::string&, const ZEL::CParam&) const override { return ZEL::CRet(false); }
    ZEL::CRet DoReadTables(const std::string&, const ZEL::CParam&, const ZEL::COid&, bool) const override
    {
        return ZEL::CRet(false);
    }
    ZEL::CRet DoFindByValue(const std::string&, const std::string&, const std::string&) const override
    {
        return ZEL::CRet(false);
    }

private:
    std::map<std::pair<std::string, std::string>, std::string> m_Values;
};
