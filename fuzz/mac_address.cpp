// QW::CMacAddress from text: the port addresses of the board description and the MACs clients and
// peers name.

#include "CMacAddress.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = FuzzSupport::Text(data, size);
    QW::CMacAddress mac(0x0a0b0c0d0e0full);
    const bool parsed = mac.Set(text);
    FUZZ_CHECK(QW::CMacAddress(text) == (parsed ? mac : QW::CMacAddress()));
    if (!parsed)
    {
        FUZZ_CHECK(mac.GetValue() == 0x0a0b0c0d0e0full);  // unchanged
        return 0;
    }
    FUZZ_CHECK(mac.GetValue() <= 0xFFFFFFFFFFFFull);
    // Both written forms read back as the same address.
    for (const bool sdpForm : {false, true})
    {
        const std::string written = mac.ToString(sdpForm);
        FUZZ_CHECK(written.size() == 17);
        QW::CMacAddress again(1);
        FUZZ_CHECK(again.Set(written) && again == mac);
    }
    uint64_t value = 0;
    for (unsigned i = 0; i < 6; ++i)
    {
        value = value << 8 | mac[i];
    }
    FUZZ_CHECK(value == mac.GetValue() && mac[6] == 0);
    return 0;
}
