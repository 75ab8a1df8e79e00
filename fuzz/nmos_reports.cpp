// What the NMOS node hands its owner from peers on the network: IS-05 activations (resource ids and
// SDP texts), discovered peer devices with their tags, private-control messages and IS-11
// constraint updates naming an EDID file. Each goes through the library's Deliver* calls (its log
// and journal) to the NMOS controller's handlers, as on the unit; the peers reach the rows of
// NmosDevice and NmosDeviceStream through the node's event thread.

#include "CSchedule.h"
#include "FuzzServer.h"
#include "IpFpgaHal.h"
#include "NmosConfigurator.h"
#include "NmosSubsystemController.h"
#include "RecordingMemAdapter.h"

#include <algorithm>
#include <memory>

namespace
{
class CController : public NmosSubsystemController
{
public:
    using NmosSubsystemController::m_NmosConfigurator;
    using NmosSubsystemController::NmosSubsystemController;
};

struct CUnit
{
    CUnit()
    {
        FuzzSupport::Put("/var/log/server/.keep", "");  // the folder of the library's log
        FuzzSupport::Put("/sys/class/net/eth0/carrier", "1\n");
        server.Get().GetDataEngine().Start();
        controller = std::make_unique<CController>(server.Get(), schedule, hal);
        controller->SubscribeApplyEdid(QW::MakeFunctor(this, &CUnit::ApplyEdid));
        controller->Start();
    }

    size_t Rows(const char* list)
    {
        return server.Get().GetDataEngine().ReadTables("fuzz", ZEL::CParam(list), ZEL::COid(".0")).Val()[list].Length();
    }

    // The controller passes on only a bare file name.
    void ApplyEdid(const std::string& name)
    {
        FUZZ_CHECK(!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..");
    }

    FuzzSupport::CServer server{"nmos_reports"};
    RecordingMemAdapter store;
    IpFpgaHal hal{store};
    QW::CSchedule schedule;
    std::unique_ptr<CController> controller;
};

// Tags as a peer sends them: "key=value" lines, a key repeated adding to its values.
Nmos::Tags_t Tags(const std::string& text)
{
    Nmos::Tags_t tags;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        const size_t equals = line.find('=');
        tags[line.substr(0, equals)].push_back(equals == std::string::npos ? "" : line.substr(equals + 1));
        start = end + 1;
    }
    return tags;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CUnit& unit = *new CUnit;  // never destroyed, as in api_session
    Nmos::NmosConfigurator& node = unit.controller->m_NmosConfigurator;
    // id, sdp, private-control message, EDID name, then devices: id, tags, stream id, stream tags...
    const auto parts = FuzzSupport::Parts(data, size, 16);
    auto part = [&parts](size_t i) { return i < parts.size() ? parts[i] : std::string(); };

    node.DeliverInfo({part(0), part(1)});
    node.DeliverPrivateCtl({part(2)});
    node.DeliverIs11Constraints({part(3)});
    Nmos::NmosBroadcaster::P2pInfoStatus_t peers;
    for (size_t i = 4; i < parts.size(); i += 4)
    {
        Nmos::NmosBroadcaster::PeerDevice_t device{part(i), Tags(part(i + 1)), {}};
        if (i + 2 < parts.size())
        {
            device.streams.push_back({part(i + 2), Tags(part(i + 3))});
        }
        peers.devices.push_back(std::move(device));
    }
    node.DeliverP2pInfo(peers);
    unit.controller->WaitForEvents();
    // Each report replaces the rows, within the bounds the node keeps.
    FUZZ_CHECK(unit.Rows(NmosSubsystemController::PEER_DEVICE_LIST) ==
               std::min(peers.devices.size(), NmosSubsystemController::MAX_PEER_DEVICES));
    FUZZ_CHECK(unit.Rows(NmosSubsystemController::PEER_STREAM_LIST) <=
               NmosSubsystemController::MAX_PEER_DEVICES * NmosSubsystemController::MAX_PEER_STREAMS);
    // The rows go within the run that made them, so the leak check finds nothing to scan for.
    node.DeliverP2pInfo({});
    unit.controller->WaitForEvents();
    unit.server.Get().GetDataEngine().WaitForEvents();
    return 0;
}
