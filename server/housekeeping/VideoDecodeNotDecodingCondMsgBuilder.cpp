/*
 * Builds the message of the video decoding condition from its two texts through ConditionMessage,
 * and a static creator object ties the builder to its key.
 */
#include "VideoDecodeNotDecodingCondMsgBuilder.h"

#include "CZelFunctorCreator.h"
#include "ConditionMessage.h"

ZEL::CRet VideoDecodeNotDecodingCondMsgBuilder::Execute(const ZEL::CParam& in, ZEL::CDataEngine&)
{
    return ConditionMessage::Build(in, "Video Decoding", "Video Not Decoding");
}

namespace
{
const ZEL::CZelFunctorCreator<VideoDecodeNotDecodingCondMsgBuilder>
    s_VideoDecodeNotDecodingCondMsgBuilderCreator("korvalen.logmsg.videodecodeNotDecodingCond");
}  // namespace
