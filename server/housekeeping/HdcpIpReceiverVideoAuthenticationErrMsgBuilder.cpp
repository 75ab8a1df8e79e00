/*
 * Supplies the good and the error text for one receiver condition: Execute hands its input and
 * both texts to ConditionMessage::Build and returns the result, and a file-scope creator object
 * ties the class to its key.
 */
#include "HdcpIpReceiverVideoAuthenticationErrMsgBuilder.h"

#include "CZelFunctorCreator.h"
#include "ConditionMessage.h"

ZEL::CRet HdcpIpReceiverVideoAuthenticationErrMsgBuilder::Execute(const ZEL::CParam& in, ZEL::CDataEngine&)
{
    return ConditionMessage::Build(in, "Hdcp Ip Receiver Video Authentication Ok",
                                   "Hdcp Ip Receiver Video Authentication Error");
}

namespace
{
const ZEL::CZelFunctorCreator<HdcpIpReceiverVideoAuthenticationErrMsgBuilder>
    s_HdcpIpReceiverVideoAuthenticationErrMsgBuilderCreator(
        "korvalen.logmsg.hdcpipreceiverVideoAuthenticationErrCond");
}  // namespace
