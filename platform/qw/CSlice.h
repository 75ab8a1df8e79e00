#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <memory>
#include <utility>

namespace QW
{
// A span over a reference-counted buffer. Copies and sub-slices share the buffer; a slice made
// from memory it does not own (a mapping, a unit's bytes) only refers to it and never frees it.
// A default slice has no buffer at all, which callers test apart from an empty one.
template <class T>
class CSlice
{
public:
    CSlice() = default;

    // A new zero-filled buffer of n elements (an empty buffer when n is 0).
    explicit CSlice(size_t n) : m_Owner(new T[n == 0 ? 1 : n]()), m_Length(n)
    {
        m_Data = m_Owner.get();
    }

    // Refers to memory it does not own, without copying. A null pointer gives no buffer.
    CSlice(T* data, size_t n) : m_Data(data), m_Length(data ? n : 0) {}

    // Refers to memory that `keeper` holds (a mapping, say), keeping it alive while any copy of
    // the slice lives. A null pointer gives no buffer.
    CSlice(std::shared_ptr<void> keeper, T* data, size_t n)
        : m_Owner(data ? std::shared_ptr<T[]>(std::move(keeper), data) : nullptr),
          m_Data(data),
          m_Length(data ? n : 0)
    {
    }

    static CSlice Copy(const T* data, size_t n)
    {
        if (data == nullptr && n != 0)
        {
            return CSlice();
        }
        CSlice slice(n);
        std::copy(data, data + n, slice.m_Data);
        return slice;
    }

    T* Data() const { return m_Data; }
    T& operator[](size_t i) const
    {
        assert(i < m_Length);
        return m_Data[i];
    }
    size_t Length() const { return m_Length; }
    bool HasBuffer() const { return m_Data != nullptr; }

    // n elements from offset, sharing the buffer; cut to what the slice holds.
    CSlice Sub(size_t offset, size_t n) const
    {
        CSlice sub(*this);
        if (m_Data == nullptr)
        {
            return sub;
        }
        offset = std::min(offset, m_Length);
        sub.m_Data = m_Data + offset;
        sub.m_Length = std::min(n, m_Length - offset);
        return sub;
    }

    T* begin() const { return m_Data; }
    T* end() const { return m_Data + m_Length; }

private:
    std::shared_ptr<T[]> m_Owner;  // empty for memory the slice does not own
    T* m_Data = nullptr;
    size_t m_Length = 0;
};
}  // namespace QW
