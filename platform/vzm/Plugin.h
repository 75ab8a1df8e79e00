#pragma once

#include <string>

namespace Vzm
{
// Loads the built-in plug-in sets: "ffmpeg" registers the scaler "ffmpeg" with
// PluginFactory<PictureScaler>.
class Plugin
{
public:
    static Plugin& Instance();

    // False for a set that does not exist. Loading a set again registers it again.
    bool Initialize(const std::string& name);

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

private:
    Plugin() = default;
};
}  // namespace Vzm
