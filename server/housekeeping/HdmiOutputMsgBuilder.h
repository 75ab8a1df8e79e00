#pragma once

#include "CZelFunctor.h"

// The words of the condition "hdmioutputConnectionErrCond" (key
// "korvalen.logmsg.hdmioutputConnectionErrCond").
class HdmiOutputConnectionErrMsgBuilder : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};

// The words of the condition "hdmioutputHdcpInvalidCond" (key "korvalen.logmsg.hdmioutputHdcpInvalidCond").
class HdmiOutputHdcpInvalidCondMsgBuilder : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};
