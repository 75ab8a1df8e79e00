#pragma once

#include "AlBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Pools of equal buffers. A buffer whose last reference goes comes back to its pool; once the pool
// is withdrawn (Deinit) waiting takers get none and returning buffers are freed.

struct AL_TBufPoolConfig
{
    uint32_t uNumBuf = 0;
    size_t uSize = 0;
    const char* debugName = "";
    AL_TMetaData* pMetaData = nullptr;  // cloned into every buffer; the caller keeps the original
};

enum AL_EBufMode : int32_t
{
    AL_BUF_MODE_BLOCK = 0,
    AL_BUF_MODE_NONBLOCK = 1,
};

struct AL_TBufPoolState;

// A withdrawn pool keeps its state until it is set up again or destroyed, so a taker racing the
// withdrawal still finds it and gets none.
struct AL_TBufPool
{
    AL_TBufPool() = default;
    AL_TBufPool(const AL_TBufPool&) = delete;
    AL_TBufPool& operator=(const AL_TBufPool&) = delete;
    ~AL_TBufPool();

    AL_TBufPoolState* state = nullptr;
};

// Allocates every buffer at once; false (and nothing held) when one cannot be had.
bool AL_BufPool_Init(AL_TBufPool* pool, AL_TAllocator* allocator, const AL_TBufPoolConfig* config);
// A free buffer holding one reference; none when the pool is withdrawn, or empty in mode 1.
AL_TBuffer* AL_BufPool_GetBuffer(AL_TBufPool* pool, AL_EBufMode mode);
// Withdraws the pool: takers waiting or to come get none.
void AL_BufPool_Deinit(AL_TBufPool* pool);

// What an engine's buffer request throws when the pool it waits on is withdrawn.
class bufpool_decommited_error : public std::runtime_error
{
public:
    bufpool_decommited_error() : std::runtime_error("bufpool_decommited_error") {}
};

// Shares a referenced buffer; the last holder releases the reference.
std::shared_ptr<AL_TBuffer> AL_ShareBuffer(AL_TBuffer* referenced);

class BaseBufPool
{
public:
    BaseBufPool() = default;
    BaseBufPool(const BaseBufPool&) = delete;
    BaseBufPool& operator=(const BaseBufPool&) = delete;
    virtual ~BaseBufPool() { Uninit(); }

    // A buffer of the pool, waiting for one in the blocking mode; none once the pool is withdrawn.
    std::shared_ptr<AL_TBuffer> GetSharedBuffer(AL_EBufMode mode = AL_BUF_MODE_BLOCK);
    AL_TBuffer* GetBuffer(AL_EBufMode mode = AL_BUF_MODE_BLOCK);
    void Uninit();

protected:
    AL_TBufPool m_Pool;
};

class BufPool : public BaseBufPool
{
public:
    bool Init(AL_TAllocator* allocator, const AL_TBufPoolConfig& config);
};

// Source and display pictures: each buffer is the chunks in a row, with the planes and FourCC of the
// format as pixel-map metadata.
class PixMapBufPool : public BaseBufPool
{
public:
    struct PlaneDescription_t
    {
        AL_EPlaneId id;
        int32_t offset;  // within its chunk
        int32_t pitch;
    };

    // Starts the layout anew: the chunks added after it make the buffers of the next Init.
    void SetFormat(AL_TDimension dimension, uint32_t fourCC);
    void AddChunk(size_t size, const std::vector<PlaneDescription_t>& planes);
    bool Init(AL_TAllocator* allocator, uint32_t count, const char* name);

private:
    AL_TPixMapMetaData m_Meta;
    size_t m_Size = 0;
};

namespace AlTest
{
// The next `count` set-ups of pools named `name` (AL_BufPool_Init, BufPool::Init,
// PixMapBufPool::Init) fail at their first buffer, as when the device's memory is short.
void FailPoolAllocations(const std::string& name, unsigned count);
}  // namespace AlTest
