#pragma once

#include "CValidator.h"

namespace log4cpp
{
class Category;
}

// Refuses an IP output destination in 224.0.0.0 - 224.0.1.255 (the local network and
// internetwork control blocks), which no output stream may be sent to. Bound by the schema to
// ipmxoutputDestinationIpAddress under the key VALIDATOR_KEY; looks only at the operation's value.
class IpmxMulticastValidator : public ZEL::CValidator
{
public:
    static constexpr const char* VALIDATOR_KEY = "korvalen.ipmxMulticast";
    static constexpr const char* FORBIDDEN_MESSAGE =
        "Invalid IPMX multicast address. Addresses in range 224.0.0.0 - 224.0.1.255 are forbidden.";

    IpmxMulticastValidator();

    ZEL::CRet ValidateOp(ZEL::COpS& ops, ZEL::CTxnS& txn, const ZEL::CParam& value,
                         const ZEL::CDataEngine& engine) const override;

    // Whether the process-wide creator is registered. Calling it also keeps this file (and so
    // the creator) in every program that links the IP output.
    static bool IsCreatorRegistered();

private:
    log4cpp::Category& m_Log;
};
