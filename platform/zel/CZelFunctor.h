#pragma once

#include "CParam.h"
#include "CRet.h"

namespace ZEL
{
class CDataEngine;

// A named functor: made by the creator registered under its key, called with an input tree and
// the engine, then deleted. Functors may be called on any framework thread, several at a time.
class CZelFunctor
{
public:
    virtual CRet Execute(const CParam& in, CDataEngine& engine) = 0;
    virtual CRet operator()(const CParam& in, CDataEngine& engine) { return Execute(in, engine); }
    virtual ~CZelFunctor();
};
}  // namespace ZEL
