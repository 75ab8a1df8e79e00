#pragma once

#include <string>

#include "CParam.h"
#include "CRet.h"

namespace ZEL
{
class COpS;
class CTxnS;
class CDataEngine;

// An operation validator, bound to variables by the validator key their schema entry names. The
// framework makes one per check through the creator registered under the key, runs ValidateOp
// and deletes it.
class CValidator
{
public:
    virtual ~CValidator();
    // Success, or CRet::Fail with the message for the client. value is the operation's value;
    // engine shows the state the transaction would leave.
    virtual CRet ValidateOp(COpS& ops, CTxnS& txn, const CParam& value, const CDataEngine& engine) const = 0;
    // The message of a failure that carries none: "Invalid value for <label>".
    virtual std::string PopulateDefaultErrorMessage(const COpS& ops) const;
};
}  // namespace ZEL
