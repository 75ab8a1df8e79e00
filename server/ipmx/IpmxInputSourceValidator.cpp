#include "IpmxInputSourceValidator.h"

#include "ProductConstants.h"

#include "CConcreteValidatorCreator.h"
#include "CDataEngine.h"
#include "CIpAddress.h"
#include "COpS.h"
#include "CRet.h"

#include <log4cpp/Category.hh>

#include <string>

namespace
{
const ZEL::CConcreteValidatorCreator<IpmxInputSourceValidator> s_Creator(IpmxInputSourceValidator::KEY);

constexpr int32_t kRowCreateAndGo = 4;
constexpr int32_t kRowCreateAndWait = 5;
}  // namespace

IpmxInputSourceValidator::IpmxInputSourceValidator()
    : m_Log(log4cpp::Category::getInstance("kvz.IpmxInputSourceValidator"))
{
}

bool IpmxInputSourceValidator::IsRegistered()
{
    return ZEL::CValidatorCreator::IsRegistered(KEY);
}

ZEL::CRet IpmxInputSourceValidator::ValidateOp(ZEL::COpS& ops, ZEL::CTxnS& txn, const ZEL::CParam& value,
                                               const ZEL::CDataEngine& engine) const
{
    (void)txn;
    ZEL::CRet ret(true);
    const std::string tail = ops.Inst().OidSubStrR(4);
    const QW::CIpAddress address(tail.empty() ? tail : tail.substr(1));
    m_Log.debug("%s() %d line, ipAddress %s", "ValidateOp", 35, address.GetIp().c_str());

    const int32_t status = value.ToInt32(0);
    if (status == kRowCreateAndGo || status == kRowCreateAndWait)
    {
        const ZEL::CRet rows = engine.ReadColumns(DB_AUTH_USER, ZEL::CParam("ipmxinputigmpRowStatus"));
        if (rows.Val()["ipmxinputigmpRowStatus"].Length() > MAX_ROWS)
        {
            return ZEL::CRet::Fail("Unit supports a maximum of 64 IGMP addresses.", ZEL::CParam(), 0);
        }
    }
    if (!address.IsUnicast())
    {
        return ZEL::CRet::Fail("Only Unicast addresses are allowed in the IGMP filter", ZEL::CParam(), 0);
    }
    return ret;
}
