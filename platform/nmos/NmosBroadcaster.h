#pragma once

#include <string>
#include <vector>

#include "CDelegate.h"
#include "NmosTypes.h"

namespace Nmos
{
// The node's reports to its owner, one delegate per kind of report. A report reaches the functors
// subscribed for its kind, oldest subscription first, on the thread that delivers it (the node's
// own threads).
class NmosBroadcaster
{
public:
    // An IS-05 activation of one of the node's senders or receivers: the resource and its SDP.
    struct InfoStatus_t
    {
        std::string id;
        std::string sdp;
    };
    // The peer NMOS devices the node has discovered, with their tags and their senders' tags.
    struct PeerStream_t
    {
        std::string id;
        Tags_t tags;
    };
    struct PeerDevice_t
    {
        std::string id;
        Tags_t tags;
        std::vector<PeerStream_t> streams;
    };
    struct P2pInfoStatus_t
    {
        std::vector<PeerDevice_t> devices;
    };
    // A private-control request of a peer unit: its message text.
    struct PrivateCtlStatus_t
    {
        std::string message;
    };
    // An IS-11 controller's new constraints: the EDID file to apply, as the controller named it.
    struct Is11ConstraintsStatus_t
    {
        std::string edidFile;
    };

    QW::CDelegate<void(const InfoStatus_t&)> m_Info;
    QW::CDelegate<void(const P2pInfoStatus_t&)> m_P2pInfo;
    QW::CDelegate<void(const PrivateCtlStatus_t&)> m_PrivateCtl;
    QW::CDelegate<void(const Is11ConstraintsStatus_t&)> m_Is11Constraints;
};
}  // namespace Nmos
