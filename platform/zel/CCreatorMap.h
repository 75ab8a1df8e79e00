#pragma once

#include <map>
#include <mutex>
#include <string>

namespace ZEL
{
// A process-wide map from key text to creator, shared by the validator and the named-functor
// registries. The map and its lock are function-local statics: creators built during static
// initialisation, in any order, find them constructed, and they outlive every such creator.
template <class Creator>
class CCreatorMap
{
public:
    using Map_t = std::map<std::string, Creator*>;

    static Map_t& Map()
    {
        static Map_t map;
        return map;
    }

    // Enters creator under key. With replace an entry of the same key is replaced; without, the
    // creator already there keeps the key. Returns whether creator holds the key afterwards.
    static bool Put(const std::string& key, Creator* creator, bool replace)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        auto [it, inserted] = Map().emplace(key, creator);
        if (!inserted && replace)
        {
            it->second = creator;
        }
        return it->second == creator;
    }

    // Removes key only when its entry is this creator, never another's.
    static void Remove(const std::string& key, const Creator* creator)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        auto it = Map().find(key);
        if (it != Map().end() && it->second == creator)
        {
            Map().erase(it);
        }
    }

    // The object the creator under key makes (owned by the caller), or null when there is none.
    static auto Create(const std::string& key) -> decltype(static_cast<const Creator*>(nullptr)->Create())
    {
        std::lock_guard<std::mutex> lock(Mutex());
        auto it = Map().find(key);
        return it != Map().end() && it->second != nullptr ? it->second->Create() : nullptr;
    }

    static bool Contains(const std::string& key)
    {
        std::lock_guard<std::mutex> lock(Mutex());
        return Map().count(key) != 0;
    }

private:
    static std::mutex& Mutex()
    {
        static std::mutex mutex;
        return mutex;
    }
};
}  // namespace ZEL
