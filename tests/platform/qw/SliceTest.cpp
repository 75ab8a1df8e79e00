/*
 * Checks CSlice, a view of a run of elements that shares its buffer with its copies and
 * sub-slices. A slice can allocate zeroed elements, copy existing ones, wrap memory it does not
 * own, or keep a separate holder object alive. The tests also separate a slice without a buffer
 * from one whose buffer has length 0.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "CSlice.h"

namespace
{
TEST(SliceTest, NoBufferEmptyBufferAndZeroFill)
{
    const QW::CSlice<uint8_t> none;
    EXPECT_FALSE(none.HasBuffer());
    EXPECT_EQ(none.Length(), 0u);
    EXPECT_FALSE(none.Sub(0, 4).HasBuffer());

    const QW::CSlice<uint8_t> empty(0);
    EXPECT_TRUE(empty.HasBuffer());
    EXPECT_EQ(empty.Length(), 0u);

    const QW::CSlice<uint32_t> words(15);
    EXPECT_EQ(words.Length(), 15u);
    for (uint32_t w : words)
    {
        EXPECT_EQ(w, 0u);
    }
}

TEST(SliceTest, CopiesAndSubSlicesShareTheBuffer)
{
    QW::CSlice<int> whole(8);
    std::iota(whole.begin(), whole.end(), 0);
    const QW::CSlice<int> copy = whole;
    // Covers elements 2, 3 and 4 of the whole, so middle[1] is element 3 for every slice that
    // shares the buffer.
    QW::CSlice<int> middle = whole.Sub(2, 3);
    EXPECT_EQ(middle.Length(), 3u);
    EXPECT_EQ(middle[0], 2);
    middle[1] = 100;
    EXPECT_EQ(copy[3], 100);

    // Cut to what the slice holds.
    EXPECT_EQ(whole.Sub(6, 10).Length(), 2u);
    // A start beyond the 8 elements gives length 0 but keeps the buffer, unlike a sub-slice of a
    // slice that has none.
    const QW::CSlice<int> past = whole.Sub(20, 1);
    EXPECT_TRUE(past.HasBuffer());
    EXPECT_EQ(past.Length(), 0u);

    // The buffer lives as long as any slice of it.
    QW::CSlice<int> tail;
    {
        QW::CSlice<int> owner(4);
        owner[3] = 7;
        tail = owner.Sub(3, 1);
    }
    EXPECT_EQ(tail[0], 7);
}

TEST(SliceTest, CopyOwnsAndWrapDoesNot)
{
    std::vector<uint8_t> bytes{1, 2, 3};
    const auto copied = QW::CSlice<uint8_t>::Copy(bytes.data(), bytes.size());
    const QW::CSlice<uint8_t> wrapped(bytes.data(), bytes.size());
    // Changing the source afterwards tells the two apart: the copy keeps 1, the wrapped slice sees
    // 9.
    bytes[0] = 9;
    EXPECT_EQ(copied[0], 1);
    EXPECT_EQ(wrapped[0], 9);
    EXPECT_EQ(wrapped.Data(), bytes.data());

    EXPECT_TRUE(QW::CSlice<uint8_t>::Copy(nullptr, 0).HasBuffer());
    // Null with a length other than zero gives no buffer, whereas null with length 0 above is a
    // valid empty copy.
    EXPECT_FALSE(QW::CSlice<uint8_t>::Copy(nullptr, 5).HasBuffer());
    EXPECT_FALSE(QW::CSlice<uint8_t>(nullptr, 5).HasBuffer());
}

TEST(SliceTest, AKeptHolderLivesAsLongAsAnyCopy)
{
    auto holder = std::make_shared<std::vector<uint8_t>>(8, 4);
    std::weak_ptr<std::vector<uint8_t>> watch = holder;
    QW::CSlice<uint8_t> sub;
    {
        const QW::CSlice<uint8_t> whole(holder, holder->data(), holder->size());
        // Drops the test's own reference, so from here on only slices keep the vector alive.
        holder.reset();
        sub = whole.Sub(2, 3);
        EXPECT_FALSE(watch.expired());
    }
    EXPECT_FALSE(watch.expired()) << "a sub-slice still refers to it";
    EXPECT_EQ(sub[0], 4);
    sub = QW::CSlice<uint8_t>();
    EXPECT_TRUE(watch.expired());
    // A holder alone is not enough: with a null data pointer the slice has no buffer, whatever
    // length is given.
    EXPECT_FALSE(QW::CSlice<uint8_t>(std::make_shared<int>(1), nullptr, 4).HasBuffer());
}
}  // namespace
