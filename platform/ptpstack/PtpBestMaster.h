#pragma once

#include "PtpMessage.h"

namespace PtpStack
{
// What the best-master comparison of IEEE 1588-2008 (9.3.4) looks at in one foreign master's
// Announce: the grandmaster it offers and where the message came from.
struct MasterDataset_t
{
    uint8_t priority1 = 0;
    ClockQuality_t quality;
    uint8_t priority2 = 0;
    ClockIdentity_t grandmaster{};
    uint16_t stepsRemoved = 0;
    PortIdentity_t sender;    // the Announce's sourcePortIdentity
    PortIdentity_t receiver;  // the port that received it
};

// Below 0 when a is the better master (by quality or by topology), above 0 when b is, 0 when
// the comparison finds no order (the same message, or one a port received from itself).
int CompareDatasets(const MasterDataset_t& a, const MasterDataset_t& b);
}  // namespace PtpStack
