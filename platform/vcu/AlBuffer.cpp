/*
 * Hands out reference-counted buffers of plain or device memory and gives that memory back. An
 * allocator decides the kind: plain buffers come from the heap, DMA buffers take a physical range
 * from a process-wide, mutex-guarded table and map either the board's memory file or a memfd of
 * their own. A buffer starts with no reference; the last release passes it to its hook or destroys
 * it, which also deletes its metadata and returns its range. The pixel-map calls read the layout
 * from the attached record and answer zero or null without one.
 */
#include "AlBuffer.h"

#include "Path.h"
#include "VcuLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace
{
constexpr size_t PAGE = 4096;
constexpr const char* MEMORY_FILE = "/dev/mem";

// The physical ranges in use in this process (start to length), whatever memory stands behind
// them: two buffers never share an address, so a device programmed with one reaches one buffer.
std::mutex s_RangesMutex;
// Ordered by start address, which lets TakePhysRange find gaps in a single pass; the lengths are
// page rounded.
std::map<uint32_t, uint32_t> s_Ranges;

// Rounds up to whole pages: 1 gives 4096, 4096 stays, 4097 gives 8192.
size_t PageRound(size_t size)
{
    return (size + PAGE - 1) / PAGE * PAGE;
}

// The lowest free range of that many bytes (page rounded); 0 when the span has none.
uint32_t TakePhysRange(size_t size)
{
    // Tested on the full size_t, before the cast below could cut a huge size down to a small
    // 32-bit length.
    if (size > AL_DMA_PHYS_END - AL_DMA_PHYS_BASE)
        return 0;
    const uint32_t length = uint32_t(PageRound(size));
    std::lock_guard<std::mutex> lock(s_RangesMutex);
    uint32_t start = AL_DMA_PHYS_BASE;
    // First fit: start moves past each used range until the gap before the next one is wide
    // enough. With 0x2000 bytes used at 0x10000000 and another range at 0x10005000, a request for
    // 0x3000 gets 0x10002000.
    for (const auto& [used, usedLength] : s_Ranges)
    {
        if (used - start >= length)
            break;
        start = used + usedLength;
    }
    // Reached with start behind the last used range, or at a gap already found; in both cases the
    // length must end within the span.
    if (AL_DMA_PHYS_END - start < length)
        return 0;
    s_Ranges.emplace(start, length);
    return start;
}

void GivePhysRange(uint32_t start)
{
    // The start address alone identifies the range, so it must be the value TakePhysRange
    // returned.
    std::lock_guard<std::mutex> lock(s_RangesMutex);
    s_Ranges.erase(start);
}

// The root's physical memory file, open, when DMA memory is to live there; else -1.
int OpenMemoryFile()
{
    if (QW::Path::IsBoardRoot())
        return -1;
    const std::string path = QW::Path::Resolve(MEMORY_FILE);
    const int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    struct stat status{};
    // A device node or a file too short for the whole span is refused here, since a mapping beyond
    // a file's end would fault on access.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || uint64_t(status.st_size) < AL_DMA_PHYS_END)
    {
        VcuLog().warn("%s does not cover the DMA memory up to 0x%08x: codec buffers stay private", path.c_str(),
                      AL_DMA_PHYS_END);
        close(fd);
        return -1;
    }
    return fd;
}

// Fresh memory reads zero: the file's pages of the range are dropped (which also gives the disk
// back), or cleared where the file system cannot drop them.
void ClearMemoryFileRange(int fd, uint32_t start, size_t length, uint8_t* mapped)
{
    // Without a mapping (as when a buffer is destroyed) a failed punch leaves the old bytes; the
    // clearing at the next allocation is what makes fresh memory read zero.
    if (fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(start), off_t(length)) != 0 && mapped)
        std::memset(mapped, 0, length);
}

// Maps DMA memory of `size` bytes for the buffer; false, logged, when there is none.
bool MapDmaMemory(AL_TBuffer* buffer, const AL_TAllocator* allocator, size_t size)
{
    const uint32_t phys = TakePhysRange(size);
    if (phys == 0)
    {
        VcuLog().error("Cannot allocate %zu bytes of %s memory: no free physical range", size, allocator->device.c_str());
        return false;
    }
    const bool inFile = allocator->memoryFd >= 0;
    // A buffer in the memory file keeps a descriptor of that file as its dma-buf; else a memfd
    // stands for it.
    const int fd = inFile ? fcntl(allocator->memoryFd, F_DUPFD_CLOEXEC, 0) : memfd_create("vcu-dma", MFD_CLOEXEC);
    void* memory = MAP_FAILED;
    // A new memfd is empty and must be grown first; the grown part reads zero. The file offset is
    // the physical address itself, which mmap accepts because ranges are page aligned.
    if (fd >= 0 && (inFile || ftruncate(fd, off_t(size)) == 0))
        memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, inFile ? off_t(phys) : 0);
    if (memory == MAP_FAILED)
    {
        // Logged before the close, which could overwrite errno.
        VcuLog().error("Cannot allocate %zu bytes of %s memory: %s", size, allocator->device.c_str(), std::strerror(errno));
        if (fd >= 0)
            close(fd);
        // The range was taken before the mapping was tried, so a failure must return it or it
        // stays used for the life of the process.
        GivePhysRange(phys);
        return false;
    }
    buffer->data = static_cast<uint8_t*>(memory);
    buffer->dmaFd = fd;
    buffer->physAddr = phys;
    buffer->inMemoryFile = inFile;
    if (inFile)
        ClearMemoryFileRange(fd, phys, PageRound(size), buffer->data);
    return true;
}
}  // namespace

void VcuRunOnEveryCpu()
{
    // A new thread inherits the affinity of the one that started it, so a codec thread calls this
    // itself: pid 0 means the calling thread.
    cpu_set_t every;
    CPU_ZERO(&every);
    for (int cpu = 0; cpu < get_nprocs_conf() && cpu < CPU_SETSIZE; ++cpu)
        CPU_SET(cpu, &every);
    if (sched_setaffinity(0, sizeof every, &every) != 0)
        VcuLog().warn("Cannot let a codec thread run on every CPU: %s", std::strerror(errno));
}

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
    // A result of -1 is no failure here: the buffers then use memfds.
    allocator->memoryFd = OpenMemoryFile();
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
    // The default allocator is a static object, not from new, so it must not reach the delete.
    if (!allocator || allocator == AL_GetDefaultAllocator())
        return;
    if (allocator->deviceFd >= 0)
        close(allocator->deviceFd);
    if (allocator->memoryFd >= 0)
        close(allocator->memoryFd);
    delete allocator;
}

AL_TStreamMetaData* AL_StreamMetaData_Create(uint16_t maxSections)
{
    return new AL_TStreamMetaData(maxSections);
}

int AL_StreamMetaData_AddSection(AL_TStreamMetaData* meta, uint32_t offset, uint32_t length, uint32_t flags)
{
    // Refuses rather than grows past uMaxSection; otherwise the result is the new section's index,
    // 0 for the first.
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
    // The count is still 0 here, so the creator must take a reference before anybody calls
    // AL_Buffer_Unref.
    buffer->release = release;
    if (allocator->dma)
    {
        if (!MapDmaMemory(buffer, allocator, size))
        {
            delete buffer;
            return nullptr;
        }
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
    // Every attached record is deleted, so one record must not be attached to two buffers or twice
    // to the same one.
    for (AL_TMetaData* meta : buffer->metaData)
        delete meta;
    if (buffer->dmaFd >= 0)
    {
        // The range is cleared and unmapped before it is given back: once free, another thread may
        // take it at once, and a late clearing would wipe the new buffer's bytes.
        if (buffer->inMemoryFile)
            ClearMemoryFileRange(buffer->dmaFd, buffer->physAddr, PageRound(buffer->size), nullptr);
        munmap(buffer->data, buffer->size);
        close(buffer->dmaFd);
        GivePhysRange(buffer->physAddr);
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
    // fetch_sub returns the count before the decrement, so of several threads releasing together
    // just one sees 1 and goes on to the hook.
    const int before = buffer->refCount.fetch_sub(1);
    if (before <= 0)
    {
        // Undoes the surplus decrement, leaving the count at 0 so that a later reference counts
        // properly.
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
    // From here the buffer owns the record. A second one of the same kind is accepted, but
    // AL_Buffer_GetMetaData keeps finding the first.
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
    // Ownership goes back to the caller, who has to destroy the record or attach it elsewhere.
    buffer->metaData.erase(found);
    return true;
}

namespace
{
AL_TPixMapMetaData* PixMap(const AL_TBuffer* buffer)
{
    // The cast relies on the type tag: a record marked as pixel map must really be an
    // AL_TPixMapMetaData.
    return static_cast<AL_TPixMapMetaData*>(AL_Buffer_GetMetaData(buffer, AL_META_TYPE_PIXMAP));
}

bool ValidPlane(AL_EPlaneId plane)
{
    // Guards the index into tPlanes, as an enum variable can carry values outside its named ones.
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
    // Absence is read from the pitch, because an offset of 0 is valid for a plane at the start of
    // the buffer.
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
    // Changes just the picture size; plane offsets, pitches and FourCC stay as the layout set
    // them.
    meta->tDim = dimension;
    return true;
}
