#include "ConditionMessage.h"

#include "COid.h"
#include "CServerDataEngine.h"

namespace ConditionMessage
{
int32_t NewVal(const ZEL::CParam& in)
{
    return in["newVal"].ToInt32(0);
}

ZEL::CRet Build(const ZEL::CParam& in, const std::string& normal, const std::string& fault)
{
    ZEL::CRet ret(true);
    switch (NewVal(in))
    {
        case NEW_VAL_NORMAL:
            ret.Val()["msg"] = ZEL::CParam(normal);
            ret.Val()["transition"] = ZEL::CParam(TRANSITION_NORMAL);
            break;
        case NEW_VAL_FAULT:
            ret.Val()["msg"] = ZEL::CParam(fault);
            ret.Val()["transition"] = ZEL::CParam(TRANSITION_FAULT);
            break;
        default:
            ret.Success(false);
            break;
    }
    return ret;
}

std::string Message(const ZEL::CRet& ret)
{
    return ret.Val()["msg"].ToString("");
}

void Publish(ZEL::CDataEngine& engine, const std::string& label, const std::string& rowSuffix,
             const std::string& msg)
{
    auto* server = dynamic_cast<ZEL::CServerDataEngine*>(&engine);
    if (msg.empty() || server == nullptr)
    {
        return;
    }
    const std::string row = ZEL::COid::Format("v", label).OidStr() + rowSuffix;
    server->UpdateVar("syscondName", ZEL::COid(row), msg, false, ZEL::CParam(ZEL::CParam::PT_NULL), true);
}
}  // namespace ConditionMessage
