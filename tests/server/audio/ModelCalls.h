#pragma once

// What an audio test does to the data model through its fixture (which has Engine() and Settle()):
// a management client's transaction, a neighbour's publication, a read of a variable.

#include "COp.h"
#include "CServerDataEngine.h"

#include <string>
#include <utility>
#include <vector>

namespace AudioTest
{
template <class Fixture>
class CModelCalls
{
protected:
    // A transaction at `inst`, then Settle.
    ZEL::CRet Set(const std::vector<std::pair<std::string, std::string>>& values, const std::string& inst = ".1")
    {
        std::vector<ZEL::COp> ops;
        for (const auto& [label, value] : values)
            ops.emplace_back(label, ZEL::COid(inst), ZEL::CParam(value));
        const ZEL::CRet ret = Self().Engine().Transact("test", ops);
        Self().Settle();
        return ret;
    }
    // A neighbour publishes a variable the component watches, then Settle.
    void Publish(const std::string& label, const std::string& inst, const std::string& value)
    {
        Self().Engine().UpdateVar(label, ZEL::COid(inst), value);
        Self().Settle();
    }
    std::string Var(const std::string& label, const std::string& inst = ".1")
    {
        return Self().Engine().GetVar("test", label, ZEL::COid(inst)).Val().ToString("<none>");
    }

private:
    Fixture& Self() { return static_cast<Fixture&>(*this); }
};
}  // namespace AudioTest
