/*
 * Checks how a delegate keeps and calls its subscribers: in the order they were added, with the
 * result of the last one returned, and from a list that may change while a call is running.
 * MakeFunctor binds an object and a method, and two such functors are equal only if both match;
 * FromCallable wraps a lambda instead. Recurse and operator() both deliver a call.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CDelegate.h"

namespace
{
// Records calls as "<name>:<argument>".
struct Recorder
{
    std::string name;
    // Shared by several recorders, so that one vector shows the order across objects. It is not
    // owned and must be set before the first call, since On and Other use it unchecked.
    std::vector<std::string>* log = nullptr;

    void On(int value) { log->push_back(name + ":" + std::to_string(value)); }
    void Other(int value) { log->push_back(name + "-other:" + std::to_string(value)); }
};

// A subscriber with a fixed result. It counts its calls, so a test can see that it ran even when
// its result was discarded.
struct Answer
{
    int value;
    int calls = 0;
    bool Get()
    {
        ++calls;
        return value != 0;
    }
    int Number()
    {
        ++calls;
        return value;
    }
};

TEST(CDelegateTest, CallsOldestFirstAndUnsubscribesTheMostRecentEqualEntry)
{
    std::vector<std::string> log;
    Recorder a{"a", &log};
    Recorder b{"b", &log};
    QW::CDelegate<void(int)> delegate;

    // Subscribe returns the number of entries after the addition. Equal functors are not merged:
    // a's On is both entry 1 and entry 3.
    EXPECT_EQ(delegate.Subscribe(QW::MakeFunctor(&a, &Recorder::On)), 1u);
    EXPECT_EQ(delegate.Subscribe(QW::MakeFunctor(&b, &Recorder::On)), 2u);
    EXPECT_EQ(delegate.Subscribe(QW::MakeFunctor(&a, &Recorder::On)), 3u);
    // Same object but another method, so this entry is not equal to a's On and outlives the
    // removals below.
    EXPECT_EQ(delegate.Subscribe(QW::MakeFunctor(&a, &Recorder::Other)), 4u);

    delegate.Recurse(1);
    EXPECT_EQ(log, (std::vector<std::string>{"a:1", "b:1", "a:1", "a-other:1"}));

    // One of the two equal entries goes: the later one, so "a" still comes before "b".
    EXPECT_EQ(delegate.Unsubscribe(QW::MakeFunctor(&a, &Recorder::On)), 3u);
    log.clear();
    delegate(2);
    EXPECT_EQ(log, (std::vector<std::string>{"a:2", "b:2", "a-other:2"}));

    // Nothing equal: nothing removed.
    Recorder c{"c", &log};
    EXPECT_EQ(delegate.Unsubscribe(QW::MakeFunctor(&c, &Recorder::On)), 3u);
    // The last entry for a's On goes, leaving b's On and a's Other. The second attempt finds no
    // match and the count stays at 2.
    EXPECT_EQ(delegate.Unsubscribe(QW::MakeFunctor(&a, &Recorder::On)), 2u);
    EXPECT_EQ(delegate.Unsubscribe(QW::MakeFunctor(&a, &Recorder::On)), 2u);
    EXPECT_EQ(delegate.Count(), 2u);

    delegate.Clear();
    EXPECT_TRUE(delegate.IsEmpty());
    EXPECT_EQ(delegate.Unsubscribe(QW::MakeFunctor(&b, &Recorder::On)), 0u);
    delegate.Recurse(3);  // no subscriber: nothing happens
}

TEST(CDelegateTest, ReturnsTheMostRecentSubscribersResult)
{
    // Without subscribers there is no result to pass on, so the caller gets the zero value of the
    // return type: false here, 0 for the int delegate below.
    QW::CDelegate<bool()> empty;
    EXPECT_FALSE(empty.Recurse());

    Answer yes{1};
    Answer no{0};
    QW::CDelegate<bool()> delegate;
    delegate.Subscribe(QW::MakeFunctor(&yes, &Answer::Get));
    delegate.Subscribe(QW::MakeFunctor(&no, &Answer::Get));
    // Both subscribers run, but the one added last decides. Once it is removed, the result of yes
    // counts again, which makes two calls for yes and one for no.
    EXPECT_FALSE(delegate.Recurse());
    delegate.Unsubscribe(QW::MakeFunctor(&no, &Answer::Get));
    EXPECT_TRUE(delegate.Recurse());
    EXPECT_EQ(yes.calls, 2);
    EXPECT_EQ(no.calls, 1);

    Answer seven{7};
    Answer eight{8};
    QW::CDelegate<int()> numbers;
    EXPECT_EQ(numbers(), 0);
    numbers.Subscribe(QW::MakeFunctor(&eight, &Answer::Number));
    numbers.Subscribe(QW::MakeFunctor(&seven, &Answer::Number));
    EXPECT_EQ(numbers(), 7);
    EXPECT_EQ(eight.calls, 1);
}

TEST(CDelegateTest, EveryCallGetsTheSameArguments)
{
    // Each lambda moves its own parameter into seen. Were the delegate to give its argument away
    // on the first call, only the first entry would be sure to hold the 100 characters.
    QW::CDelegate<void(std::string)> delegate;
    std::vector<std::string> seen;
    for (int i = 0; i < 3; ++i)
    {
        delegate.Subscribe(QW::CFunctor<void(std::string)>::FromCallable(
            [&seen](std::string text) { seen.push_back(std::move(text)); }));
    }
    delegate.Recurse(std::string(100, 'x'));  // a by-value argument must not be moved away
    EXPECT_EQ(seen, std::vector<std::string>(3, std::string(100, 'x')));
}

// A subscriber that removes itself (or adds another) while being called.
struct SelfRemover
{
    QW::CDelegate<void()>* delegate = nullptr;
    // Added by Once after it has removed itself, so the list both shrinks and grows within one
    // call. Left empty, it is skipped.
    QW::CDelegate<void()>::Functor_t extra;
    int calls = 0;

    void Once()
    {
        ++calls;
        // A newly made functor is enough to find the entry, because the match is by object and
        // method and needs no handle from Subscribe.
        delegate->Unsubscribe(QW::MakeFunctor(this, &SelfRemover::Once));
        if (!extra.IsEmpty())
        {
            delegate->Subscribe(extra);
        }
    }
};

TEST(CDelegateTest, SubscriberChangesTheListDuringACall)
{
    QW::CDelegate<void()> delegate;
    int after = 0;
    SelfRemover remover;
    remover.delegate = &delegate;
    remover.extra = QW::CFunctor<void()>::FromCallable([&after]() { ++after; });
    int later = 0;
    delegate.Subscribe(QW::MakeFunctor(&remover, &SelfRemover::Once));
    delegate.Subscribe(QW::CFunctor<void()>::FromCallable([&later]() { ++later; }));

    // The delivery in progress finishes with the functors it started with.
    delegate.Recurse();
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(later, 1);
    EXPECT_EQ(after, 0);
    // One entry left and one joined: 2 - 1 + 1 = 2.
    EXPECT_EQ(delegate.Count(), 2u);

    // The next one sees the change.
    delegate.Recurse();
    EXPECT_EQ(remover.calls, 1);
    EXPECT_EQ(later, 2);
    EXPECT_EQ(after, 1);
}

TEST(CDelegateTest, SubscribeAndUnsubscribeFromAnotherThreadDuringDelivery)
{
    QW::CDelegate<void(int)> delegate;
    std::atomic<long> stable{0};
    std::atomic<long> churn{0};
    const auto stableFunctor = QW::CFunctor<void(int)>::FromCallable([&stable](int v) { stable += v; });
    delegate.Subscribe(stableFunctor);

    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    std::thread other([&]() {
        // Each pass adds a callable that exists only in the delegate's list, then removes it again.
        while (!stop.load())
        {
            auto f = QW::CFunctor<void(int)>::FromCallable([&churn](int v) { churn += v; });
            delegate.Subscribe(f);
            delegate.Subscribe(stableFunctor);
            delegate.Unsubscribe(stableFunctor);
            delegate.Unsubscribe(f);
            ++rounds;
        }
    });

    const int deliveries = 20000;
    // Runs past 20000 deliveries until the other thread has done 100 rounds, so the two overlap
    // even if that thread starts late.
    for (int i = 0; i < deliveries || rounds.load() < 100; ++i)
    {
        // A delivery that meets the second copy of stableFunctor adds 2 to stable instead of 1,
        // which is why the total is checked against a lower bound.
        delegate.Recurse(1);
    }
    stop = true;
    other.join();

    // The first subscriber is never removed (only the later equal copy is), so it saw every call.
    EXPECT_GE(stable.load(), deliveries);
    // Each round removes what it added, so only the first subscription is left after the join.
    EXPECT_EQ(delegate.Count(), 1u);
}
}  // namespace
