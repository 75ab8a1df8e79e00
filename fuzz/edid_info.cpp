// Reading the identification of a stored EDID and checking an uploaded one: the input is the
// file's bytes, of any size.

#include <vector>

#include "EdidController.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        log4cpp::Category::getInstance("kvz.edidController").setPriority(log4cpp::Priority::FATAL);
        return true;
    }();
    (void)quiet;
    // A copy of exactly the input, so that a read past its end is a finding.
    std::vector<uint8_t> bytes(data, data + size);
    const EdidController::Bytes_t edid(bytes.data(), bytes.size());

    const EdidController::EdidInfo_t info = EdidController::GetInfoFromEdid(edid);
    const bool parsed = size == 128 || size == 256;
    if (parsed)
    {
        FUZZ_CHECK(info.manufacturerName == EdidController::GetManufacturerName(edid));
        FUZZ_CHECK(info.manufacturerName.size() == 3);
        FUZZ_CHECK(info.productCode.size() == 4);
        FUZZ_CHECK(info.videoFormat == EdidController::GetNativeFormat(edid));
        FUZZ_CHECK(info.productName == EdidController::GetProductName(edid));
        FUZZ_CHECK(info.productName.size() <= 13);
        FUZZ_CHECK(info.hdrSupport == "HDR" || info.hdrSupport == "Non-HDR");
        FUZZ_CHECK(info.videoFormat == "--" || info.videoFormat.find("Hz") == info.videoFormat.size() - 2);
        FUZZ_CHECK(info.audioInfo == EdidController::GetAudioInfo(edid) || info.audioInfo == "--");
    }
    else
    {
        FUZZ_CHECK(info.manufacturerName == "--" && info.productCode == "--" && info.videoFormat == "--" &&
                   info.audioInfo == "--" && info.productName == "--" && info.hdrSupport == "--");
    }
    // Each reader on its own takes data of any size.
    EdidController::GetManufacturerName(edid);
    EdidController::GetProductCode(edid);
    EdidController::GetNativeFormat(edid);
    EdidController::GetProductName(edid);
    const std::string audio = EdidController::GetAudioInfo(edid);
    FUZZ_CHECK(audio == "--" || audio.size() >= 5);
    const std::string hdr = EdidController::GetHdrSupport(edid);
    FUZZ_CHECK(hdr == "HDR" || hdr == "Non-HDR");
    EdidController::IsFileExtensionBin(std::string(reinterpret_cast<const char*>(data), size));

    // What the upload check takes is one or two blocks, each summing to 0 modulo 256.
    const bool valid = EdidController::IsEdidValid(edid);
    FUZZ_CHECK(valid == (EdidController::IsHeaderValid(edid) && EdidController::IsExtenstionFlagValid(edid) &&
                         EdidController::IsCheckSumValid(edid)));
    if (EdidController::IsCheckSumValid(edid))
    {
        FUZZ_CHECK(parsed);
        for (size_t block = 0; block < size; block += 128)
        {
            unsigned sum = 0;
            for (size_t i = block; i < block + 128; ++i)
                sum += bytes[i];
            FUZZ_CHECK(sum % 256 == 0);
        }
    }
    if (valid)
        FUZZ_CHECK(bytes[126] == (size == 256 ? 1 : 0));
    if (size >= 2)
        EdidController::CalculateCheckSum(edid, data[0] % (size + 1), data[1] % (size + 1));
    return 0;
}
