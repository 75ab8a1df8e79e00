/*
 * Fills a list with the video4linux nodes and two of their attributes, from one of two sources.
 * List empties the caller's vector and picks the source by root: libudev on the board's own root,
 * a plain folder walk on any other. Both record whether an attribute exists apart from its text,
 * so an empty attribute differs from an absent one.
 */
#include "VideoNodeList.h"

#include <libudev.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Path.h"

namespace VideoNodeList
{
namespace
{
constexpr size_t MAX_ATTRIBUTE = 4096;

// An attribute as udev gives it: the file's text without its trailing newlines.
bool ReadAttribute(const std::filesystem::path& path, std::string& value)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    // Reads at most 4096 bytes, then cuts the string to what arrived: "uvc\n" gives gcount 4 and
    // ends as "uvc". Hitting the end of the file early is the normal case, not a failure.
    value.assign(MAX_ATTRIBUTE, '\0');
    in.read(value.data(), static_cast<std::streamsize>(value.size()));
    value.resize(static_cast<size_t>(in.gcount()));
    while (!value.empty() && value.back() == '\n')
        value.pop_back();
    return true;
}

Result_e ListFolder(std::vector<Node_t>& nodes)
{
    const std::filesystem::path dir = QW::Path::Resolve("/sys/class/video4linux");
    std::vector<std::string> names;
    std::error_code error;
    // The error_code overloads keep a missing folder from throwing; the loop then doesn't run and
    // the result is an empty list with LIST_OK.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    // Directory order is unspecified, so sorting makes the result repeatable. The order is by
    // text: "video10" comes before "video2".
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        Node_t node;
        node.devnode = "/dev/" + name;
        node.hasFunctionName = ReadAttribute(dir / name / "function_name", node.functionName);
        node.hasModalias = ReadAttribute(dir / name / "device" / "modalias", node.modalias);
        nodes.push_back(std::move(node));
    }
    return LIST_OK;
}

bool Attribute(udev_device* device, const char* name, std::string& value)
{
    const char* text = udev_device_get_sysattr_value(device, name);
    if (text == nullptr)
        return false;
    value = text;
    return true;
}

Result_e ListUdev(std::vector<Node_t>& nodes)
{
    udev* context = udev_new();
    if (context == nullptr)
        return LIST_NO_CONTEXT;
    udev_enumerate* enumerate = udev_enumerate_new(context);
    if (enumerate == nullptr)
    {
        udev_unref(context);
        return LIST_NO_ENUMERATE;
    }
    udev_enumerate_add_match_subsystem(enumerate, "video4linux");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
    {
        udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
        // A device can vanish between the scan and this lookup; it is skipped and the rest are
        // still listed.
        if (device == nullptr)
            continue;
        Node_t node;
        const char* devnode = udev_device_get_devnode(device);
        node.devnode = devnode != nullptr ? devnode : "";
        node.hasFunctionName = Attribute(device, "function_name", node.functionName);
        node.hasModalias = Attribute(device, "device/modalias", node.modalias);
        // The device owns the strings it returned, so they are copied into the node before this
        // reference is dropped.
        udev_device_unref(device);
        nodes.push_back(std::move(node));
    }
    udev_enumerate_unref(enumerate);
    udev_unref(context);
    return LIST_OK;
}
}  // namespace

Result_e List(std::vector<Node_t>& nodes)
{
    nodes.clear();
    return QW::Path::IsBoardRoot() ? ListUdev(nodes) : ListFolder(nodes);
}
}  // namespace VideoNodeList
