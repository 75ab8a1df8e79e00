#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace ZEL
{
class COid;
class COpS;
class CParam;
class CServerDataEngine;
}  // namespace ZEL

// One variable of a codec service's expert list and the member its value is recorded in: integers
// as decimal numbers, a boolean on exactly when the value is 1, text as it stands.
struct ExpertVar_t
{
    const char* label;
    std::variant<int32_t*, uint32_t*, bool*, std::string*> target;
};

// Stores a value of the list; whether it differed from the one recorded.
bool StoreExpertValue(const ExpertVar_t& var, const ZEL::CParam& value);
// The row's values of every variable, read before the caller takes the lock that guards the
// targets (a transaction that holds the engine may be waiting for that lock).
std::vector<ZEL::CParam> ReadExpertValues(ZEL::CServerDataEngine& engine, const ZEL::COid& row,
                                          const std::vector<ExpertVar_t>& vars);
// Records an operation on the variable its label names; whether it named one and changed it.
bool RecordExpertOp(const std::vector<ExpertVar_t>& vars, const ZEL::COpS& op);
