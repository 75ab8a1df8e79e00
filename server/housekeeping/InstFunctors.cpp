/*
 * Answers a table's key with a fixed display name. Each Execute ignores both arguments and goes
 * through the shared helper DisplayName, so the results have one form. The creator objects at the
 * end tie each class to its key; a new table needs a class, an Execute and a creator here.
 */
#include "InstFunctors.h"

#include "CZelFunctorCreator.h"

namespace
{
ZEL::CRet DisplayName(const char* name)
{
    // The result is constructed with true first and then given the name as its value, so callers
    // get both the status and the text in one object.
    ZEL::CRet ret(true);
    ret.Val() = ZEL::CParam(name);
    return ret;
}
}  // namespace

ZEL::CRet HdmiInputInstFunctor::Execute(const ZEL::CParam&, ZEL::CDataEngine&)
{
    return DisplayName("Hdmi Input");
}

ZEL::CRet HdmiOutputInstFunctor::Execute(const ZEL::CParam&, ZEL::CDataEngine&)
{
    return DisplayName("Hdmi Output");
}

ZEL::CRet VideoDecodeInstFunctor::Execute(const ZEL::CParam&, ZEL::CDataEngine&)
{
    return DisplayName("Video Decode");
}

ZEL::CRet VideoEncodeInstFunctor::Execute(const ZEL::CParam&, ZEL::CDataEngine&)
{
    return DisplayName("Video Encode");
}

ZEL::CRet HdcpIpReceiverInstFunctor::Execute(const ZEL::CParam&, ZEL::CDataEngine&)
{
    return DisplayName("Hdcp Ip Receiver");
}

ZEL::CRet IpmxInputInstFunctor::Execute(const ZEL::CParam&, ZEL::CDataEngine&)
{
    return DisplayName("Ipmx Input");
}

ZEL::CRet IpmxOutputInstFunctor::Execute(const ZEL::CParam&, ZEL::CDataEngine&)
{
    return DisplayName("Ipmx Output");
}

namespace
{
// The key is the only link between a class and its table, so the two have to be changed together.
const ZEL::CZelFunctorCreator<HdmiInputInstFunctor> s_HdmiInputInstFunctorCreator("korvalen.hdmiinput");
const ZEL::CZelFunctorCreator<HdmiOutputInstFunctor> s_HdmiOutputInstFunctorCreator("korvalen.hdmioutput");
const ZEL::CZelFunctorCreator<VideoDecodeInstFunctor> s_VideoDecodeInstFunctorCreator("korvalen.videodecode");
const ZEL::CZelFunctorCreator<VideoEncodeInstFunctor> s_VideoEncodeInstFunctorCreator("korvalen.videoencode");
const ZEL::CZelFunctorCreator<HdcpIpReceiverInstFunctor> s_HdcpIpReceiverInstFunctorCreator(
    "korvalen.hdcpipreceiver");
const ZEL::CZelFunctorCreator<IpmxInputInstFunctor> s_IpmxInputInstFunctorCreator("korvalen.ipmxinput");
const ZEL::CZelFunctorCreator<IpmxOutputInstFunctor> s_IpmxOutputInstFunctorCreator("korvalen.ipmxoutput");
}  // namespace
