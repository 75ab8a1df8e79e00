/*
 * Gives the two texts for H.26x output sharing a NIC with JPEG XS: Execute passes them with its
 * input to ConditionMessage::Build, and the creator object sets the key.
 */
#include "IpmxOutputResourceContentionMsgBuilder.h"

#include "CZelFunctorCreator.h"
#include "ConditionMessage.h"

ZEL::CRet IpmxOutputResourceContentionMsgBuilder::Execute(const ZEL::CParam& in, ZEL::CDataEngine&)
{
    return ConditionMessage::Build(
        in, "H.26x stream is running normally",
        "H.26x may stutter due to share NIC with JPEG XS, please assign dedicated NIC");
}

namespace
{
const ZEL::CZelFunctorCreator<IpmxOutputResourceContentionMsgBuilder>
    s_IpmxOutputResourceContentionMsgBuilderCreator("korvalen.logmsg.ipmxoutputResourceContentionCond");
}  // namespace
