#pragma once

#include <map>
#include <string>

#include "CParam.h"
#include "CRet.h"
#include "CZelFunctorCreatorVirtual.h"

namespace ZEL
{
class CDataEngine;

// The registry of named functors: message builders ("korvalen.logmsg." + condition label) and
// instance-name functors ("korvalen." + table name in lower case).
class CZelFunctorFactory
{
public:
    static std::map<std::string, CZelFunctorCreatorVirtual*>& GetFunctorCreatorMap();

    // Enters creator under key only when the key is absent: the first creator keeps it.
    // Returns whether creator holds the key.
    static bool Register(const std::string& key, CZelFunctorCreatorVirtual* creator);
    // Removes key only when its entry is this creator.
    static void Unregister(const std::string& key, const CZelFunctorCreatorVirtual* creator);
    static bool IsRegistered(const std::string& key);

    // Creates the functor registered under key, calls it through operator() and deletes it. No
    // creator under the key, or a functor that throws, is a failure with a message saying so.
    static CRet Call(const std::string& key, const CParam& in, CDataEngine& engine);
};
}  // namespace ZEL
