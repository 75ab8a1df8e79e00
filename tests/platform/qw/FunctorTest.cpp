/*
 * Checks CFunctor, a callable value that can wrap a method on an object, a plain function or any
 * callable object. The tests cover when two functors count as equal, what an empty one does when
 * called, and how long a wrapped callable and its bound values live. Wrapped methods refer to the
 * caller's object, so calls made through separate functors add up in the same Target or Derived.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CFunctor.h"

namespace
{
struct Target
{
    int total = 0;
    void Add(int v) { total += v; }
    void Sub(int v) { total -= v; }
    int Get() const { return total; }
    int Sum(int a, int b, int c, int d) { return total + a + b + c + d; }
};

struct Base
{
    virtual ~Base() = default;
    int calls = 0;
    virtual void Handle() { ++calls; }
};
// The virtual destructor and the data member give this base a size of its own, which pushes Base
// to a non-zero offset inside Derived.
struct Other
{
    virtual ~Other() = default;
    int padding = 0;
};
// The Base part sits behind Other, so a Derived* and its Base* differ.
struct Derived : Other, Base
{
    // Adds 10 where the base version adds 1, so the total tells which one ran: two calls give 20
    // here and would give 2 there.
    void Handle() override { calls += 10; }
};

int Twice(int v)
{
    return 2 * v;
}
int Thrice(int v)
{
    return 3 * v;
}

TEST(FunctorTest, EqualityIsSameMethodOnSameObject)
{
    Target a;
    Target b;
    const QW::CFunctor<void(int)> addA(&a, &Target::Add);
    EXPECT_EQ(addA, QW::MakeFunctor(&a, &Target::Add));
    EXPECT_NE(addA, QW::MakeFunctor(&a, &Target::Sub));
    EXPECT_NE(addA, QW::MakeFunctor(&b, &Target::Add));

    EXPECT_EQ(QW::CFunctor<int(int)>(&Twice), QW::CFunctor<int(int)>(&Twice));
    EXPECT_NE(QW::CFunctor<int(int)>(&Twice), QW::CFunctor<int(int)>(&Thrice));

    auto lambda = [](int v) { return v + 1; };
    // Equality of wrapped callables goes by the wrapping, not by the code: a copy of the functor
    // is equal, while wrapping the same lambda a second time gives a different one.
    const auto made = QW::CFunctor<int(int)>::FromCallable(lambda);
    const auto copy = made;
    EXPECT_EQ(made, copy);
    EXPECT_NE(made, QW::CFunctor<int(int)>::FromCallable(lambda));
    EXPECT_NE(made, QW::CFunctor<int(int)>());

    EXPECT_EQ(QW::CFunctor<void()>(), QW::CFunctor<void()>());
}

TEST(FunctorTest, CallsAndEmpty)
{
    Target t;
    t.total = 5;
    QW::MakeFunctor(&t, &Target::Add)(3);
    EXPECT_EQ(QW::MakeFunctor(&t, &Target::Get)(), 8);
    // The total is already 5 + 3 = 8 from the call to Add, and 1 + 2 + 3 + 4 brings it to 18.
    EXPECT_EQ(QW::MakeFunctor(&t, &Target::Sum)(1, 2, 3, 4), 18);
    EXPECT_EQ(QW::CFunctor<int(int)>(&Twice)(21), 42);

    // Calling an empty functor is allowed: it returns a default value of the result type, or does
    // nothing for void.
    QW::CFunctor<bool()> none;
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_FALSE(none());
    EXPECT_EQ(QW::CFunctor<std::string(int)>()(1), "");
    QW::CFunctor<void(int)> nothing;
    nothing(1);
    // A null function pointer counts as no callable at all, so the functor is empty rather than
    // one that would jump to null.
    EXPECT_TRUE(QW::CFunctor<int(int)>(static_cast<int (*)(int)>(nullptr)).IsEmpty());
}

TEST(FunctorTest, InheritedMethodOnDerivedObject)
{
    Derived d;
    Base* asBase = &d;
    // The Derived pointer has to be converted to Base before it is stored or compared; the raw
    // addresses differ and would make the two functors unequal.
    const auto viaDerived = QW::CFunctor<void()>(&d, &Base::Handle);
    const auto viaBase = QW::MakeFunctor(asBase, &Base::Handle);
    EXPECT_EQ(viaDerived, viaBase);
    viaDerived();
    viaBase();
    EXPECT_EQ(d.calls, 20);  // virtual dispatch reaches the override
}

TEST(FunctorTest, CallableOutlivesTheFunctorDuringItsCall)
{
    // The callable resets the only functor holding it while it runs.
    QW::CFunctor<void()> slot;
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    slot = QW::CFunctor<void()>::FromCallable([&slot, alive]() {
        slot = QW::CFunctor<void()>();
        ++*alive;  // still valid: the call holds a reference
    });
    // The copy captured by the callable is now the last owner, so the weak pointer expires exactly
    // when the callable is destroyed.
    alive.reset();
    slot();
    EXPECT_TRUE(slot.IsEmpty());
    EXPECT_TRUE(watch.expired());
}

TEST(FunctorTest, BindVoidKeepsTheValue)
{
    std::vector<std::string> seen;
    auto handler = QW::CFunctor<void(const std::string&)>::FromCallable(
        [&seen](const std::string& s) { seen.push_back(s); });
    QW::CFunctor<void()> bound;
    {
        // This string is gone before the first call, so the bound functor must hold its own copy.
        // Calling twice shows that the first call does not use that copy up.
        std::string text = "instance 3";
        bound = QW::BindVoid(handler, text);
    }
    bound();
    bound();
    EXPECT_EQ(seen, (std::vector<std::string>{"instance 3", "instance 3"}));

    // A void signature drops the result of a callable that has one.
    int calls = 0;
    QW::CFunctor<void()>::FromCallable([&calls]() { return ++calls; })();
    EXPECT_EQ(calls, 1);
}

TEST(FunctorTest, MovedFromFunctorStillCallsItsCallable)
{
    int calls = 0;
    auto source = QW::CFunctor<void()>::FromCallable([&calls]() { ++calls; });
    {
        // The functor moved to is destroyed at the end of this block, and the source must still
        // work after that.
        QW::CFunctor<void()> moved(std::move(source));
        moved();
    }
    source();  // NOLINT(bugprone-use-after-move): a move leaves a working copy behind
    EXPECT_EQ(calls, 2);
}
}  // namespace
