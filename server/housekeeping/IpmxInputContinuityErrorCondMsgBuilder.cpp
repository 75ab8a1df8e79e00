/*
 * Builds the continuity message of one input stream from its instance: the digits choose the codec
 * and media words, ConditionMessage::Build gets the good and bad texts made from them, and the
 * resulting message is both published and returned.
 */
#include "IpmxInputContinuityErrorCondMsgBuilder.h"

#include <string>

#include "COid.h"
#include "CZelFunctorCreator.h"
#include "ConditionMessage.h"

namespace
{
constexpr ZEL::COid::Component_t AV_GROUP_VCU = 2;
constexpr ZEL::COid::Component_t STREAM_AUDIO = 2;
constexpr ZEL::COid::Component_t STREAM_DATA = 3;
}  // namespace

ZEL::CRet IpmxInputContinuityErrorCondMsgBuilder::Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine)
{
    const std::string label = in["label"].ToString("");
    const ZEL::COid inst(in["inst"].ToString(""));

    std::string media = "Video ";
    // Digits count from 0 at the left, so ".2.1.3.1" has group 2 and stream type 3 and gives "VCU
    // Data Input RTP Continuity Bad" when bad. Any other stream type stays "Video ", and any other
    // group gives "JPEG XS ".
    if (inst.GetDigitL(2) == STREAM_AUDIO)
    {
        media = "Audio ";
    }
    else if (inst.GetDigitL(2) == STREAM_DATA)
    {
        media = "Data ";
    }
    const std::string codec = inst.GetDigitL(0) == AV_GROUP_VCU ? "VCU " : "JPEG XS ";
    const std::string words = codec + media;

    ZEL::CRet ret =
        ConditionMessage::Build(in, words + "Input RTP Continuity Good", words + "Input RTP Continuity Bad");
    // The text is taken from the built result, so the published name and the returned message
    // agree.
    ConditionMessage::Publish(engine, label, inst.OidStr(), ConditionMessage::Message(ret));
    return ret;
}

namespace
{
const ZEL::CZelFunctorCreator<IpmxInputContinuityErrorCondMsgBuilder> s_Creator(
    "korvalen.logmsg.ipmxinputContinuityErrorCond");
}  // namespace
