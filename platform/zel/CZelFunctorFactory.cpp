#include "CZelFunctorFactory.h"

#include <exception>
#include <memory>

#include <log4cpp/Category.hh>

#include "CCreatorMap.h"
#include "CZelFunctor.h"

namespace ZEL
{
namespace
{
using Registry = CCreatorMap<CZelFunctorCreatorVirtual>;

log4cpp::Category& Log() { return log4cpp::Category::getInstance("zel.functor"); }
}  // namespace

std::map<std::string, CZelFunctorCreatorVirtual*>& CZelFunctorFactory::GetFunctorCreatorMap()
{
    return Registry::Map();
}

bool CZelFunctorFactory::Register(const std::string& key, CZelFunctorCreatorVirtual* creator)
{
    const bool held = Registry::Put(key, creator, false);
    if (!held)
    {
        // Two functors under one key: the first one stays.
        Log().warn("Functor key \"%s\" is taken; the later creator is not used", key.c_str());
    }
    return held;
}

void CZelFunctorFactory::Unregister(const std::string& key, const CZelFunctorCreatorVirtual* creator)
{
    Registry::Remove(key, creator);
}

bool CZelFunctorFactory::IsRegistered(const std::string& key)
{
    return Registry::Contains(key);
}

CRet CZelFunctorFactory::Call(const std::string& key, const CParam& in, CDataEngine& engine)
{
    try
    {
        std::unique_ptr<CZelFunctor> functor(Registry::Create(key));
        if (!functor)
        {
            return CRet::Fail("No functor registered under \"" + key + "\"", CParam(), 0);
        }
        return (*functor)(in, engine);
    }
    catch (const std::exception& e)
    {
        Log().error("Functor \"%s\" failed: %s", key.c_str(), e.what());
    }
    catch (...)
    {
        Log().error("Functor \"%s\" failed", key.c_str());
    }
    return CRet::Fail("Functor \"" + key + "\" failed", CParam(), 0);
}
}  // namespace ZEL
