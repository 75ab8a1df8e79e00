// The 802.1X component's readers of uploaded files: the PEM certificate check and the reading of
// its details (issuer, subject, validity, serial number, key and signature names), and the private
// key check, all through OpenSSL.
//
// Input: the uploaded file's bytes.

#include "Dot1xSupplicant.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (FuzzSupport::QuietLogs(), true);
    (void)quiet;
    const char* const path = "/mnt/upload/fuzz";
    FuzzSupport::Put(path, FuzzSupport::Text(data, size));

    const bool valid = Dot1xSupplicant::ValidateCertFile(path);
    Dot1xSupplicant::CertificateInfo_t info;
    const bool parsed = Dot1xSupplicant::ParseCertificateInfo(path, info);
    // Both read the same first certificate.
    FUZZ_CHECK(valid == parsed);
    if (parsed)
    {
        for (const std::string* text : {&info.issuer, &info.subject, &info.notBefore, &info.notAfter})
            FUZZ_CHECK(text->size() <= 256);
    }
    else
    {
        FUZZ_CHECK(info.issuer.empty() && info.serialNumber.empty());
    }
    Dot1xSupplicant::ValidatePrivateKeyFile(path);
    return 0;
}
