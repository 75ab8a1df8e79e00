#include "Plugin.h"

#include "FfmpegPictureScaler.h"
#include "PluginFactory.h"

#include <log4cpp/Category.hh>

#include <memory>

namespace Vzm
{
Plugin& Plugin::Instance()
{
    static Plugin plugin;
    return plugin;
}

bool Plugin::Initialize(const std::string& name)
{
    if (name != "ffmpeg")
    {
        log4cpp::Category::getInstance("vzm.plugin").error("Initialize(): no plug-in set %s", name.c_str());
        return false;
    }
    PluginFactory<PictureScaler>::Instance().Register(
        name, std::make_shared<CPluginRegistrar<PictureScaler, FfmpegPictureScaler>>());
    return true;
}
}  // namespace Vzm
