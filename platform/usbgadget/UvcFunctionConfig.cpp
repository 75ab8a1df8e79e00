#include "UvcFunctionConfig.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <system_error>

#include "ConfigfsWriter.h"
#include "Path.h"

namespace
{
namespace fs = std::filesystem;

constexpr size_t MAX_ATTRIBUTE = 4096;
constexpr size_t GUID_SIZE = 16;
// The interface numbers a tree that was never bound holds: the control interface first.
constexpr unsigned int DEFAULT_CONTROL_INTERFACE = 0;
constexpr unsigned int DEFAULT_STREAMING_INTERFACE = 1;

bool ReadText(const fs::path& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(MAX_ATTRIBUTE, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    return true;
}

bool ParseNumber(const std::string& text, unsigned int& value)
{
    const char* begin = text.c_str();
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    if (*begin < '0' || *begin > '9')
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long number = std::strtoul(begin, &end, 0);
    while (*end == '\n' || *end == ' ')
        ++end;
    if (errno != 0 || *end != '\0' || number > 0xffffffffUL)
        return false;
    value = static_cast<unsigned int>(number);
    return true;
}

bool ReadNumber(const fs::path& path, unsigned int& value)
{
    std::string text;
    return ReadText(path, text) && ParseNumber(text, value);
}

// One interval a line, as the kernel lists them.
bool ReadIntervals(const fs::path& path, std::vector<unsigned int>& intervals)
{
    std::string text;
    if (!ReadText(path, text))
        return false;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        if (line.empty())
            continue;
        unsigned int interval = 0;
        if (!ParseNumber(line, interval))
            return false;
        intervals.push_back(interval);
    }
    return true;
}

std::vector<fs::path> Folders(const fs::path& dir)
{
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error))
            folders.push_back(it->path());
    std::sort(folders.begin(), folders.end());
    return folders;
}

uint32_t FourCC(const char* text)
{
    return v4l2_fourcc(text[0], text[1], text[2], text[3]);
}

// An uncompressed format's FourCC from its GUID: the GUID's first four bytes, but YUY2 is V4L2's
// YUYV. A tree without the attribute (not configfs) holds the kernel's default, YUY2.
uint32_t UncompressedFourCC(const fs::path& formatDir)
{
    std::string guid;
    if (!ReadText(formatDir / "guidFormat", guid) || guid.size() < GUID_SIZE)
        return V4L2_PIX_FMT_YUYV;
    const uint32_t code = FourCC(guid.data());
    return code == FourCC("YUY2") ? V4L2_PIX_FMT_YUYV : code;
}

bool ParseFrame(const fs::path& dir, uvc_function_config_frame& frame)
{
    return ReadNumber(dir / "bFrameIndex", frame.index) && ReadNumber(dir / "wWidth", frame.width) &&
           ReadNumber(dir / "wHeight", frame.height) &&
           ReadIntervals(dir / "dwFrameInterval", frame.intervals);
}

bool ParseFormat(const fs::path& dir, uint32_t fourcc, uvc_function_config_format& format)
{
    if (!ReadNumber(dir / "bFormatIndex", format.index))
        return false;
    format.fcc = fourcc;
    for (const fs::path& frameDir : Folders(dir))
    {
        uvc_function_config_frame frame;
        if (!ParseFrame(frameDir, frame))
            return false;
        format.frames.push_back(std::move(frame));
    }
    std::stable_sort(format.frames.begin(), format.frames.end(),
                     [](const auto& a, const auto& b) { return a.index < b.index; });
    return true;
}

bool ParseFunction(const fs::path& dir, uvc_function_config& config)
{
    if (!ReadNumber(dir / "control" / "bInterfaceNumber", config.control_interface))
        config.control_interface = DEFAULT_CONTROL_INTERFACE;
    if (!ReadNumber(dir / "streaming" / "bInterfaceNumber", config.streaming_interface))
        config.streaming_interface = DEFAULT_STREAMING_INTERFACE;
    for (const char* kind : {"uncompressed", "mjpeg"})
    {
        for (const fs::path& formatDir : Folders(dir / "streaming" / kind))
        {
            uvc_function_config_format format;
            const uint32_t fourcc =
                std::strcmp(kind, "mjpeg") == 0 ? V4L2_PIX_FMT_MJPEG : UncompressedFourCC(formatDir);
            if (!ParseFormat(formatDir, fourcc, format))
                return false;
            config.formats.push_back(std::move(format));
        }
    }
    std::stable_sort(config.formats.begin(), config.formats.end(),
                     [](const auto& a, const auto& b) { return a.index < b.index; });
    return true;
}

bool IsPlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}
}  // namespace

uvc_function_config* configfs_parse_uvc_function(const char* function)
{
    if (function == nullptr || !IsPlainName(function))
        return nullptr;
    const fs::path gadgets = QW::Path::Resolve("/sys/kernel/config/usb_gadget");
    for (const std::string& gadget : UsbGadget::ConfigfsWriter::Gadgets(gadgets.string()))
    {
        const fs::path dir = fs::path(gadget) / "functions" / function;
        std::error_code error;
        if (!fs::is_directory(dir, error))
            continue;
        auto config = std::make_unique<uvc_function_config>();
        config->name = function;
        if (!ParseFunction(dir, *config))
            return nullptr;
        return config.release();
    }
    return nullptr;
}

void configfs_free_uvc_function(uvc_function_config* config)
{
    delete config;
}
