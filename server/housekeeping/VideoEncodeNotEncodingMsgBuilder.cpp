/*
 * Words the video encoding condition for one encoder instance and publishes the result. Execute
 * takes the codec from the instance, builds the message once, then hands its text to Publish and
 * returns the same result to the caller.
 */
#include "VideoEncodeNotEncodingMsgBuilder.h"

#include <string>

#include "CZelFunctorCreator.h"
#include "ConditionMessage.h"

ZEL::CRet VideoEncodeNotEncodingMsgBuilder::Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine)
{
    const std::string label = in["label"].ToString("");
    const std::string inst = in["inst"].ToString("");
    // Only the text ".2" itself names the H.264/HEVC encoder.
    const std::string codec = inst == ".2" ? "H.26x " : "JPEG XS ";

    ZEL::CRet ret = ConditionMessage::Build(in, codec + "Video Encoding", codec + "Video Not Encoding");
    ConditionMessage::Publish(engine, label, inst, ConditionMessage::Message(ret));
    return ret;
}

namespace
{
const ZEL::CZelFunctorCreator<VideoEncodeNotEncodingMsgBuilder> s_Creator(
    "korvalen.logmsg.videoencodeNotEncodingCond");
}  // namespace
