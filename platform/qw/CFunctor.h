#pragma once

#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "CPtrRef.h"

namespace QW
{
template <class Signature>
class CFunctor;

namespace INTERNAL
{
// Storage for a member-function or plain-function pointer, compared byte for byte.
struct MethodStore
{
    alignas(void*) unsigned char bytes[2 * sizeof(void*)] = {};

    template <class M>
    void Put(M method)
    {
        static_assert(sizeof(M) <= sizeof(bytes), "method pointer too large");
        std::memcpy(bytes, &method, sizeof(M));
    }
    template <class M>
    M Take() const
    {
        M method;
        std::memcpy(&method, bytes, sizeof(M));
        return method;
    }
    bool operator==(const MethodStore& other) const
    {
        return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
    }
};

// Gives the trampoline (Wrapper) that calls a member function of class C on the functor's object.
template <class C, class R, class... Args>
struct CMemberFunctorFactory
{
    using Method_t = R (C::*)(Args...);
    using ConstMethod_t = R (C::*)(Args...) const;

    static R Wrapper(const CFunctor<R(Args...)>& f, Args... args)
    {
        C* obj = static_cast<C*>(f.Object());
        return (obj->*(f.Method().template Take<Method_t>()))(std::forward<Args>(args)...);
    }
    static R ConstWrapper(const CFunctor<R(Args...)>& f, Args... args)
    {
        const C* obj = static_cast<const C*>(f.Object());
        return (obj->*(f.Method().template Take<ConstMethod_t>()))(std::forward<Args>(args)...);
    }
};

template <class C, class R>
using CMemberFunctorFactory0 = CMemberFunctorFactory<C, R>;
template <class C, class R, class A1>
using CMemberFunctorFactory1 = CMemberFunctorFactory<C, R, A1>;
template <class C, class R, class A1, class A2>
using CMemberFunctorFactory2 = CMemberFunctorFactory<C, R, A1, A2>;
template <class C, class R, class A1, class A2, class A3>
using CMemberFunctorFactory3 = CMemberFunctorFactory<C, R, A1, A2, A3>;
template <class C, class R, class A1, class A2, class A3, class A4>
using CMemberFunctorFactory4 = CMemberFunctorFactory<C, R, A1, A2, A3, A4>;
}  // namespace INTERNAL

// A callable made of a trampoline, a shared holder (may be empty) and an object pointer. Two
// functors are equal when they call the same function on the same object; bound values are not
// compared, which is what unsubscribing relies on.
template <class R, class... Args>
class CFunctor<R(Args...)>
{
public:
    using Trampoline_t = R (*)(const CFunctor&, Args...);

    CFunctor() = default;
    // Copies only: a moved-from functor would keep its trampoline but lose the holder it calls into.
    CFunctor(const CFunctor&) = default;
    CFunctor& operator=(const CFunctor&) = default;

    // The object may be of a class derived from the method's class (a handler inherited from a
    // base); the pointer is adjusted to the method's class so that both spellings compare equal.
    template <class O, class C, std::enable_if_t<std::is_convertible_v<O*, C*>, int> = 0>
    CFunctor(O* obj, R (C::*method)(Args...))
        : m_Trampoline(&INTERNAL::CMemberFunctorFactory<C, R, Args...>::Wrapper),
          m_Object(static_cast<C*>(obj))
    {
        m_Method.Put(method);
    }

    template <class O, class C, std::enable_if_t<std::is_convertible_v<const O*, const C*>, int> = 0>
    CFunctor(const O* obj, R (C::*method)(Args...) const)
        : m_Trampoline(&INTERNAL::CMemberFunctorFactory<C, R, Args...>::ConstWrapper),
          m_Object(const_cast<C*>(static_cast<const C*>(obj)))
    {
        m_Method.Put(method);
    }

    CFunctor(R (*fn)(Args...)) : m_Trampoline(fn ? &CallPlain : nullptr)  // NOLINT: implicit on purpose
    {
        m_Method.Put(fn);
    }

    // Any callable, kept in the shared holder; equal only to its own copies.
    template <class F>
    static CFunctor FromCallable(F&& callable)
    {
        using Stored = std::decay_t<F>;
        CFunctor f;
        auto holder = std::make_shared<Stored>(std::forward<F>(callable));
        f.m_Object = holder.get();
        f.m_Holder = CPtrRef<void>(std::shared_ptr<void>(holder));
        f.m_Trampoline = &CallStored<Stored>;
        return f;
    }

    R operator()(Args... args) const
    {
        if (m_Trampoline == nullptr)
        {
            return R();
        }
        CPtrRef<void> keep = m_Holder;  // the holder outlives the call even if this functor is reset
        return m_Trampoline(*this, std::forward<Args>(args)...);
    }

    bool IsEmpty() const { return m_Trampoline == nullptr; }
    explicit operator bool() const { return m_Trampoline != nullptr; }

    bool operator==(const CFunctor& other) const
    {
        return m_Trampoline == other.m_Trampoline && m_Object == other.m_Object && m_Method == other.m_Method;
    }
    bool operator!=(const CFunctor& other) const { return !(*this == other); }

    void* Object() const { return m_Object; }
    const INTERNAL::MethodStore& Method() const { return m_Method; }

private:
    static R CallPlain(const CFunctor& f, Args... args)
    {
        return (f.m_Method.template Take<R (*)(Args...)>())(std::forward<Args>(args)...);
    }
    template <class Stored>
    static R CallStored(const CFunctor& f, Args... args)
    {
        Stored& callable = *static_cast<Stored*>(f.m_Object);
        if constexpr (std::is_void_v<R>)
        {
            callable(std::forward<Args>(args)...);  // a result the signature drops is discarded
        }
        else
        {
            return callable(std::forward<Args>(args)...);
        }
    }

    Trampoline_t m_Trampoline = nullptr;
    CPtrRef<void> m_Holder;
    void* m_Object = nullptr;
    INTERNAL::MethodStore m_Method;
};

// Deduces the signature from a member function.
template <class O, class C, class R, class... Args>
CFunctor<R(Args...)> MakeFunctor(O* obj, R (C::*method)(Args...))
{
    return CFunctor<R(Args...)>(obj, method);
}
template <class O, class C, class R, class... Args>
CFunctor<R(Args...)> MakeFunctor(const O* obj, R (C::*method)(Args...) const)
{
    return CFunctor<R(Args...)>(obj, method);
}

// A functor without arguments that calls f with the value bound now.
template <class A, class B>
CFunctor<void()> BindVoid(const CFunctor<void(A)>& f, B&& arg)
{
    return CFunctor<void()>::FromCallable(
        [f, value = std::decay_t<A>(std::forward<B>(arg))]() mutable { f(value); });
}
}  // namespace QW
