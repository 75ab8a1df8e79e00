#pragma once

#include "CZelFunctor.h"

// The words of the condition "ipmxinputContinuityErrorCond" (key
// "korvalen.logmsg.ipmxinputContinuityErrorCond"): the codec and the media of the IP input stream
// named by the instance (AV group, path, stream type, 1) before the continuity text; the message
// is also published as the condition row's "syscondName".
class IpmxInputContinuityErrorCondMsgBuilder : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};
