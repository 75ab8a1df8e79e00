#include "CValidator.h"

#include "COpS.h"

namespace ZEL
{
CValidator::~CValidator() = default;

std::string CValidator::PopulateDefaultErrorMessage(const COpS& ops) const
{
    return "Invalid value for " + ops.Label();
}
}  // namespace ZEL
