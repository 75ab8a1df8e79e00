#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace QW
{
// A shared, reference-counted pointer. The count is atomic; the deleter runs when the last
// reference is dropped (by DelRef or destruction).
template <class T>
class CPtrRef
{
public:
    using Deleter_t = std::function<void(T*)>;

    CPtrRef() = default;
    explicit CPtrRef(T* object) : m_Ptr(object) {}
    CPtrRef(T* object, Deleter_t deleter) : m_Ptr(object, std::move(deleter)) {}
    explicit CPtrRef(std::shared_ptr<T> ptr) : m_Ptr(std::move(ptr)) {}

    template <class... A>
    static CPtrRef Make(A&&... args)
    {
        return CPtrRef(std::make_shared<T>(std::forward<A>(args)...));
    }

    // Drops this reference; the deleter runs if it was the last one.
    void DelRef() { m_Ptr.reset(); }

    T* Get() const { return m_Ptr.get(); }
    T* operator->() const { return m_Ptr.get(); }
    template <class U = T>
    std::enable_if_t<!std::is_void_v<U>, U&> operator*() const
    {
        return *m_Ptr;
    }
    long UseCount() const { return m_Ptr.use_count(); }
    bool IsEmpty() const { return !m_Ptr; }
    explicit operator bool() const { return static_cast<bool>(m_Ptr); }
    bool operator==(const CPtrRef& other) const { return m_Ptr == other.m_Ptr; }

    const std::shared_ptr<T>& Shared() const { return m_Ptr; }

private:
    std::shared_ptr<T> m_Ptr;
};

// Deleters for the single counters some owners share between threads.
struct PtrRefDeleters
{
    static void DeleteUInt32(uint32_t* p) { delete p; }
    static void DeleteUInt8(uint8_t* p) { delete p; }
};
}  // namespace QW
