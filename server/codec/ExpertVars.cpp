/*
 * Moves values between the data engine and the typed members that an expert list points at. A
 * caller reads a whole row with ReadExpertValues and stores it entry by entry with
 * StoreExpertValue, while RecordExpertOp handles a single operation by its label.
 */
#include "ExpertVars.h"

#include "COpS.h"
#include "CParam.h"
#include "CServerDataEngine.h"
#include "ProductConstants.h"

#include <type_traits>

bool StoreExpertValue(const ExpertVar_t& var, const ZEL::CParam& value)
{
    bool changed = false;
    // The lambda is instantiated for each pointer type of the variant, and T selects the matching
    // conversion.
    std::visit(
        [&](auto* target)
        {
            using T = std::remove_pointer_t<decltype(target)>;
            T stored{};
            if constexpr (std::is_same_v<T, std::string>)
                stored = value.ToString("");
            else if constexpr (std::is_same_v<T, bool>)
                stored = value.ToInt32(0) == 1;
            else if constexpr (std::is_same_v<T, uint32_t>)
                stored = value.ToUInt32(0);
            else
                stored = value.ToInt32(0);
            // Compared before the assignment, which overwrites the old value and moves from the
            // new one.
            changed = *target != stored;
            *target = std::move(stored);
        },
        var.target);
    return changed;
}

std::vector<ZEL::CParam> ReadExpertValues(ZEL::CServerDataEngine& engine, const ZEL::COid& row,
                                          const std::vector<ExpertVar_t>& vars)
{
    std::vector<ZEL::CParam> values;
    values.reserve(vars.size());
    // Values keep the order of vars, so index i belongs to vars[i].
    for (const ExpertVar_t& var : vars)
        values.push_back(engine.GetVar(DB_AUTH_USER, var.label, row).Val());
    return values;
}

bool RecordExpertOp(const std::vector<ExpertVar_t>& vars, const ZEL::COpS& op)
{
    for (const ExpertVar_t& var : vars)
        if (op.Label() == var.label)
            return StoreExpertValue(var, op.Value());
    return false;
}
