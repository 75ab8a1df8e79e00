#pragma once

#include "CZelFunctor.h"

// The display names of the tables that carry conditions, each under the key "korvalen." and the
// table's name in lower case. Each ignores its input and returns the name as a text value.

// "korvalen.hdmiinput": "Hdmi Input".
class HdmiInputInstFunctor : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};

// "korvalen.hdmioutput": "Hdmi Output".
class HdmiOutputInstFunctor : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};

// "korvalen.videodecode": "Video Decode".
class VideoDecodeInstFunctor : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};

// "korvalen.videoencode": "Video Encode".
class VideoEncodeInstFunctor : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};

// "korvalen.hdcpipreceiver": "Hdcp Ip Receiver".
class HdcpIpReceiverInstFunctor : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};

// "korvalen.ipmxinput": "Ipmx Input".
class IpmxInputInstFunctor : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};

// "korvalen.ipmxoutput": "Ipmx Output".
class IpmxOutputInstFunctor : public ZEL::CZelFunctor
{
public:
    ZEL::CRet Execute(const ZEL::CParam& in, ZEL::CDataEngine& engine) override;
};
