/*
 * Exercises buffers, buffer pools and picture layout arithmetic of the codec's memory interface.
 * Buffers come from an allocator, carry metadata and are counted by reference; pools hand such
 * buffers out and get them back on the last release. The device allocator is tested with a large,
 * a short and no memory file on the board root, which decides whether its buffers are shared
 * through that file or private. Buffers are released before the allocator they came from is
 * destroyed.
 */
#include "AlBufPool.h"
#include "AlLayout.h"

#include "Path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sys/stat.h>

namespace
{
constexpr uint32_t NV12 = AL_FOURCC('N', 'V', '1', '2');
constexpr uint32_t XV15 = AL_FOURCC('X', 'V', '1', '5');
constexpr uint32_t P210 = AL_FOURCC('P', '2', '1', '0');

TEST(AlBuffer, ReferencesMetadataAndDeviceMemory)
{
    QW::Path::CScopedRoot root;
    std::filesystem::create_directories(root("/dev"));
    // An empty file is enough to serve as the codec device here.
    std::ofstream(root("/dev/allegroDecodeIP"));
    AL_TAllocator* dma = AL_DmaAlloc_Create("/dev/allegroDecodeIP");
    ASSERT_NE(dma, nullptr);

    AL_TBuffer* first = AL_Buffer_Create_And_Allocate(dma, 5000, nullptr);
    AL_TBuffer* second = AL_Buffer_Create_And_Allocate(dma, 100, nullptr);
    ASSERT_TRUE(first && second);
    // Device memory has a page-aligned 32-bit physical address of its own and a dma-buf descriptor.
    EXPECT_NE(AL_Allocator_GetPhysicalAddr(first), 0u);
    EXPECT_EQ(AL_Allocator_GetPhysicalAddr(first) % 4096, 0u);
    // 5000 bytes occupy two pages, so the second buffer starts at least 8192 bytes further up.
    EXPECT_GE(AL_Allocator_GetPhysicalAddr(second), AL_Allocator_GetPhysicalAddr(first) + 8192);
    struct stat status;
    ASSERT_EQ(fstat(AL_Allocator_GetFd(first), &status), 0);
    // The descriptor reports the requested size, not the size rounded up to pages.
    EXPECT_EQ(status.st_size, 5000);
    AL_Buffer_MemSet(first, 0x5A);
    EXPECT_EQ(AL_Buffer_GetData(first)[4999], 0x5A);

    AL_TBuffer* plain = AL_Buffer_Create_And_Allocate(AL_GetDefaultAllocator(), 64, nullptr);
    // Ordinary memory has neither: 0 stands for no physical address and -1 for no descriptor.
    EXPECT_EQ(AL_Allocator_GetPhysicalAddr(plain), 0u);
    EXPECT_EQ(AL_Allocator_GetFd(plain), -1);

    // Metadata by kind; the buffer destroys what it holds.
    AL_TPtsMetaData* pts = AL_PtsMetaData_Create();
    pts->pts90k = 9000;
    EXPECT_TRUE(AL_Buffer_AddMetaData(first, pts));
    EXPECT_TRUE(AL_Buffer_AddMetaData(first, AL_HDRMetaData_Create()));
    EXPECT_EQ(AL_Buffer_GetMetaData(first, AL_META_TYPE_PTS), pts);
    EXPECT_EQ(AL_Buffer_GetMetaData(first, AL_META_TYPE_HDR)->type, AL_META_TYPE_HDR);
    EXPECT_EQ(AL_Buffer_GetMetaData(first, AL_META_TYPE_STREAM), nullptr);
    // A clone belongs to the caller until it is added to a buffer, so it is destroyed by hand.
    AL_TPtsMetaData* clone = AL_PtsMetaData_Clone(pts);
    EXPECT_EQ(clone->pts90k, 9000u);
    AL_MetaData_Destroy(clone);
    // Removing hands ownership back, so pts must be destroyed below. The second removal finds
    // nothing and returns false. The HDR entry stays and goes with the buffer.
    EXPECT_TRUE(AL_Buffer_RemoveMetaData(first, pts));
    EXPECT_FALSE(AL_Buffer_RemoveMetaData(first, pts));
    AL_MetaData_Destroy(pts);

    // There is room for two sections. Adding returns the index of the new section, 0 then 1, and
    // -1 once the room is used up.
    AL_TStreamMetaData* sections = AL_StreamMetaData_Create(2);
    EXPECT_EQ(AL_StreamMetaData_AddSection(sections, 0, 10, AL_SECTION_CONFIG_FLAG), 0);
    EXPECT_EQ(AL_StreamMetaData_AddSection(sections, 10, 10, AL_SECTION_END_FRAME_FLAG), 1);
    EXPECT_EQ(AL_StreamMetaData_AddSection(sections, 20, 10, 0), -1);
    AL_Buffer_AddMetaData(second, sections);

    // Two references: the second release frees.
    AL_Buffer_Ref(first);
    AL_Buffer_Ref(first);
    AL_Buffer_Unref(first);
    // A new buffer starts at a count of zero: two references less one release leave 1. Code that
    // wants to release a buffer with Unref must therefore take a reference first.
    EXPECT_EQ(first->refCount.load(), 1);
    AL_Buffer_Unref(first);
    // These two were never referenced, so they are destroyed directly.
    AL_Buffer_Destroy(second);
    AL_Buffer_Destroy(plain);
    AL_Allocator_Destroy(dma);
}

// A board root with the codec device and a physical memory file of `memorySize` bytes (sparse;
// none for 0).
struct MemoryRoot_t
{
    explicit MemoryRoot_t(uint64_t memorySize)
    {
        std::filesystem::create_directories(root("/dev"));
        std::ofstream(root("/dev/allegroIP"));
        // Without a memory file the root still has the codec device, so an allocator can be
        // created on it.
        if (memorySize == 0)
            return;
        std::ofstream(root("/dev/mem"));
        std::filesystem::resize_file(root("/dev/mem"), memorySize);
    }

    // What another process mapping the file reads at a physical address.
    uint8_t Peek(uint32_t phys) const
    {
        // Keeps its value if nothing can be read, so 0xEE tells a caller that the address lies
        // past the end of the file or that there is no file.
        uint8_t value = 0xEE;
        std::ifstream file(root("/dev/mem"), std::ios::binary);
        file.seekg(phys);
        file.read(reinterpret_cast<char*>(&value), 1);
        return value;
    }

    void Poke(uint32_t phys, uint8_t value) const
    {
        // Opening for input as well as output keeps the contents; output alone would truncate the
        // file to nothing.
        std::fstream file(root("/dev/mem"), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(phys);
        file.write(reinterpret_cast<const char*>(&value), 1);
    }

    QW::Path::CScopedRoot root;
};

TEST(AlBuffer, OnABoardRootDeviceMemoryIsTheMemoryFileAtItsPhysicalAddress)
{
    MemoryRoot_t board(0x87E000000ull);
    AL_TAllocator* dma = AL_DmaAlloc_Create("/dev/allegroIP");
    ASSERT_NE(dma, nullptr);
    // 12289 bytes, one more than three pages, so the buffer takes four. Its last byte, at offset 3
    // * 4096, is the only one used in the fourth page and is the one checked below.
    AL_TBuffer* first = AL_Buffer_Create_And_Allocate(dma, 3 * 4096 + 1, nullptr);
    AL_TBuffer* second = AL_Buffer_Create_And_Allocate(dma, 4096, nullptr);
    ASSERT_TRUE(first && second);
    const uint32_t phys = AL_Allocator_GetPhysicalAddr(first);
    EXPECT_GE(phys, AL_DMA_PHYS_BASE);
    EXPECT_LT(phys, 0x80000000u) << "below the FPGA window";
    EXPECT_EQ(phys % 4096, 0u);

    // Shared both ways with whatever maps the file at that address.
    AL_Buffer_GetData(first)[3 * 4096] = 0x11;
    EXPECT_EQ(board.Peek(phys + 3 * 4096), 0x11);
    board.Poke(phys + 5, 0x22);
    EXPECT_EQ(AL_Buffer_GetData(first)[5], 0x22);
    const uint32_t secondPhys = AL_Allocator_GetPhysicalAddr(second);
    // The order of the two buffers is left open: the second may lie after the first one's four
    // pages or end before them.
    EXPECT_TRUE(secondPhys >= phys + 4 * 4096 || secondPhys + 4096 <= phys) << "no two buffers overlap";
    struct stat status;
    ASSERT_EQ(fstat(AL_Allocator_GetFd(first), &status), 0);
    // The size is that of the whole file, so whoever maps this descriptor has to use the physical
    // address as the offset instead of starting at 0.
    EXPECT_EQ(status.st_size, 0x87E000000ll) << "the dma-buf descriptor is one of the memory file";

    // A freed range is taken again, and reads zero whatever was left in it.
    AL_Buffer_GetData(first)[100] = 0x33;
    AL_Buffer_Destroy(first);
    // Written after the buffer was freed, so clearing the range on release would not be enough: it
    // has to be cleared when it is handed out again.
    board.Poke(phys + 200, 0x44);
    // Two pages fit into the four just freed, and the allocator is expected to start at the same
    // address.
    AL_TBuffer* again = AL_Buffer_Create_And_Allocate(dma, 2 * 4096, nullptr);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(AL_Allocator_GetPhysicalAddr(again), phys);
    EXPECT_EQ(AL_Buffer_GetData(again)[100], 0);
    EXPECT_EQ(AL_Buffer_GetData(again)[200], 0);
    // The zeroes are in the file too, not just in the view of the new buffer.
    EXPECT_EQ(board.Peek(phys + 200), 0);
    AL_Buffer_Destroy(again);
    AL_Buffer_Destroy(second);
    AL_Allocator_Destroy(dma);
}

TEST(AlBuffer, AMemoryFileShortOfTheRangeLeavesDeviceMemoryPrivate)
{
    // 256 MiB, which ends below the address the buffer gets. Peek therefore reads nothing and
    // returns its 0xEE, although the buffer itself was filled with 0x5A.
    MemoryRoot_t board(0x10000000);
    AL_TAllocator* dma = AL_DmaAlloc_Create("/dev/allegroIP");
    ASSERT_NE(dma, nullptr);
    AL_TBuffer* buffer = AL_Buffer_Create_And_Allocate(dma, 4096, nullptr);
    ASSERT_NE(buffer, nullptr);
    AL_Buffer_MemSet(buffer, 0x5A);
    EXPECT_EQ(board.Peek(AL_Allocator_GetPhysicalAddr(buffer)), 0xEE) << "nothing lands past the file's end";
    struct stat status;
    ASSERT_EQ(fstat(AL_Allocator_GetFd(buffer), &status), 0);
    // The descriptor now covers this one buffer instead of the memory file.
    EXPECT_EQ(status.st_size, 4096);
    AL_Buffer_Destroy(buffer);
    AL_Allocator_Destroy(dma);
}

TEST(AlBuffer, PhysicalRangesRunOutCleanlyAndComeBack)
{
    // No memory file, so the buffers are private, but their physical addresses still come from the
    // same limited range.
    MemoryRoot_t board(0);
    AL_TAllocator* dma = AL_DmaAlloc_Create("/dev/allegroIP");
    ASSERT_NE(dma, nullptr);
    const size_t span = AL_DMA_PHYS_END - AL_DMA_PHYS_BASE;
    // One byte more than the whole range can never fit, even while it is empty.
    EXPECT_EQ(AL_Buffer_Create_And_Allocate(dma, span + 1, nullptr), nullptr);
    // Two halves fill the span (memfds are sparse: nothing is touched).
    AL_TBuffer* low = AL_Buffer_Create_And_Allocate(dma, span / 2, nullptr);
    AL_TBuffer* high = AL_Buffer_Create_And_Allocate(dma, span / 2, nullptr);
    ASSERT_TRUE(low && high);
    EXPECT_EQ(AL_Allocator_GetPhysicalAddr(low), AL_DMA_PHYS_BASE);
    EXPECT_EQ(AL_Allocator_GetPhysicalAddr(high), AL_DMA_PHYS_BASE + span / 2);
    EXPECT_EQ(AL_Buffer_Create_And_Allocate(dma, 1, nullptr), nullptr) << "full";
    AL_Buffer_Destroy(low);
    AL_TBuffer* small = AL_Buffer_Create_And_Allocate(dma, 1, nullptr);
    ASSERT_NE(small, nullptr);
    // The search starts at the low end, so a single byte lands where the freed half began.
    EXPECT_EQ(AL_Allocator_GetPhysicalAddr(small), AL_DMA_PHYS_BASE);
    AL_Buffer_Destroy(small);
    AL_Buffer_Destroy(high);
    AL_Allocator_Destroy(dma);
}

TEST(AlBufPool, BuffersComeBackAndAWithdrawnPoolYieldsNone)
{
    // The pool copies this metadata into its buffers. The original stays with the test and must
    // not be destroyed by the pool, as it lives on the stack.
    AL_TPtsMetaData pts;
    pts.pts90k = 7;
    AL_TBufPoolConfig config;
    config.uNumBuf = 2;
    config.uSize = 128;
    config.debugName = "test";
    config.pMetaData = &pts;
    BufPool pool;
    ASSERT_TRUE(pool.Init(AL_GetDefaultAllocator(), config));

    std::shared_ptr<AL_TBuffer> a = pool.GetSharedBuffer(AL_BUF_MODE_NONBLOCK);
    AL_TBuffer* b = pool.GetBuffer(AL_BUF_MODE_NONBLOCK);
    // Both buffers of the pool are now out, so the next request finds it empty.
    ASSERT_TRUE(a && b);
    EXPECT_NE(AL_Buffer_GetMetaData(b, AL_META_TYPE_PTS), &pts) << "each buffer has its own copy";
    EXPECT_EQ(static_cast<AL_TPtsMetaData*>(AL_Buffer_GetMetaData(b, AL_META_TYPE_PTS))->pts90k, 7u);
    EXPECT_EQ(pool.GetBuffer(AL_BUF_MODE_NONBLOCK), nullptr) << "empty";
    // GetBuffer gave b with one reference, so this release is the last one.
    AL_Buffer_Unref(b);
    AL_TBuffer* again = pool.GetBuffer(AL_BUF_MODE_NONBLOCK);
    EXPECT_EQ(again, b) << "the last release returns the buffer to its pool";

    // A taker waiting on the empty pool is woken by the withdrawal and gets none.
    auto waiting = std::async(std::launch::async, [&] { return pool.GetSharedBuffer(AL_BUF_MODE_BLOCK); });
    // The thread may not have begun waiting yet. The result is the same either way, since a
    // request to a withdrawn pool also yields null, even in blocking mode.
    pool.Uninit();
    EXPECT_EQ(waiting.get(), nullptr);
    EXPECT_EQ(pool.GetBuffer(AL_BUF_MODE_BLOCK), nullptr);
    // Buffers held out across the withdrawal are freed as they come back.
    AL_Buffer_Unref(again);
    a.reset();
    ASSERT_TRUE(pool.Init(AL_GetDefaultAllocator(), config)) << "a withdrawn pool can be set up again";
}

TEST(AlBufPool, PixMapPoolLaysOutItsPlanesOnceItsMemoryCanBeHad)
{
    PixMapBufPool pool;
    // XV15 packs three 10-bit samples into four bytes: 1920 / 3 * 4 = 2560.
    const int pitch = AL_GetMinPitch(1920, XV15);
    EXPECT_EQ(pitch, 2560);
    pool.SetFormat({1920, 1080}, XV15);
    // One chunk per plane. The chunks are placed one after the other in a single buffer, luma
    // first.
    pool.AddChunk(AL_GetAllocSizeSrc_PixPlane(AL_FB_RASTER, pitch, 1080, CHROMA_4_2_0, AL_PLANE_Y),
                  {{AL_PLANE_Y, 0, pitch}});
    pool.AddChunk(AL_GetAllocSizeSrc_PixPlane(AL_FB_RASTER, pitch, 1080, CHROMA_4_2_0, AL_PLANE_UV),
                  {{AL_PLANE_UV, 0, AL_GetChromaPitch(XV15, pitch)}});
    // The device's memory runs short for the first set-up: nothing is held, a taker (even a
    // blocking one) gets none, and only the pool of that name fails.
    AlTest::FailPoolAllocations("display", 1);
    BufPool other;
    AL_TBufPoolConfig config;
    config.uNumBuf = 1;
    config.uSize = 16;
    config.debugName = "other";
    // Set up while the failure for "display" is pending, to show that another name neither fails
    // nor uses it up.
    EXPECT_TRUE(other.Init(AL_GetDefaultAllocator(), config));
    EXPECT_FALSE(pool.Init(AL_GetDefaultAllocator(), 1, "display"));
    EXPECT_EQ(pool.GetSharedBuffer(AL_BUF_MODE_NONBLOCK), nullptr);
    EXPECT_EQ(pool.GetSharedBuffer(AL_BUF_MODE_BLOCK), nullptr);

    // The single failure is spent, so this attempt succeeds. The format and chunks set above
    // survived the failed one and must not be added again.
    ASSERT_TRUE(pool.Init(AL_GetDefaultAllocator(), 1, "display"));
    std::shared_ptr<AL_TBuffer> buffer = pool.GetSharedBuffer();
    ASSERT_NE(buffer, nullptr);
    // 1080 luma lines and 540 chroma lines of 2560 bytes make 1620 lines, or 4147200 bytes.
    EXPECT_EQ(AL_Buffer_GetSize(buffer.get()), size_t(pitch) * 1620);
    EXPECT_EQ(AL_PixMapBuffer_GetFourCC(buffer.get()), XV15);
    EXPECT_EQ(AL_PixMapBuffer_GetPlaneAddress(buffer.get(), AL_PLANE_UV) - AL_Buffer_GetData(buffer.get()),
              pitch * 1080);
    EXPECT_EQ(AL_PixMapBuffer_GetPlanePitch(buffer.get(), AL_PLANE_UV), pitch);
    // The chroma samples are interleaved in one UV plane, so there is no separate U plane to point
    // at.
    EXPECT_EQ(AL_PixMapBuffer_GetPlaneAddress(buffer.get(), AL_PLANE_U), nullptr);
    // The picture size can change within the same allocation; 1280x720 needs less than the buffer
    // holds.
    EXPECT_TRUE(AL_PixMapBuffer_SetDimension(buffer.get(), {1280, 720}));
    EXPECT_EQ(AL_PixMapBuffer_GetDimension(buffer.get()).iWidth, 1280);
}

TEST(AlLayout, FormatsPitchesAndPlanes)
{
    struct Case_t
    {
        e_ChromaMode chroma;
        uint8_t depth;
        bool msb;
        const char* fourCC;
        int32_t pitch1920;
    };
    // For a width of 1920 the pitch is 1920 with one byte per sample, 3840 with 10 bits kept in
    // two bytes, and 2560 with three samples in four bytes. msb tells the two 10-bit forms apart.
    const Case_t cases[] = {
        {CHROMA_4_2_0, 8, false, "NV12", 1920}, {CHROMA_4_2_2, 8, false, "NV16", 1920},
        {CHROMA_4_2_0, 10, true, "P010", 3840}, {CHROMA_4_2_2, 10, true, "P210", 3840},
        {CHROMA_4_2_0, 10, false, "XV15", 2560}, {CHROMA_4_2_2, 10, false, "XV20", 2560},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fourCC);
        const uint32_t fourCC = AL_FOURCC(c.fourCC[0], c.fourCC[1], c.fourCC[2], c.fourCC[3]);
        EXPECT_EQ(AL_GetFourCC({c.chroma, c.depth, AL_FB_RASTER, c.msb}), fourCC);
        EXPECT_EQ(AL_GetBitDepth(fourCC), c.depth);
        EXPECT_EQ(AL_GetChromaMode(fourCC), c.chroma);
        // Order 3 is luma plus interleaved chroma. Below, planar I420 gives 1 and an unknown code
        // gives 0.
        EXPECT_EQ(AL_GetChromaOrder(fourCC), 3);
        EXPECT_EQ(AL_GetMinPitch(1920, fourCC), c.pitch1920);
        EXPECT_EQ(AL_GetChromaPitch(fourCC, c.pitch1920), c.pitch1920);
    }
    // The encoder's pitch is rounded up: 1000 bytes become 1024, while 2560 needs no padding.
    EXPECT_EQ(AL_EncGetMinPitch(1000, 8, AL_FB_RASTER), 1024);
    EXPECT_EQ(AL_EncGetMinPitch(1920, 10, AL_FB_RASTER), 2560);
    EXPECT_EQ(AL_GetFourCC({CHROMA_4_4_4, 8, AL_FB_RASTER, false}), 0u);
    EXPECT_EQ(AL_GetChromaOrder(AL_FOURCC('I', '4', '2', '0')), 1);
    EXPECT_EQ(AL_GetChromaOrder(0), 0);
    // An odd height rounds up in 4:2:0, so 1081 luma lines need 541 chroma lines. In 4:2:2 chroma
    // keeps the full height.
    EXPECT_EQ(AL_GetAllocSizeSrc_PixPlane(AL_FB_RASTER, 2048, 1081, CHROMA_4_2_0, AL_PLANE_UV), 2048u * 541);
    EXPECT_EQ(AL_GetAllocSizeSrc_PixPlane(AL_FB_RASTER, 2048, 1080, CHROMA_4_2_2, AL_PLANE_UV), 2048u * 1080);
    EXPECT_EQ(AL_Plane_GetBufferPixelPlanes(AL_GetChromaOrder(P210)), (std::vector<AL_EPlaneId>{AL_PLANE_Y, AL_PLANE_UV}));
    // The bound is the raw picture, two samples per pixel at 10 bits, or 5184000 bytes. A coded
    // unit must be allowed to exceed it.
    EXPECT_GT(AL_GetMaxNalSize({1920, 1080}, CHROMA_4_2_2, 10, 0, 51), 1920u * 1080 * 2 * 10 / 8);
}
}  // namespace
