#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Vzm
{
// Makes one kind of plug-in object.
template <class T>
class IPluginRegistrar
{
public:
    virtual ~IPluginRegistrar() = default;
    virtual std::unique_ptr<T> Create() const = 0;
};

template <class T, class Concrete>
class CPluginRegistrar : public IPluginRegistrar<T>
{
public:
    std::unique_ptr<T> Create() const override { return std::make_unique<Concrete>(); }
};

// The process-wide registry of the plug-ins of one kind, by name; made on first use.
template <class T>
class PluginFactory
{
public:
    static PluginFactory& Instance()
    {
        static PluginFactory factory;
        return factory;
    }

    // Replaces a registrar of the same name.
    void Register(const std::string& name, std::shared_ptr<const IPluginRegistrar<T>> registrar)
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        m_Registrars[name] = std::move(registrar);
    }
    void Unregister(const std::string& name)
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        m_Registrars.erase(name);
    }
    // Null when no registrar has the name.
    std::shared_ptr<const IPluginRegistrar<T>> GetRegistrar(const std::string& name) const
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        const auto found = m_Registrars.find(name);
        return found == m_Registrars.end() ? nullptr : found->second;
    }

private:
    PluginFactory() = default;

    mutable std::mutex m_Mutex;  // guards m_Registrars
    std::map<std::string, std::shared_ptr<const IPluginRegistrar<T>>> m_Registrars;
};
}  // namespace Vzm
