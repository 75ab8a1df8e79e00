// The decoder's reading of the HDR packet that the FPGA received with the IP video and hands over
// word by word, and the conversions of the InfoFrame it gives into the coded stream's record and
// back.
//
// Input: up to nine words, each four octets most significant first (missing words read 0).

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "HdrController.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HdrController::Packet_t packet{};
    for (size_t i = 0; i < size && i < 4 * HdrController::PACKET_WORDS; ++i)
        packet[i / 4] |= uint32_t(data[i]) << (24 - 8 * (i % 4));

    const LtCommon::HdrMetaData_t frame = HdrController::ParsePacket(packet);
    // A packet that is read is written back as the same packet, but for the bits it does not carry.
    if ((packet[0] & 0x1FF) == 8)
    {
        const HdrController::Packet_t again = HdrController::BuildPacket(frame);
        const HdrController::Packet_t carried = {8,
                                                 packet[1] & 0xFFFFFF07u,
                                                 packet[2] & 0x07FFFFFFu,
                                                 packet[3],
                                                 packet[4],
                                                 packet[5],
                                                 packet[6],
                                                 packet[7],
                                                 packet[8] & 0xFF000000u};
        if (again != carried)
            std::abort();
        if (LtCommon::CalculateHdrDataCheckSum(frame) != frame.bytes[LtCommon::INFOFRAME_CHECKSUM_BYTE])
            std::abort();
    }
    const bool hdr = HdrController::IsHdrInputSource(frame);
    const Hdr10Meta_t meta = HdrController::ConvertLtHdrToHdrMeta(frame, hdr);
    const LtCommon::HdrMetaData_t back = HdrController::ConvertHdrMetaToLtHdr(meta);
    if (HdrController::IsHdrInputSource(back) != hdr)
        std::abort();
    return 0;
}
