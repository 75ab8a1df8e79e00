#pragma once

#include "CZelFunctor.h"

// The words of the condition "videodecodeNotDecodingCond" (key "korvalen.logmsg.videodecodeNotDecodingCond").
class VideoDecodeNotDecodingCondMsgBuilder : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};
