#pragma once

// A private board root with a sysfs GPIO tree of plain files, as the simulated board has one.

#include <filesystem>
#include <fstream>
#include <string>

#include "../../support/CommandRun.h"
#include "Path.h"

namespace GpioTest
{
class CGpioRoot
{
public:
    CGpioRoot()
    {
        std::filesystem::create_directories(m_Root("/sys/class/gpio"));
        Write("/sys/class/gpio/export", "");
    }

    // An exported GPIO with its direction and value files.
    void Export(unsigned number, const std::string& direction, const std::string& value)
    {
        std::filesystem::create_directories(m_Root(Folder(number)));
        Write(Folder(number) + "/direction", direction);
        Write(Folder(number) + "/value", value);
        Write(Folder(number) + "/edge", "none\n");
    }

    void Write(const std::string& boardPath, const std::string& text) const
    {
        std::ofstream(m_Root(boardPath), std::ios::binary | std::ios::trunc) << text;
    }
    std::string Read(const std::string& boardPath) const { return TestSupport::ReadWhole(m_Root(boardPath)); }
    std::string File(unsigned number, const std::string& name) const { return Read(Folder(number) + "/" + name); }

    static std::string Folder(unsigned number) { return "/sys/class/gpio/gpio" + std::to_string(number); }

private:
    QW::Path::CScopedRoot m_Root;
};
}  // namespace GpioTest
