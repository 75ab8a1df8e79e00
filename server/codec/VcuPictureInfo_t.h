#pragma once

#include "AlCommon.h"
#include "PictureInfo_t.h"

#include <cstdint>
#include <memory>

// The description of a picture held in VCU memory: a picture whose pixel format carries the
// hardware-frame flag has this record as its information. The last holder of vcuBuffer gives the
// frame back to the library.
struct VcuPictureInfo_t : Vzm::PictureInfo_t
{
    std::shared_ptr<AL_TBuffer> vcuBuffer;
    uint32_t lumaPhysAddr = 0;
    uint32_t chromaPhysAddr = 0;
    uint32_t reserved0 = 0;
    uint32_t lumaPitch = 0;  // bytes per line
    uint32_t chromaPitch = 0;
    uint32_t reserved1 = 0;
    // Capture time stamp of the frame-buffer writer.
    uint32_t frameTsSec = 0;
    uint32_t frameTsNsec = 0;
    uint32_t frameTs90k = 0;
    uint64_t pts27M = 0;
    // Encoder side: the buffer's pixel layout and its DMA-buffer descriptor.
    uint32_t fourCC = 0;
    int32_t dmaBufFd = -1;
};
