// ZEL::COid from text: the instances of client reads, transactions and row requests, of saved
// values and of stored texts.

#include "COid.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parts = FuzzSupport::Parts(data, size, 2);
    const std::string& text = parts[0];
    ZEL::COid oid(".7.7");
    const bool parsed = ZEL::COid::Parse(text, oid);
    FUZZ_CHECK(ZEL::COid(text) == (parsed ? oid : ZEL::COid()));
    if (parsed)
    {
        // The written form reads back as the same instance, and its parts agree with it.
        ZEL::COid again;
        FUZZ_CHECK(ZEL::COid::Parse(oid.OidStr(), again) && again == oid);
        const unsigned size = static_cast<unsigned>(oid.Size());
        for (const unsigned n : {0u, 1u, 2u, size / 2, size, size + 1})
        {
            const std::string right = oid.OidSubStrR(n);
            FUZZ_CHECK(n <= oid.Size() || right == oid.OidStr());
            FUZZ_CHECK(oid.GetDigitL(n) == (n < oid.Size() ? oid.Components()[n] : 0));
        }
        FUZZ_CHECK(oid.StartsWith(ZEL::COid()) && oid.StartsWith(oid));
    }
    else
    {
        FUZZ_CHECK(oid == ZEL::COid(".7.7"));  // unchanged
    }

    // Any text, not only dotted decimal, becomes an instance of one component per byte.
    const ZEL::COid plain = ZEL::COid::Str2Oid(text);
    const ZEL::COid counted = ZEL::COid::Str2Oid(text, true);
    FUZZ_CHECK(plain.Size() == text.size() && counted.Size() == text.size() + 1);
    FUZZ_CHECK(counted.GetDigitL(0) == text.size());
    FUZZ_CHECK(ZEL::COid::Format("vs", text, text) == counted + plain);

    if (parts.size() > 1)
    {
        ZEL::COid other;
        if (ZEL::COid::Parse(parts[1], other))
        {
            const ZEL::COid joined = oid + other;
            FUZZ_CHECK(joined.Size() == oid.Size() + other.Size() && joined.StartsWith(oid));
            FUZZ_CHECK((oid < other) != (other < oid) || oid == other);
        }
        // A format from outside: unknown characters and wrong counts give the empty instance.
        ZEL::COid::Format(parts[1].c_str(), text, uint64_t{7});
    }
    return 0;
}
