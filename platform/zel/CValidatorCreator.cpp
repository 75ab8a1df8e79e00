#include "CValidatorCreator.h"

#include <exception>
#include <memory>

#include <log4cpp/Category.hh>

#include "CCreatorMap.h"
#include "COpS.h"
#include "CValidator.h"
#include "LogText.h"

namespace ZEL
{
namespace
{
using Registry = CCreatorMap<CValidatorCreator>;

log4cpp::Category& Log() { return log4cpp::Category::getInstance("zel.validator"); }
}  // namespace

std::map<std::string, CValidatorCreator*>& GetValidatorMap()
{
    return Registry::Map();
}

CValidatorCreator::~CValidatorCreator()
{
    Unregister();
}

void CValidatorCreator::Register(const std::string& key)
{
    m_Key = key;
    Registry::Put(key, this, true);
}

void CValidatorCreator::Unregister()
{
    Registry::Remove(m_Key, this);
}

bool CValidatorCreator::IsRegistered(const std::string& key)
{
    return Registry::Contains(key);
}

CRet CValidatorCreator::Validate(const std::string& key, COpS& ops, CTxnS& txn, const CParam& value,
                                 const CDataEngine& engine)
{
    try
    {
        std::unique_ptr<CValidator> validator(Registry::Create(key));
        if (!validator)
        {
            Log().error("No validator registered under \"%s\" for %s%s", key.c_str(), ops.Label().c_str(),
                        ops.Inst().OidStr().c_str());
            return CRet::Fail("No validator \"" + key + "\" for " + ops.Label(), CParam(), 0);
        }
        CRet ret = validator->ValidateOp(ops, txn, value, engine);
        if (!ret.Success() && ret.Message().empty())
        {
            ret.SetMessage(validator->PopulateDefaultErrorMessage(ops));
        }
        return ret;
    }
    catch (const std::exception& e)
    {
        Log().error("Validator \"%s\" failed on %s: %s", key.c_str(), ops.Label().c_str(), LogText(e.what()).c_str());
    }
    catch (...)
    {
        Log().error("Validator \"%s\" failed on %s", key.c_str(), ops.Label().c_str());
    }
    return CRet::Fail("Validator \"" + key + "\" failed for " + ops.Label(), CParam(), 0);
}
}  // namespace ZEL
