#pragma once

#include "CZelFunctor.h"

// The words of the condition "hdmiinputConnectionErrCond" (key "korvalen.logmsg.hdmiinputConnectionErrCond").
class HdmiInputConnectionErrMsgBuilder : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};

// The words of the condition "hdmiinputHdcpKeyInvalidCond" (key
// "korvalen.logmsg.hdmiinputHdcpKeyInvalidCond").
class HdmiInputHdcpKeyInvalidMsgBuilder : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};
