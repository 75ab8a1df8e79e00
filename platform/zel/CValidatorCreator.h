#pragma once

#include <map>
#include <string>

#include "CParam.h"
#include "CRet.h"

namespace ZEL
{
class CValidator;
class COpS;
class CTxnS;
class CDataEngine;

// Makes the validators of one key. Derived creators enter themselves into GetValidatorMap().
class CValidatorCreator
{
public:
    // A new validator, owned by the caller.
    virtual CValidator* Create() const = 0;
    virtual ~CValidatorCreator();

    // Runs the validator registered under key on one operation: creates it, calls ValidateOp,
    // deletes it. A failure without a message gets PopulateDefaultErrorMessage. No creator under
    // the key, or a validator that throws, is a failure with a message saying so.
    static CRet Validate(const std::string& key, COpS& ops, CTxnS& txn, const CParam& value,
                         const CDataEngine& engine);
    static bool IsRegistered(const std::string& key);

protected:
    CValidatorCreator() = default;
    CValidatorCreator(const CValidatorCreator&) = delete;
    CValidatorCreator& operator=(const CValidatorCreator&) = delete;

    // Enters this creator under key, replacing an entry of the same key.
    void Register(const std::string& key);
    // Removes the entry only while it is still this creator.
    void Unregister();

private:
    std::string m_Key;
};

// The process-wide map from validator key to creator.
std::map<std::string, CValidatorCreator*>& GetValidatorMap();
}  // namespace ZEL
