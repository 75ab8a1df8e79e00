#pragma once

#include "CValidator.h"

#include <cstddef>

namespace log4cpp
{
class Category;
}

// Guards the IGMP source rows of the IP inputs (row status ipmxinputigmpRowStatus, and the source
// ipmxinputigmpIpAddress): the table of every group and stream together holds at most MAX_ROWS
// rows, and the address a row names in its instance (the last four components) must be a unicast
// address, as must every source written into a row. Registered under KEY during static
// initialisation.
class IpmxInputSourceValidator : public ZEL::CValidator
{
public:
    static constexpr const char* KEY = "korvalen.ipRowStatus";
    static constexpr size_t MAX_ROWS = 64;
    static constexpr const char* ADDRESS_LABEL = "ipmxinputigmpIpAddress";

    IpmxInputSourceValidator();

    // The row-count limit applies to row creations (row status 4 or 5): the engine's view already
    // holds the row being created, so a 65th row is refused while removals and other writes stay
    // possible in a full table. The address is checked for every operation: a write of the source
    // by its value, any other by the address in the row's instance; a creation must also give the
    // row its source.
    ZEL::CRet ValidateOp(ZEL::COpS& ops, ZEL::CTxnS& txn, const ZEL::CParam& value,
                         const ZEL::CDataEngine& engine) const override;

    // Whether the creator holds the key (and, by being called, that this unit is linked in).
    static bool IsRegistered();

private:
    log4cpp::Category& m_Log;
};
