#pragma once

#include "CZelFunctor.h"

// The words of the condition "videoencodeNotEncodingCond" (key
// "korvalen.logmsg.videoencodeNotEncodingCond"): the codec of the encoder instance (".2" the
// H.264/HEVC encoder, any other the JPEG XS one) before the encoding text; the message is also
// published as the condition row's "syscondName".
class VideoEncodeNotEncodingMsgBuilder : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};
