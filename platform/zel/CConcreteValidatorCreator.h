#pragma once

#include <string>

#include "CValidatorCreator.h"

namespace ZEL
{
// The creator of validator class T, entered into GetValidatorMap() under its key when built
// (replacing an entry of the same key) and removed when destroyed, unless another creator holds
// the key by then. Usually a static object beside the validator.
template <class T>
class CConcreteValidatorCreator : public CValidatorCreator
{
public:
    explicit CConcreteValidatorCreator(const std::string& key) { Register(key); }
    CValidator* Create() const override { return new T; }
    // Withdrawn before this part is gone, so Create is never called on a half-destroyed creator.
    ~CConcreteValidatorCreator() override { Unregister(); }
};
}  // namespace ZEL
