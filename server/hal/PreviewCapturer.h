#pragma once

#include "FpgaMemAdapter.h"

#include "CFile.h"
#include "CMappedMem.h"
#include "Picture.h"
#include "PictureInfo_t.h"

#include <log4cpp/Category.hh>

#include <cstdint>
#include <memory>

// Captures one picture of the FPGA's thumbnail path into the preview area of physical memory and
// hands it on as a Vzm::Picture: as the FPGA wrote it (format 14), or split into planes (formats 3
// and 6). The FPGA writes two bytes a pixel, a luma byte and then a chroma byte, the chroma of
// even pixels being Cb and of odd ones Cr.
class PreviewCapturer
{
public:
    static constexpr const char* MEM_DEV = "/dev/mem";
    static constexpr uint64_t PREVIEW_PICTURE_DDR_BASE = 0x87E000000ULL;
    static constexpr uint32_t PREVIEW_PICTURE_DDR_SIZE = 0x2000000;
    static constexpr uint32_t PPC_MODE = 4;        // pixels per FPGA clock
    static constexpr uint32_t PPC_MODE_BYTES = 8;  // bytes per clock
    static constexpr uint32_t DATA_WIDTH_ALIGN_BYTES = 16;

    static constexpr uint32_t REG_AREA_ADDRESS_LOW = 0x9A120;
    static constexpr uint32_t REG_AREA_ADDRESS_HIGH = 0x9A124;
    static constexpr uint32_t REG_LAYOUT = 0x9A128;  // stride 15:0, lines 27:16, mode 29:28
    static constexpr uint32_t REG_TRIGGER = 0x9A12C;
    static constexpr uint32_t REG_STATE = 0x9A130;  // bits 2:0 all 0 once the picture is in memory
    static constexpr uint32_t LAYOUT_MODE_FULL = 1;
    static constexpr uint32_t LAYOUT_MODE_HALVED = 2;
    static constexpr uint32_t MAX_STRIDE = 0xFFFF;
    static constexpr uint32_t MAX_LINES = 0xFFF;
    static constexpr uint32_t READY_POLLS = 199;
    static constexpr uint32_t READY_POLL_MS = 10;

    PreviewCapturer();
    ~PreviewCapturer();
    PreviewCapturer(const PreviewCapturer&) = delete;
    PreviewCapturer& operator=(const PreviewCapturer&) = delete;

    // Bytes per captured line: whole FPGA clocks of 4 pixels, 8 bytes each, aligned to 16.
    static unsigned GetStride(unsigned width);
    // Tells the FPGA the layout of the next captures and prepares the picture over the area. A
    // layout that does not fit the area or its register fields is refused (false): nothing is
    // programmed and the prepared picture is emptied, so captures fail until a good one comes.
    bool PreparePicture(const Vzm::PictureInfo_t& info, bool halved);
    // Captures one picture into `out`. False when the area is not mapped, nothing is prepared,
    // the capture does not complete or the picture cannot be translated.
    bool RequestPicture(Vzm::Picture& out);
    // Polls the capture state, 199 times 10 ms at most.
    bool WaitDataReady();
    // `in` as `out` wants it by `in`'s pixel format: 14 shared as it is, 3 and 6 split into
    // planes; any other format is refused.
    static bool GetTranslatePicture(const Vzm::Picture& in, Vzm::Picture& out);

private:
    QW::CFile m_MemDev;
    // Shared with the planes of the pictures handed out, so the area stays mapped while any of
    // them lives.
    std::shared_ptr<QW::CMappedMem> m_Mapping;
    uint8_t* m_Address = nullptr;
    Vzm::Picture m_Picture;
    FpgaMemAdapter* m_Fpga;
    log4cpp::Category& m_Log;
};
