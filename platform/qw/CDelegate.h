#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "CFunctor.h"

namespace QW
{
template <class Signature>
class CDelegate;

// A list of functors of one signature, called oldest subscription first.
//
// The list is copy-on-write: a delivery takes the current list and calls it without any lock, so
// subscribers may subscribe and unsubscribe (themselves included) from any thread while a delivery
// runs. The delivery in progress finishes with the functors it started with; the next one sees the
// change. Unsubscribe never waits for a delivery in progress, so the owner of a subscriber that is
// about to be destroyed stops the publisher first (or unsubscribes on the publisher's thread).
template <class R, class... Args>
class CDelegate<R(Args...)>
{
public:
    using Functor_t = CFunctor<R(Args...)>;

    CDelegate() = default;
    CDelegate(const CDelegate& other) : m_List(other.Snapshot()) {}
    CDelegate& operator=(const CDelegate& other)
    {
        if (this != &other)
        {
            List_p list = other.Snapshot();
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_List = std::move(list);
        }
        return *this;
    }

    // Adds a copy at the end; a functor subscribed twice is called twice. Returns the new count.
    size_t Subscribe(const Functor_t& functor)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        auto list = m_List ? std::make_shared<List_t>(*m_List) : std::make_shared<List_t>();
        list->push_back(functor);
        m_List = std::move(list);
        return m_List->size();
    }

    // Removes the most recently subscribed functor equal to the given one (nothing when none).
    // Returns the new count.
    size_t Unsubscribe(const Functor_t& functor)
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!m_List)
        {
            return 0;
        }
        for (size_t i = m_List->size(); i > 0; --i)
        {
            if ((*m_List)[i - 1] == functor)
            {
                auto list = std::make_shared<List_t>(*m_List);
                list->erase(list->begin() + static_cast<std::ptrdiff_t>(i - 1));
                m_List = std::move(list);
                break;
            }
        }
        return m_List->size();
    }

    // Calls every functor once with the same arguments, oldest first. Returns the result of the most
    // recently subscribed functor, R() (false for bool) when there is none.
    R Recurse(Args... args) const
    {
        List_p list = Snapshot();
        if (!list || list->empty())
        {
            return R();
        }
        const size_t last = list->size() - 1;
        for (size_t i = 0; i < last; ++i)
        {
            (*list)[i](args...);
        }
        return (*list)[last](args...);
    }
    R operator()(Args... args) const { return Recurse(args...); }

    size_t Count() const
    {
        List_p list = Snapshot();
        return list ? list->size() : 0;
    }
    bool IsEmpty() const { return Count() == 0; }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_List.reset();
    }

private:
    using List_t = std::vector<Functor_t>;
    using List_p = std::shared_ptr<const List_t>;

    List_p Snapshot() const
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_List;
    }

    mutable std::mutex m_Mutex;
    List_p m_List;  // never changed in place once published
};
}  // namespace QW
