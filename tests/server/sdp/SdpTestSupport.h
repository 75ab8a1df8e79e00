#pragma once

// An encoder's data model with the rows the SDP generator describes: three network adapters, the
// IP outputs of both AV groups, the HDCP-over-IP sender's ports, the encoder's format and the
// folders the SDP files and the uploads go to.

#include "RtcpTestSupport.h"

#include "../../support/CommandRun.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

namespace SdpTest
{
// The eth0 adapter's address: the source of every stream and the origin of the descriptions.
constexpr const char* ETH0 = "192.168.1.10";

class EncoderBoard : public RtcpTest::UnitBoard
{
public:
    std::string Open(bool encoder = true)
    {
        const std::string error = RtcpTest::UnitBoard::Open(encoder);
        if (!error.empty())
            return error;
        std::filesystem::create_directories(QW::Path::Resolve("/rfs/active/sdp"));
        std::filesystem::create_directories(QW::Path::Resolve("/mnt/upload"));
        Engine().CreateGroup("HdcpIpSender", ".1", nullptr);
        Engine().CreateGroup("HdcpIpReceiver", ".1", nullptr);
        Engine().CreateGroup("VideoDecode", ".1", nullptr);
        Engine().CreateGroup("St2110InputAudio", ".1", nullptr);
        Engine().UpdateVar("networkadapterIpAddress", ".1", ETH0);
        Adapter(".2", "1", "10.0.1.20", "00:1a:2b:3c:4d:02");
        Adapter(".3", "2", "172.16.5.20", "00:1a:2b:3c:4d:03");
        Engine().CreateList("IpmxOutput", ".1", nullptr);
        Engine().CreateList("IpmxOutput", ".2", nullptr);
        Engine().CreateList("IpmxInput", ".1", nullptr);
        Output(".1.1.1.1", "239.192.1.1", "5004");
        Output(".1.2.1.1", "239.192.2.1", "5004");
        Output(".1.1.2.1", "239.192.1.2", "5006");
        Output(".1.2.2.1", "239.192.2.2", "5006");
        Output(".1.1.3.1", "239.192.1.3", "5008");
        Output(".2.1.1.1", "239.193.1.1", "6004");
        // 1920x1080 at 60 Hz, 4:2:2, 10 bits, BT.709, SDR.
        for (const auto& [label, value] : {std::pair{"videoencodeOutputFormat", "42"},
                                           {"videoencodeOutputTimingStandard", "1"},
                                           {"videoencodeOutputChromaFormat", "3"},
                                           {"videoencodeOutputColorDepth", "2"},
                                           {"hdmiinputVideoColorimetry", "3"}})
            Engine().UpdateVar(label, ".1", value);
        Engine().WaitForEvents();
        return "";
    }

    void Adapter(const std::string& row, const std::string& index, const std::string& ip,
                 const std::string& mac)
    {
        ZEL::CParam data(ZEL::CParam::PT_OBJECT);
        data["networkadapterIndex"] = ZEL::CParam(index);
        data["networkadapterMacAddress"] = ZEL::CParam(mac);
        data["networkadapterIpAddress"] = ZEL::CParam(ip);
        Engine().InsertRow("NetworkAdapter", ".0", row, data);
    }

    void Output(const std::string& row, const std::string& address, const std::string& port)
    {
        ZEL::CParam data(ZEL::CParam::PT_OBJECT);
        data["ipmxoutputDestinationIpAddress"] = ZEL::CParam(address);
        data["ipmxoutputDestinationPort"] = ZEL::CParam(port);
        data["ipmxoutputConnector"] = ZEL::CParam(std::string("1"));
        data["ipmxoutputState"] = ZEL::CParam(std::string("1"));
        Engine().InsertRow("IpmxOutput", ZEL::COid(row).GetDigitL(0) == 1 ? ".1" : ".2", row, data);
    }

    // A client's transaction of one write, with its events delivered.
    ZEL::CRet ClientWrite(const std::string& label, const std::string& inst, const std::string& value)
    {
        const ZEL::CRet ret =
            Engine().Transact("test", {ZEL::COp(label, ZEL::COid(inst), ZEL::CParam(value))});
        Engine().WaitForEvents();
        return ret;
    }
};

inline std::string ReadFile(const std::string& boardPath)
{
    return TestSupport::ReadWhole(QW::Path::Resolve(boardPath));
}

inline size_t Count(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1))
        ++count;
    return count;
}
}  // namespace SdpTest
