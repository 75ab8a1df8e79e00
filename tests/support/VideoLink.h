#pragma once

// An encoder and a decoder on simulated boards, each in a network namespace of its own whose
// "eth0" is one end of a veth pair, as the boards' network settings have them (encoder 10.0.0.61,
// decoder 10.0.0.62): each board's devices and server run inside its namespace, and korvalen-ctl
// points the encoder's H.264/HEVC output (AV group 2, row .2.1.1.1) at the group the decoder's
// H.264/HEVC input takes, as a user does. For the system test and the benchmark of the path.

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CommandRun.h"
#include "NetNamespace.h"
#include "ServerProcess.h"
#include "SimDevicesProcess.h"

namespace TestSupport
{
// The row of the H.264/HEVC group's video stream on path 1, on both units.
inline constexpr const char* kVideoRow = ".2.1.1.1";
inline constexpr const char* kLinkGroup = "239.193.59.1";
inline constexpr uint16_t kLinkPort = 5010;
inline constexpr const char* kEncoderAddress = "10.0.0.61";
inline constexpr const char* kDecoderAddress = "10.0.0.62";

// The codecs of the encoder's H.264/HEVC output, as korvalen-ctl sets them, and the payload type
// each goes out with in the encoder's mode: 98 and 99 in mode 1 (each picture on its own), else 96
// and 97.
struct LinkCodec_t
{
    const char* value;   // videoencodeCodec
    const char* name;    // the SDP's encoding name
    const char* probed;  // ffprobe's codec_name
    uint32_t payloadType;
    uint32_t modeOnePayloadType;
};
inline constexpr LinkCodec_t kLinkCodecs[] = {{"1", "H264", "h264", 96, 98}, {"2", "H265", "hevc", 97, 99}};
// The encoder's register of the payload type it sends.
inline constexpr uint32_t kVcuTxPayloadType = 0x91634;

// The IPv4 address as a number, most significant byte first; 0 for a text that is none.
inline uint32_t AddressWord(const std::string& text)
{
    in_addr address{};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1 ? ntohl(address.s_addr) : 0;
}

// The servers and the boards' devices are other processes: this asks again until the condition
// holds or about 30 s passed.
inline bool Eventually(const std::function<bool()>& holds)
{
    for (int attempt = 0; attempt < 1500; ++attempt)
    {
        if (holds())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// One unit: its board root, the board's devices and the server, all started inside its namespace.
class CLinkedUnit
{
public:
    CLinkedUnit(std::filesystem::path root, std::string mode, std::string nameSpace)
        : m_Root(std::move(root)), m_Mode(std::move(mode)), m_NameSpace(std::move(nameSpace))
    {
    }

    // "" once the server is ready, else what failed.
    std::string Start(const std::string& sim, const std::string& server, const std::string& schema)
    {
        const CommandResult made =
            RunCommand({sim, "init", "--mode", m_Mode, m_Root.string()}, m_Root.parent_path());
        if (made.status != 0)
            return "korvalen-sim init: " + made.out + made.err;
        m_Devices = std::make_unique<SimDevicesProcess>(sim);
        m_Server = std::make_unique<ServerProcess>(server);
        const CNetNamespaces::CEntry inside(m_NameSpace);
        if (!inside.IsEntered())
            return "cannot enter " + m_NameSpace;
        if (!m_Devices->Start(m_Root))
            return "the board's devices did not start: " + m_Devices->ReadyLine();
        if (!m_Server->Start(m_Root, m_Port, {"--schema", schema}) || !m_Server->WaitReady())
            return "the " + m_Mode + "'s server did not start: " + m_Server->Console();
        return "";
    }

    const std::filesystem::path& Root() const { return m_Root; }
    const std::string& NameSpace() const { return m_NameSpace; }
    pid_t ServerPid() const { return m_Server->Pid(); }
    std::string Log() const { return m_Server->Log(); }
    SimDevicesProcess& Devices() { return *m_Devices; }

    // korvalen-ctl on this unit's root, run inside its namespace (where its API listens).
    CommandResult Ctl(const std::string& ctl, const std::vector<std::string>& args) const
    {
        std::vector<std::string> argv = {ctl, "--root", m_Root.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        const CNetNamespaces::CEntry inside(m_NameSpace);
        return RunCommand(argv, m_Root.parent_path());
    }

    // A word of the board's FPGA window, as `korvalen-sim reg` reads it (0xdeadbeef when it cannot).
    uint32_t Register(const std::string& sim, uint32_t offset) const
    {
        const CommandResult read =
            RunCommand({sim, "reg", m_Root.string(), std::to_string(offset)}, m_Root.parent_path());
        return read.status == 0 ? uint32_t(std::stoul(read.out, nullptr, 16)) : 0xdeadbeef;
    }

    // A file of the server's view of its namespace's network (/proc/PID/net/NAME).
    std::string NetFile(const std::string& name) const
    {
        return ReadWhole("/proc/" + std::to_string(m_Server->Pid()) + "/net/" + name);
    }

private:
    std::filesystem::path m_Root;
    std::string m_Mode;
    std::string m_NameSpace;
    uint16_t m_Port = ServerProcess::FreePort();
    std::unique_ptr<SimDevicesProcess> m_Devices;
    std::unique_ptr<ServerProcess> m_Server;
};

class CVideoLink
{
public:
    struct Programs_t
    {
        std::string sim, server, ctl, schema;
    };
#if defined(KORVALEN_BINARY_DIR) && defined(KORVALEN_SOURCE_DIR)
    // The programs of this build and the checkout's schema.
    static Programs_t ThisBuild()
    {
        return {std::string(KORVALEN_BINARY_DIR) + "/sim/korvalen-sim",
                std::string(KORVALEN_BINARY_DIR) + "/server/korvalen-server",
                std::string(KORVALEN_BINARY_DIR) + "/tools/korvalen-ctl/korvalen-ctl",
                std::string(KORVALEN_SOURCE_DIR) + "/schema"};
    }
#endif

    // The namespaces' names end in tag (the process id of a test, say).
    CVideoLink(const std::filesystem::path& base, Programs_t programs, const std::string& tag)
        : m_Programs(std::move(programs)),
          m_Namespaces(
              {"kvz-vidtx-" + tag, "eth0", "02:4b:56:00:01:00", std::string(kEncoderAddress) + "/24"},
              {"kvz-vidrx-" + tag, "eth0", "02:4b:56:00:02:00", std::string(kDecoderAddress) + "/24"}),
          m_Encoder(base / "encoder", "encoder", m_Namespaces.UnitPath()),
          m_Decoder(base / "decoder", "decoder", m_Namespaces.PeerPath())
    {
    }

    // "" once both namespaces are wired as on a board (loopback up, multicast out of eth0);
    // otherwise why not (no root, no `ip netns`), for the caller to skip.
    std::string MakeNamespaces()
    {
        std::string why = m_Namespaces.Make();
        if (why.empty())
            why = m_Namespaces.Wire();
        const std::vector<std::vector<std::string>> steps = {{"link", "set", "lo", "up"},
                                                             {"route", "add", "224.0.0.0/4", "dev", "eth0"}};
        for (const std::vector<std::string>& step : steps)
        {
            if (why.empty() && !(m_Namespaces.RunInUnit(step) && m_Namespaces.RunInPeer(step)))
                why = "could not set up the namespaces (" + step[0] + ")";
        }
        return why;
    }

    // Both units up: "" or what failed.
    std::string Start()
    {
        std::string why = m_Encoder.Start(m_Programs.sim, m_Programs.server, m_Programs.schema);
        return why.empty() ? m_Decoder.Start(m_Programs.sim, m_Programs.server, m_Programs.schema) : why;
    }

    // One value set with korvalen-ctl: "" or korvalen-ctl's complaint.
    std::string Set(const CLinkedUnit& unit, const std::string& label, const std::string& inst,
                    const std::string& value) const
    {
        const CommandResult set = unit.Ctl(m_Programs.ctl, {"set", label, inst, value});
        return set.status == 0 ? "" : label + " " + inst + " = " + value + ": " + set.err;
    }
    // The value of label at inst, without its line end.
    std::string Get(const CLinkedUnit& unit, const std::string& label,
                    const std::string& inst = kVideoRow) const
    {
        std::string value = unit.Ctl(m_Programs.ctl, {"get", label, inst}).out;
        if (!value.empty() && value.back() == '\n')
            value.pop_back();
        return value;
    }

    // The decoder takes kLinkGroup:kLinkPort from the encoder's address only and shows what its
    // H.264/HEVC input receives (its primary input is IP, of IP group 2); the encoder is then pointed at what
    // the decoder reports it takes.
    // "" or the first step that failed.
    std::string Connect() const
    {
        // The encoder codes what its input has once the receiver bridge reports the board's HDMI
        // source, 1920x1080p60 (format 42).
        if (!Eventually([&] { return Get(m_Encoder, "videoencodeInputFormat", ".2") == "42"; }))
            return "the encoder's input is format " + Get(m_Encoder, "videoencodeInputFormat", ".2");
        // The decoder's IP inputs take the unit's output state from the first change of
        // outputState: its value is read at their start, before the output's group that holds it
        // exists, so a fresh decoder receives nothing until its output is switched off and on.
        const std::vector<std::pair<std::string, std::pair<std::string, std::string>>> decoder = {
            {"inputselectionPrimary", {".0", "3"}},
            {"inputselectionIpGroup", {".0", "2"}},
            {"outputState", {".0", "2"}},
            {"outputState", {".0", "1"}},
            {"ipmxinputIgmpSourceFilterMode", {kVideoRow, "1"}},
            {"ipmxinputSourceIpAddress", {kVideoRow, kEncoderAddress}},
            {"ipmxinputIpAddress", {kVideoRow, kLinkGroup}},
            {"ipmxinputPort", {kVideoRow, std::to_string(kLinkPort)}},
        };
        for (const auto& [label, at] : decoder)
        {
            if (std::string why = Set(m_Decoder, label, at.first, at.second); !why.empty())
                return why;
        }
        const std::string group = Get(m_Decoder, "ipmxinputIpAddress");
        const std::string port = Get(m_Decoder, "ipmxinputPort");
        if (group != kLinkGroup || port != std::to_string(kLinkPort))
            return "the decoder takes " + group + ":" + port;
        for (const auto& [label, value] :
             std::vector<std::pair<std::string, std::string>>{{"ipmxoutputDestinationIpAddressMode", "2"},
                                                              {"ipmxoutputDestinationIpAddress", group},
                                                              {"ipmxoutputDestinationPort", port}})
        {
            if (std::string why = Set(m_Encoder, label, kVideoRow, value); !why.empty())
                return why;
        }
        return "";
    }

    // The payload type the encoder sends the codec with, in the encoding mode it is set to.
    uint32_t PayloadType(const LinkCodec_t& codec) const
    {
        return Get(m_Encoder, "vcuencodeEncodeMode", ".1") == "1" ? codec.modeOnePayloadType
                                                                  : codec.payloadType;
    }

    // The decoder display's count of pictures shown, -1 before the first.
    long FramesShown() const
    {
        const std::string text = ReadWhole(m_Decoder.Root() / "var/lib/korvalen-sim/display/frames-shown");
        return text.empty() ? -1 : std::stol(text);
    }
    // Waits for the count's next change: when it came, with the new count (-1 when it did not
    // within about 30 s).
    std::pair<std::chrono::steady_clock::time_point, long> NextCount() const
    {
        const long before = FramesShown();
        long now = before;
        Eventually([&] { return (now = FramesShown()) != before; });
        return {std::chrono::steady_clock::now(), now != before ? now : -1};
    }

    // Sets the encoder's codec and waits until it sends it: "" or what did not come.
    std::string SendWith(const LinkCodec_t& codec) const
    {
        const uint32_t payloadType = PayloadType(codec);
        if (std::string why = Set(m_Encoder, "videoencodeCodec", ".2", codec.value); !why.empty())
            return why;
        if (!Eventually([&] { return m_Encoder.Register(m_Programs.sim, kVcuTxPayloadType) == payloadType; }))
            return "the encoder does not send payload type " + std::to_string(payloadType);
        return "";
    }
    // The same, and waits until the decoder's display shows pictures again.
    std::string SwitchTo(const LinkCodec_t& codec) const
    {
        if (std::string why = SendWith(codec); !why.empty())
            return why;
        // The decoder takes the new stream from its next key picture on.
        if (NextCount().second < 0 || NextCount().second < 0)
            return "the decoder's display shows nothing";
        return "";
    }

    CLinkedUnit& Encoder()
    {
        return m_Encoder;
    }
    CLinkedUnit& Decoder()
    {
        return m_Decoder;
    }
    const Programs_t& Programs() const
    {
        return m_Programs;
    }

private:
    Programs_t m_Programs;
    CNetNamespaces m_Namespaces;
    CLinkedUnit m_Encoder;
    CLinkedUnit m_Decoder;
};
}  // namespace TestSupport
