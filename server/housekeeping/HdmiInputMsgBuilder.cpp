/*
 * Pairs two HDMI input conditions, the connection and the HDCP key, with their texts. Each Execute
 * ignores the engine and passes its input to ConditionMessage::Build, the good text before the
 * error text. The creator objects at the end bind each class to its condition's key.
 */
#include "HdmiInputMsgBuilder.h"

#include "CZelFunctorCreator.h"
#include "ConditionMessage.h"

ZEL::CRet HdmiInputConnectionErrMsgBuilder::Execute(const ZEL::CParam& in, ZEL::CDataEngine&)
{
    return ConditionMessage::Build(in, "HDMI Input Connection OK", "HDMI Input Connection Error");
}

ZEL::CRet HdmiInputHdcpKeyInvalidMsgBuilder::Execute(const ZEL::CParam& in, ZEL::CDataEngine&)
{
    return ConditionMessage::Build(in, "HDMI Input HDCP Key Valid", "HDMI Input HDCP Key Invalid");
}

namespace
{
const ZEL::CZelFunctorCreator<HdmiInputConnectionErrMsgBuilder> s_HdmiInputConnectionErrMsgBuilderCreator(
    "korvalen.logmsg.hdmiinputConnectionErrCond");
const ZEL::CZelFunctorCreator<HdmiInputHdcpKeyInvalidMsgBuilder> s_HdmiInputHdcpKeyInvalidMsgBuilderCreator(
    "korvalen.logmsg.hdmiinputHdcpKeyInvalidCond");
}  // namespace
