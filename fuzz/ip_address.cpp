// QW::CIpAddress from text: addresses, masks and gateways that clients, peers' SDP files and board
// files give as dotted quads.

#include "CIpAddress.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parts = FuzzSupport::Parts(data, size, 2);
    QW::CIpAddress address(0x01020304u);
    const bool parsed = QW::CIpAddress::Parse(parts[0], address);
    FUZZ_CHECK(QW::CIpAddress(parts[0]) == (parsed ? address : QW::CIpAddress()));
    if (!parsed)
    {
        FUZZ_CHECK(address.GetValue() == 0x01020304u);  // untouched
        return 0;
    }
    // Both written forms read back as the same address.
    for (const bool pad : {false, true})
    {
        QW::CIpAddress again;
        FUZZ_CHECK(QW::CIpAddress::Parse(address.GetIp(pad), again) && again == address);
    }
    FUZZ_CHECK(!(address.IsUnicast() && address.IsMulticast()));
    uint32_t value = 0;
    for (unsigned i = 0; i < 4; ++i)
    {
        value = value << 8 | address[i];
    }
    FUZZ_CHECK(value == address.GetValue() && address[4] == 0);
    QW::CIpAddress mask;
    if (parts.size() > 1 && QW::CIpAddress::Parse(parts[1], mask))
    {
        const std::string network = address.GetNetworkText(mask);
        const size_t slash = network.find('/');
        QW::CIpAddress base;
        FUZZ_CHECK(slash != std::string::npos && QW::CIpAddress::Parse(network.substr(0, slash), base));
        FUZZ_CHECK((base.GetValue() & ~mask.GetValue()) == 0);
    }
    return 0;
}
