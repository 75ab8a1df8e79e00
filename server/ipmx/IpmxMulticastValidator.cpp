#include "IpmxMulticastValidator.h"

#include "CConcreteValidatorCreator.h"
#include "CIpAddress.h"

#include <log4cpp/Category.hh>

namespace
{
const ZEL::CConcreteValidatorCreator<IpmxMulticastValidator> s_Creator(IpmxMulticastValidator::VALIDATOR_KEY);
}  // namespace

IpmxMulticastValidator::IpmxMulticastValidator()
    : m_Log(log4cpp::Category::getInstance("kvz.IpmxMulticastValidator"))
{
}

ZEL::CRet IpmxMulticastValidator::ValidateOp(ZEL::COpS& ops, ZEL::CTxnS& txn, const ZEL::CParam& value,
                                             const ZEL::CDataEngine& engine) const
{
    (void)ops;
    (void)txn;
    (void)engine;
    ZEL::CRet ret;
    const std::string text = value.ToString();
    if (text.empty() || text == "0.0.0.0")
    {
        return ret;
    }
    const QW::CIpAddress address(text);
    if (!address.IsMulticast())
    {
        return ret;
    }
    if (address[0] == 224 && address[1] == 0 && address[2] <= 1)
    {
        ret = ZEL::CRet::Fail(FORBIDDEN_MESSAGE, ZEL::CParam(), 0);
    }
    return ret;
}

bool IpmxMulticastValidator::IsCreatorRegistered()
{
    return ZEL::CValidatorCreator::IsRegistered(VALIDATOR_KEY);
}
