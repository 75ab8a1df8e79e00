#include "AlBuffer.h"

#include "Path.h"
#include "VcuLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// Physical addresses of DMA memory come from a 2 GiB window of the 32-bit space, page aligned,
// handed out in turn; a development machine has no real ones.
constexpr uint32_t FAKE_PHYS_BASE = 0x40000000;
constexpr uint32_t FAKE_PHYS_SPAN = 0x80000000;
constexpr size_t PAGE = 4096;
std::atomic<uint32_t> nextPhysOffset{0};

uint32_t TakePhysAddr(size_t size)
{
    const uint32_t pages = uint32_t((size + PAGE - 1) / PAGE);
    const uint32_t offset = nextPhysOffset.fetch_add(pages * uint32_t(PAGE)) % FAKE_PHYS_SPAN;
    return FAKE_PHYS_BASE + offset;
}
}  // namespace

int VcuOpenDevice(const char* device)
{
    if (!device)
        return -1;
    const std::string path = QW::Path::Resolve(device);
    const int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        VcuLog().error("Cannot open the codec device %s: %s", device, std::strerror(errno));
    return fd;
}

AL_TAllocator* AL_DmaAlloc_Create(const char* device)
{
    const int fd = VcuOpenDevice(device);
    if (fd < 0)
        return nullptr;
    auto* allocator = new AL_TAllocator;
    allocator->dma = true;
    allocator->deviceFd = fd;
    allocator->device = device;
    return allocator;
}

AL_TAllocator* AL_GetDefaultAllocator()
{
    static AL_TAllocator plain;
    return &plain;
}

void AL_Allocator_Destroy(AL_TAllocator* allocator)
{
    if (!allocator || allocator == AL_GetDefaultAllocator())
        return;
    if (allocator->deviceFd >= 0)
        close(allocator->deviceFd);
    delete allocator;
}

AL_TStreamMetaData* AL_StreamMetaData_Create(uint16_t maxSections)
{
    return new AL_TStreamMetaData(maxSections);
}

int AL_StreamMetaData_AddSection(AL_TStreamMetaData* meta, uint32_t offset, uint32_t length, uint32_t flags)
{
    if (!meta || meta->pSections.size() >= meta->uMaxSection)
        return -1;
    meta->pSections.push_back({offset, length, flags});
    return int(meta->pSections.size() - 1);
}

AL_THDRMetaData* AL_HDRMetaData_Create()
{
    return new AL_THDRMetaData;
}

AL_TPtsMetaData* AL_PtsMetaData_Create()
{
    return new AL_TPtsMetaData;
}

AL_TPtsMetaData* AL_PtsMetaData_Clone(const AL_TPtsMetaData* meta)
{
    return meta ? new AL_TPtsMetaData(*meta) : nullptr;
}

void AL_MetaData_Destroy(AL_TMetaData* meta)
{
    delete meta;
}

AL_TBuffer* AL_Buffer_Create_And_Allocate(AL_TAllocator* allocator, size_t size, AL_TBuffer::Release_t release)
{
    if (!allocator || size == 0)
        return nullptr;
    auto* buffer = new AL_TBuffer;
    buffer->allocator = allocator;
    buffer->size = size;
    buffer->release = release;
    if (allocator->dma)
    {
        // Device memory is shareable: a memfd stands for its dma-buf.
        const int fd = memfd_create("vcu-dma", MFD_CLOEXEC);
        void* memory = MAP_FAILED;
        if (fd >= 0 && ftruncate(fd, off_t(size)) == 0)
            memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED)
        {
            VcuLog().error("Cannot allocate %zu bytes of %s memory", size, allocator->device.c_str());
            if (fd >= 0)
                close(fd);
            delete buffer;
            return nullptr;
        }
        buffer->data = static_cast<uint8_t*>(memory);
        buffer->dmaFd = fd;
        buffer->physAddr = TakePhysAddr(size);
    }
    else
    {
        buffer->data = static_cast<uint8_t*>(std::calloc(1, size));
        if (!buffer->data)
        {
            delete buffer;
            return nullptr;
        }
    }
    return buffer;
}

void AL_Buffer_Destroy(AL_TBuffer* buffer)
{
    if (!buffer)
        return;
    for (AL_TMetaData* meta : buffer->metaData)
        delete meta;
    if (buffer->dmaFd >= 0)
    {
        munmap(buffer->data, buffer->size);
        close(buffer->dmaFd);
    }
    else
        std::free(buffer->data);
    delete buffer;
}

void AL_Buffer_Ref(AL_TBuffer* buffer)
{
    if (buffer)
        buffer->refCount.fetch_add(1);
}

void AL_Buffer_Unref(AL_TBuffer* buffer)
{
    if (!buffer)
        return;
    const int before = buffer->refCount.fetch_sub(1);
    if (before <= 0)
    {
        buffer->refCount.fetch_add(1);
        VcuLog().error("A buffer was released more often than referenced");
        return;
    }
    if (before > 1)
        return;
    if (buffer->release)
        buffer->release(buffer);
    else
        AL_Buffer_Destroy(buffer);
}

uint8_t* AL_Buffer_GetData(const AL_TBuffer* buffer)
{
    return buffer ? buffer->data : nullptr;
}

size_t AL_Buffer_GetSize(const AL_TBuffer* buffer)
{
    return buffer ? buffer->size : 0;
}

void AL_Buffer_InvalidateMemory(AL_TBuffer*)
{
    // The memory is cache coherent on a development machine.
}

void AL_Buffer_MemSet(AL_TBuffer* buffer, int value)
{
    if (buffer)
        std::memset(buffer->data, value, buffer->size);
}

uint32_t AL_Allocator_GetPhysicalAddr(const AL_TBuffer* buffer)
{
    return buffer ? buffer->physAddr : 0;
}

int AL_Allocator_GetFd(const AL_TBuffer* buffer)
{
    return buffer ? buffer->dmaFd : -1;
}

AL_TMetaData* AL_Buffer_GetMetaData(const AL_TBuffer* buffer, AL_EMetaType type)
{
    if (!buffer)
        return nullptr;
    for (AL_TMetaData* meta : buffer->metaData)
        if (meta->type == type)
            return meta;
    return nullptr;
}

bool AL_Buffer_AddMetaData(AL_TBuffer* buffer, AL_TMetaData* meta)
{
    if (!buffer || !meta)
        return false;
    buffer->metaData.push_back(meta);
    return true;
}

bool AL_Buffer_RemoveMetaData(AL_TBuffer* buffer, AL_TMetaData* meta)
{
    if (!buffer)
        return false;
    const auto found = std::find(buffer->metaData.begin(), buffer->metaData.end(), meta);
    if (found == buffer->metaData.end())
        return false;
    buffer->metaData.erase(found);
    return true;
}

namespace
{
AL_TPixMapMetaData* PixMap(const AL_TBuffer* buffer)
{
    return static_cast<AL_TPixMapMetaData*>(AL_Buffer_GetMetaData(buffer, AL_META_TYPE_PIXMAP));
}

bool ValidPlane(AL_EPlaneId plane)
{
    return plane >= AL_PLANE_Y && plane < AL_PLANE_MAX_ENUM;
}
}  // namespace

int AL_PixMapBuffer_GetPlanePitch(const AL_TBuffer* buffer, AL_EPlaneId plane)
{
    const AL_TPixMapMetaData* meta = PixMap(buffer);
    return meta && ValidPlane(plane) ? meta->tPlanes[plane].iPitch : 0;
}

uint8_t* AL_PixMapBuffer_GetPlaneAddress(const AL_TBuffer* buffer, AL_EPlaneId plane)
{
    const AL_TPixMapMetaData* meta = PixMap(buffer);
    if (!meta || !ValidPlane(plane) || meta->tPlanes[plane].iPitch == 0)
        return nullptr;
    return buffer->data + meta->tPlanes[plane].iOffset;
}

uint32_t AL_PixMapBuffer_GetFourCC(const AL_TBuffer* buffer)
{
    const AL_TPixMapMetaData* meta = PixMap(buffer);
    return meta ? meta->tFourCC : 0;
}

AL_TDimension AL_PixMapBuffer_GetDimension(const AL_TBuffer* buffer)
{
    const AL_TPixMapMetaData* meta = PixMap(buffer);
    return meta ? meta->tDim : AL_TDimension{};
}

bool AL_PixMapBuffer_SetDimension(AL_TBuffer* buffer, AL_TDimension dimension)
{
    AL_TPixMapMetaData* meta = PixMap(buffer);
    if (!meta)
        return false;
    meta->tDim = dimension;
    return true;
}
