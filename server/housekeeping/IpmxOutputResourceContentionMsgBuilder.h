#pragma once

#include "CZelFunctor.h"

// The words of the condition "ipmxoutputResourceContentionCond" (key
// "korvalen.logmsg.ipmxoutputResourceContentionCond").
class IpmxOutputResourceContentionMsgBuilder : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};
