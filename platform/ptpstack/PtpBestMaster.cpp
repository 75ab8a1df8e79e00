#include "PtpBestMaster.h"

#include <tuple>

namespace PtpStack
{
namespace
{
constexpr int A_BETTER = -1;
constexpr int B_BETTER = 1;

int Order(const auto& a, const auto& b) { return a < b ? A_BETTER : (b < a ? B_BETTER : 0); }

// Two Announces of one grandmaster: the shorter path wins; paths of about the same length are
// ordered by the identities of the ports along them (figure 28).
int CompareTopology(const MasterDataset_t& a, const MasterDataset_t& b)
{
    if (a.stepsRemoved > b.stepsRemoved + 1)
    {
        return B_BETTER;
    }
    if (a.stepsRemoved + 1 < b.stepsRemoved)
    {
        return A_BETTER;
    }
    if (a.stepsRemoved > b.stepsRemoved)
    {
        // a's message went through the receiving clock (or came from it) when the receiver's
        // identity is the smaller: either way b is better.
        return a.receiver == a.sender ? 0 : B_BETTER;
    }
    if (a.stepsRemoved < b.stepsRemoved)
    {
        return b.receiver == b.sender ? 0 : A_BETTER;
    }
    const int bySender = Order(a.sender, b.sender);
    if (bySender != 0)
    {
        return bySender;
    }
    return Order(a.receiver.portNumber, b.receiver.portNumber);
}
}  // namespace

int CompareDatasets(const MasterDataset_t& a, const MasterDataset_t& b)
{
    if (a.grandmaster == b.grandmaster)
    {
        return CompareTopology(a, b);
    }
    // Figure 27: lower values are better, field by field, the identity breaking the last tie.
    const auto key = [](const MasterDataset_t& d)
    {
        return std::make_tuple(d.priority1, d.quality.clockClass, d.quality.clockAccuracy,
                               d.quality.offsetScaledLogVariance, d.priority2, d.grandmaster);
    };
    return Order(key(a), key(b));
}
}  // namespace PtpStack
