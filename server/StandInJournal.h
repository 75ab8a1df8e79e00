#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "CDelegate.h"

namespace log4cpp
{
class Category;
}

// What the stand-ins of components still to be built record of their lives, in the order it
// happened across the process: "built X", "destroyed X", "subscribed X::Event",
// "unsubscribed X::Event" and "called X::Operation". A stand-in keeps its arguments, offers its
// real delegates and does nothing else; the journal lets the unit's start and stop be followed
// through them. Any thread may record; the latest MAX_ENTRIES are kept.
class StandInJournal
{
public:
    static constexpr size_t MAX_ENTRIES = 4096;

    static void Record(const std::string& entry);
    static std::vector<std::string> Entries();
    static void Clear();

    // Each records its entry and logs it at debug level on the component's category, as
    // "<Class>(): built" and so on.
    static void Built(log4cpp::Category& log, const char* component);
    static void Destroyed(log4cpp::Category& log, const char* component);
    static void Subscribed(log4cpp::Category& log, const char* component, const char* event);
    static void Unsubscribed(log4cpp::Category& log, const char* component, const char* event);
    static void Called(log4cpp::Category& log, const char* component, const char* operation);
};

// A stand-in's delegate: a real QW::CDelegate whose subscriptions are journaled under the
// component and event it is given.
template <class Signature>
class JournaledDelegate : public QW::CDelegate<Signature>
{
public:
    using Functor_t = typename QW::CDelegate<Signature>::Functor_t;

    JournaledDelegate(log4cpp::Category& log, const char* component, const char* event)
        : m_Log(log), m_Component(component), m_Event(event)
    {
    }

    size_t Subscribe(const Functor_t& functor)
    {
        StandInJournal::Subscribed(m_Log, m_Component, m_Event);
        return QW::CDelegate<Signature>::Subscribe(functor);
    }
    size_t Unsubscribe(const Functor_t& functor)
    {
        StandInJournal::Unsubscribed(m_Log, m_Component, m_Event);
        return QW::CDelegate<Signature>::Unsubscribe(functor);
    }

private:
    log4cpp::Category& m_Log;
    const char* m_Component;
    const char* m_Event;
};
