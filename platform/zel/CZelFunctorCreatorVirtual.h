#pragma once

namespace ZEL
{
class CZelFunctor;

// Makes the functors of one key.
class CZelFunctorCreatorVirtual
{
public:
    // A new functor, owned by the caller.
    virtual CZelFunctor* Create() const = 0;
    virtual ~CZelFunctorCreatorVirtual() = default;
};
}  // namespace ZEL
