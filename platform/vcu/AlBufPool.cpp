/*
 * Keeps a fixed set of preallocated buffers that go out by reference and come back through a
 * callback when released. The bookkeeping lives in a separately allocated state, because buffers
 * may still be out when their pool is withdrawn or destroyed. Init builds the state, GetBuffer and
 * ReturnToPool move buffers out of and into its free list under its mutex, and Deinit withdraws
 * it. The pool classes at the end wrap these functions, and the pixel map pool also builds the
 * plane layout that its buffers carry.
 */
#include "AlBufPool.h"

#include "VcuLog.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

// Lives until its holder count reaches zero. With three buffers it starts at 4; withdrawing while
// one is out frees two and leaves 2, that buffer's return leaves 1, and the pool's own release
// deletes it.
struct AL_TBufPoolState
{
    std::mutex mutex;
    std::condition_variable returned;
    std::deque<AL_TBuffer*> free;
    bool withdrawn = false;
    size_t holders = 1;  // the pool itself and every buffer it made
    std::string name;
};

namespace
{
// Drops one holder of the state; the last one frees it. Called with the lock held, which it takes
// over.
void DropHolder(AL_TBufPoolState* state, std::unique_lock<std::mutex>& lock)
{
    // The count is read under the lock, but the delete must follow the unlock, since the mutex is
    // part of the state being deleted.
    const bool last = --state->holders == 0;
    lock.unlock();
    if (last)
        delete state;
}

// Release callback given to each buffer at creation. While the pool is live the buffer is recycled
// and one waiter is woken; after withdrawal it is destroyed and its hold on the state goes with
// it.
void ReturnToPool(AL_TBuffer* buffer)
{
    auto* state = static_cast<AL_TBufPoolState*>(buffer->owner);
    std::unique_lock lock(state->mutex);
    if (!state->withdrawn)
    {
        state->free.push_back(buffer);
        state->returned.notify_one();
        return;
    }
    AL_Buffer_Destroy(buffer);
    DropHolder(state, lock);
}
}  // namespace

namespace
{
std::mutex failuresMutex;
std::map<std::string, unsigned> failures;  // injected set-up failures by pool name

// Takes one injected failure of the pool's name when one is left.
bool InjectedFailure(const std::string& name)
{
    std::lock_guard lock(failuresMutex);
    const auto found = failures.find(name);
    if (found == failures.end() || found->second == 0)
        return false;
    --found->second;
    return true;
}

// Lets go of the pool's hold on a withdrawn state.
void ReleaseState(AL_TBufPool* pool)
{
    if (!pool->state)
        return;
    AL_TBufPoolState* state = pool->state;
    // The pool forgets the state before dropping its hold, as the state may be deleted here or
    // live on until the last outstanding buffer returns.
    pool->state = nullptr;
    std::unique_lock lock(state->mutex);
    DropHolder(state, lock);
}
}  // namespace

AL_TBufPool::~AL_TBufPool()
{
    AL_BufPool_Deinit(this);
    ReleaseState(this);
}

bool AL_BufPool_Init(AL_TBufPool* pool, AL_TAllocator* allocator, const AL_TBufPoolConfig* config)
{
    if (!pool || !config)
        return false;
    // A live pool refuses a second Init. A withdrawn one may be set up again: it gets a fresh
    // state, while buffers still out keep pointing to the old one through their owner.
    if (pool->state)
    {
        if (!pool->state->withdrawn)
            return false;
        ReleaseState(pool);
    }
    auto* state = new AL_TBufPoolState;
    state->name = config->debugName ? config->debugName : "";
    // Taken once per Init, not per buffer, so a count of 2 makes the next two set-ups of that name
    // fail at their first buffer.
    const bool failing = InjectedFailure(state->name);
    for (uint32_t i = 0; i < config->uNumBuf; ++i)
    {
        AL_TBuffer* buffer = failing ? nullptr : AL_Buffer_Create_And_Allocate(allocator, config->uSize, ReturnToPool);
        if (!buffer)
        {
            VcuLog().error("Pool %s: buffer %u of %zu bytes cannot be allocated", state->name.c_str(), i, config->uSize);
            // Nothing has been handed out yet, so the buffers made so far are all in the free
            // list. The pool's state stays null and Init can be tried again.
            for (AL_TBuffer* made : state->free)
                AL_Buffer_Destroy(made);
            delete state;
            return false;
        }
        buffer->owner = state;
        // Each buffer gets its own clone, so the caller's metadata need not outlive this call.
        if (config->pMetaData)
            AL_Buffer_AddMetaData(buffer, config->pMetaData->Clone());
        state->free.push_back(buffer);
        ++state->holders;
    }
    pool->state = state;
    return true;
}

// Hands out the buffer that has been free longest, with one reference for the caller to drop. Null
// means no pool or a withdrawn one, or, without AL_BUF_MODE_BLOCK, that none is free.
AL_TBuffer* AL_BufPool_GetBuffer(AL_TBufPool* pool, AL_EBufMode mode)
{
    if (!pool || !pool->state)
        return nullptr;
    AL_TBufPoolState* state = pool->state;
    std::unique_lock lock(state->mutex);
    // A waiter holds the state too, so a withdrawal while it waits cannot free it underneath.
    ++state->holders;
    if (mode == AL_BUF_MODE_BLOCK)
        state->returned.wait(lock, [&] { return state->withdrawn || !state->free.empty(); });
    AL_TBuffer* buffer = nullptr;
    if (!state->withdrawn && !state->free.empty())
    {
        buffer = state->free.front();
        state->free.pop_front();
        AL_Buffer_Ref(buffer);
    }
    DropHolder(state, lock);
    return buffer;
}

void AL_BufPool_Deinit(AL_TBufPool* pool)
{
    if (!pool || !pool->state)
        return;
    AL_TBufPoolState* state = pool->state;
    std::lock_guard lock(state->mutex);
    if (state->withdrawn)
        return;
    state->withdrawn = true;
    // Every blocked GetBuffer must wake, not just one, since each then has to return null.
    state->returned.notify_all();
    // Buffers still held out are freed as they come back.
    state->holders -= state->free.size();
    for (AL_TBuffer* buffer : state->free)
        AL_Buffer_Destroy(buffer);
    state->free.clear();
}

std::shared_ptr<AL_TBuffer> AL_ShareBuffer(AL_TBuffer* referenced)
{
    if (!referenced)
        return nullptr;
    // Takes over the caller's reference without adding one; the deleter drops it when the last
    // shared pointer goes.
    return std::shared_ptr<AL_TBuffer>(referenced, AL_Buffer_Unref);
}

std::shared_ptr<AL_TBuffer> BaseBufPool::GetSharedBuffer(AL_EBufMode mode)
{
    return AL_ShareBuffer(GetBuffer(mode));
}

AL_TBuffer* BaseBufPool::GetBuffer(AL_EBufMode mode)
{
    return AL_BufPool_GetBuffer(&m_Pool, mode);
}

void BaseBufPool::Uninit()
{
    AL_BufPool_Deinit(&m_Pool);
}

bool BufPool::Init(AL_TAllocator* allocator, const AL_TBufPoolConfig& config)
{
    return AL_BufPool_Init(&m_Pool, allocator, &config);
}

// Starts a new layout, so it must come before the AddChunk calls, whose sizes add up from zero.
void PixMapBufPool::SetFormat(AL_TDimension dimension, uint32_t fourCC)
{
    for (AL_TPlane& plane : m_Meta.tPlanes)
        plane = AL_TPlane();
    m_Meta.tDim = dimension;
    m_Meta.tFourCC = fourCC;
    m_Size = 0;
}

// Plane offsets are given within their chunk and stored from the start of the buffer. After a
// first chunk of 2073600 bytes, a plane at offset 0 of the second is stored at 2073600. Planes
// with ids out of range are skipped, yet the chunk's size still counts.
void PixMapBufPool::AddChunk(size_t size, const std::vector<PlaneDescription_t>& planes)
{
    for (const PlaneDescription_t& plane : planes)
        if (plane.id >= AL_PLANE_Y && plane.id < AL_PLANE_MAX_ENUM)
            m_Meta.tPlanes[plane.id] = {int32_t(m_Size) + plane.offset, plane.pitch};
    m_Size += size;
}

bool PixMapBufPool::Init(AL_TAllocator* allocator, uint32_t count, const char* name)
{
    AL_TBufPoolConfig config;
    config.uNumBuf = count;
    config.uSize = m_Size;
    config.debugName = name;
    config.pMetaData = &m_Meta;
    return AL_BufPool_Init(&m_Pool, allocator, &config);
}

namespace AlTest
{
void FailPoolAllocations(const std::string& name, unsigned count)
{
    std::lock_guard lock(failuresMutex);
    // Replaces any count left for the name rather than adding to it; 0 turns the injection off.
    failures[name] = count;
}
}  // namespace AlTest
