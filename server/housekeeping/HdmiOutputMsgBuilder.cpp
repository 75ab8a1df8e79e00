/*
 * Words two HDMI output conditions through separate functors, one for the connection and one for
 * HDCP. Neither keeps state: the input goes straight to ConditionMessage::Build with the good and
 * the bad text, in that order. The creators supply the keys.
 */
#include "HdmiOutputMsgBuilder.h"

#include "CZelFunctorCreator.h"
#include "ConditionMessage.h"

ZEL::CRet HdmiOutputConnectionErrMsgBuilder::Execute(const ZEL::CParam& in, ZEL::CDataEngine&)
{
    return ConditionMessage::Build(in, "HDMI Output Connection OK", "HDMI Output Connection Error");
}

ZEL::CRet HdmiOutputHdcpInvalidCondMsgBuilder::Execute(const ZEL::CParam& in, ZEL::CDataEngine&)
{
    return ConditionMessage::Build(in, "HDMI Output Hdcp OK", "HDMI Output Hdcp Error");
}

namespace
{
const ZEL::CZelFunctorCreator<HdmiOutputConnectionErrMsgBuilder> s_HdmiOutputConnectionErrMsgBuilderCreator(
    "korvalen.logmsg.hdmioutputConnectionErrCond");
const ZEL::CZelFunctorCreator<HdmiOutputHdcpInvalidCondMsgBuilder>
    s_HdmiOutputHdcpInvalidCondMsgBuilderCreator("korvalen.logmsg.hdmioutputHdcpInvalidCond");
}  // namespace
