#pragma once

#include "CZelFunctor.h"

// The words of the condition "hdcpipreceiverVideoAuthenticationErrCond" (key
// "korvalen.logmsg.hdcpipreceiverVideoAuthenticationErrCond").
class HdcpIpReceiverVideoAuthenticationErrMsgBuilder : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};
