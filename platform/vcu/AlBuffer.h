#pragma once

#include "AlCommon.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Memory, buffers and their metadata of the VCU control library.

// Where buffer memory comes from: plain memory, or the codec device's contiguous memory, which has
// a physical address and a dma-buf descriptor.
struct AL_TAllocator
{
    bool dma = false;
    int deviceFd = -1;  // the opened codec device of a DMA allocator
    int memoryFd = -1;  // the board's physical memory file, when DMA memory lives there
    std::string device;
};

// DMA memory has its physical addresses in [AL_DMA_PHYS_BASE, AL_DMA_PHYS_END), page aligned,
// below the FPGA register window (0x80000000) and far from the shared rings above 4 GiB; no two
// live buffers of a process overlap. On a board root other than "/" whose "/dev/mem" is a plain
// file covering that range (a simulated board's), a buffer is that file's bytes from its physical
// address on, so another process that maps the file at the address the server programs into a
// device sees the pixels. Elsewhere a buffer is a memfd of its own and its address only a name.
constexpr uint32_t AL_DMA_PHYS_BASE = 0x10000000;
constexpr uint32_t AL_DMA_PHYS_END = 0x80000000;

// The DMA allocator of a codec device ("/dev/allegroIP", "/dev/allegroDecodeIP"); null when the
// device cannot be opened.
AL_TAllocator* AL_DmaAlloc_Create(const char* device);
// The plain-memory allocator; never destroyed.
AL_TAllocator* AL_GetDefaultAllocator();
void AL_Allocator_Destroy(AL_TAllocator* allocator);

enum AL_EMetaType : int32_t
{
    AL_META_TYPE_PIXMAP = 0,
    AL_META_TYPE_STREAM = 1,
    AL_META_TYPE_HANDLE = 5,
    AL_META_TYPE_HDR = 7,
    AL_META_TYPE_PTS = 10,
};

// One metadata record of a buffer; the buffer owns and destroys those attached to it.
struct AL_TMetaData
{
    explicit AL_TMetaData(AL_EMetaType kind) : type(kind) {}
    virtual ~AL_TMetaData() = default;
    AL_TMetaData(const AL_TMetaData&) = default;
    AL_TMetaData& operator=(const AL_TMetaData&) = delete;

    // A copy for another buffer (pools give each buffer its own).
    virtual AL_TMetaData* Clone() const = 0;

    const AL_EMetaType type;
};

// Each kind copies itself whole.
template <class Kind>
struct AL_TMetaDataOf : AL_TMetaData
{
    using AL_TMetaData::AL_TMetaData;
    AL_TMetaData* Clone() const override { return new Kind(static_cast<const Kind&>(*this)); }
};

struct AL_TDimension
{
    int32_t iWidth = 0;
    int32_t iHeight = 0;
};

// Plane ids: 0 luma, 1 and 2 planar chroma, 3 interleaved chroma.
enum AL_EPlaneId : int32_t
{
    AL_PLANE_Y = 0,
    AL_PLANE_U = 1,
    AL_PLANE_V = 2,
    AL_PLANE_UV = 3,
    AL_PLANE_MAX_ENUM = 4,
};

struct AL_TPlane
{
    int32_t iOffset = 0;  // from the start of the buffer's memory
    int32_t iPitch = 0;   // bytes per line; 0 for a plane the layout does not have
};

struct AL_TPixMapMetaData : AL_TMetaDataOf<AL_TPixMapMetaData>
{
    AL_TPixMapMetaData() : AL_TMetaDataOf(AL_META_TYPE_PIXMAP) {}

    AL_TDimension tDim;
    AL_TPlane tPlanes[AL_PLANE_MAX_ENUM];
    uint32_t tFourCC = 0;
};

enum AL_ESectionFlags : uint32_t
{
    AL_SECTION_END_FRAME_FLAG = 0x4,
    AL_SECTION_CONFIG_FLAG = 0x8,  // parameter sets
    AL_SECTION_APP_FILLER_FLAG = 0x20,  // a filler whose payload the application completes
};

struct AL_TStreamSection
{
    uint32_t uOffset = 0;
    uint32_t uLength = 0;
    uint32_t eFlags = 0;
};

// The sections of a stream buffer; a section may run past the buffer's end and go on at its start.
struct AL_TStreamMetaData : AL_TMetaDataOf<AL_TStreamMetaData>
{
    explicit AL_TStreamMetaData(uint16_t maxSections) : AL_TMetaDataOf(AL_META_TYPE_STREAM), uMaxSection(maxSections) {}

    uint16_t uMaxSection;
    std::vector<AL_TStreamSection> pSections;
    uint16_t uNumSection() const { return uint16_t(pSections.size()); }
};

struct AL_THandleMetaData : AL_TMetaDataOf<AL_THandleMetaData>
{
    struct Handle_t
    {
        int32_t state = 0;
        AL_TBuffer* buffer = nullptr;
    };

    AL_THandleMetaData() : AL_TMetaDataOf(AL_META_TYPE_HANDLE) {}
    std::vector<Handle_t> handles;
};

struct AL_THDRMetaData : AL_TMetaDataOf<AL_THDRMetaData>
{
    AL_THDRMetaData() : AL_TMetaDataOf(AL_META_TYPE_HDR) {}

    uint32_t eColourDescription = 0;
    uint32_t eTransferCharacteristics = 0;
    uint32_t eColourMatrixCoeffs = 0;
    AL_THDRSEIs tHDRSEIs;
};

struct AL_TPtsMetaData : AL_TMetaDataOf<AL_TPtsMetaData>
{
    AL_TPtsMetaData() : AL_TMetaDataOf(AL_META_TYPE_PTS) {}

    uint32_t sec = 0;
    uint32_t nsec = 0;
    uint64_t pts90k = 0;
    uint64_t pts27M = 0;
};

AL_TStreamMetaData* AL_StreamMetaData_Create(uint16_t maxSections);
// Appends a section; -1 when the record holds its maximum already.
int AL_StreamMetaData_AddSection(AL_TStreamMetaData* meta, uint32_t offset, uint32_t length, uint32_t flags);
AL_THDRMetaData* AL_HDRMetaData_Create();
AL_TPtsMetaData* AL_PtsMetaData_Create();
AL_TPtsMetaData* AL_PtsMetaData_Clone(const AL_TPtsMetaData* meta);
void AL_MetaData_Destroy(AL_TMetaData* meta);

// A reference-counted buffer; the last AL_Buffer_Unref hands it to its release hook (its pool) or,
// without one, frees it.
struct AL_TBuffer
{
    using Release_t = void (*)(AL_TBuffer*);

    AL_TAllocator* allocator = nullptr;
    uint8_t* data = nullptr;
    size_t size = 0;
    uint32_t physAddr = 0;
    int dmaFd = -1;
    bool inMemoryFile = false;  // data maps the board's memory file at physAddr
    std::atomic<int> refCount{0};
    std::vector<AL_TMetaData*> metaData;
    Release_t release = nullptr;
    void* owner = nullptr;  // the release hook's own state
};

// A buffer of size bytes from the allocator, with no reference taken; null when memory is short.
AL_TBuffer* AL_Buffer_Create_And_Allocate(AL_TAllocator* allocator, size_t size, AL_TBuffer::Release_t release);
// Frees the memory and the metadata, whatever the count says.
void AL_Buffer_Destroy(AL_TBuffer* buffer);
void AL_Buffer_Ref(AL_TBuffer* buffer);
void AL_Buffer_Unref(AL_TBuffer* buffer);
uint8_t* AL_Buffer_GetData(const AL_TBuffer* buffer);
size_t AL_Buffer_GetSize(const AL_TBuffer* buffer);
void AL_Buffer_InvalidateMemory(AL_TBuffer* buffer);
void AL_Buffer_MemSet(AL_TBuffer* buffer, int value);
// The 32-bit physical address of the buffer's memory (0 for plain memory) and its dma-buf
// descriptor (-1 for plain memory; in the board's memory file, a descriptor of that file).
uint32_t AL_Allocator_GetPhysicalAddr(const AL_TBuffer* buffer);
int AL_Allocator_GetFd(const AL_TBuffer* buffer);

// The first metadata of that kind, or null.
AL_TMetaData* AL_Buffer_GetMetaData(const AL_TBuffer* buffer, AL_EMetaType type);
// The buffer takes the record over.
bool AL_Buffer_AddMetaData(AL_TBuffer* buffer, AL_TMetaData* meta);
// Detaches the record without destroying it.
bool AL_Buffer_RemoveMetaData(AL_TBuffer* buffer, AL_TMetaData* meta);

// Pixel-map access of a buffer with pixel-map metadata.
int AL_PixMapBuffer_GetPlanePitch(const AL_TBuffer* buffer, AL_EPlaneId plane);
uint8_t* AL_PixMapBuffer_GetPlaneAddress(const AL_TBuffer* buffer, AL_EPlaneId plane);
uint32_t AL_PixMapBuffer_GetFourCC(const AL_TBuffer* buffer);
AL_TDimension AL_PixMapBuffer_GetDimension(const AL_TBuffer* buffer);
bool AL_PixMapBuffer_SetDimension(AL_TBuffer* buffer, AL_TDimension dimension);
