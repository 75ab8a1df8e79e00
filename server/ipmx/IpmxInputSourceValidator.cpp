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

constexpr const char* UNICAST_MESSAGE = "Only Unicast addresses are allowed in the IGMP filter";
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
    if (ops.Label() == ADDRESS_LABEL)
    {
        // A row's source may be written again after the row was made (or given apart from its
        // name when it is made): it is held to the same rule as the address in the name.
        if (!QW::CIpAddress(value.ToString()).IsUnicast())
        {
            return ZEL::CRet::Fail(UNICAST_MESSAGE, ZEL::CParam(), 0);
        }
        return ret;
    }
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
        return ZEL::CRet::Fail(UNICAST_MESSAGE, ZEL::CParam(), 0);
    }
    // A row made without its source would sit in the table without being part of any filter.
    if ((status == kRowCreateAndGo || status == kRowCreateAndWait) &&
        !QW::CIpAddress(engine.GetVar(DB_AUTH_USER, ADDRESS_LABEL, ops.Inst()).Val().ToString()).IsUnicast())
    {
        return ZEL::CRet::Fail(UNICAST_MESSAGE, ZEL::CParam(), 0);
    }
    return ret;
}
