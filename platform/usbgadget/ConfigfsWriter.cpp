#include "ConfigfsWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <system_error>

#include "Path.h"

namespace UsbGadget::ConfigfsWriter
{
namespace
{
constexpr long CONFIGFS_MAGIC = 0x62656570;
constexpr const char* UDC_CLASS_DIR = "/sys/class/udc";
constexpr size_t MAX_UDC_TEXT = 256;

std::string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%0*x\n", digits, value);
    return text;
}

std::string Decimal(long long value)
{
    return std::to_string(value) + "\n";
}

std::string LangDir(const std::string& parent, int lang)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", static_cast<unsigned>(lang));
    return parent + "/strings/" + text;
}

// A folder the caller makes: one that exists already is an error.
int MakeFolder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0755) == 0 ? USBG_SUCCESS : ErrorOf(errno);
}

// A folder configfs makes by itself inside its parent: made here only where configfs is absent.
int EnsureFolder(const std::string& path)
{
    if (::mkdir(path.c_str(), 0755) == 0 || errno == EEXIST)
        return USBG_SUCCESS;
    return ErrorOf(errno);
}

int WriteText(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return ErrorOf(errno);
    size_t done = 0;
    int result = USBG_SUCCESS;
    while (done < text.size())
    {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            result = ErrorOf(errno);
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 && result == USBG_SUCCESS)
        result = ErrorOf(errno);
    return result;
}

// Attributes that kernels keep read-only in some versions: on configfs a refused write leaves the
// kernel's own value, which is the value meant.
int WriteKernelKept(const std::string& path, const std::string& text, bool onConfigfs)
{
    const int result = WriteText(path, text);
    if (onConfigfs && result == USBG_ERROR_NO_ACCESS)
        return USBG_SUCCESS;
    return result;
}

bool ReadText(const std::string& path, std::string& text, size_t maxSize)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    text.assign(maxSize, '\0');
    const ssize_t n = ::read(fd, text.data(), maxSize);
    ::close(fd);
    if (n < 0)
        return false;
    text.resize(static_cast<size_t>(n));
    return true;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Runs the steps in order and stops at the first that fails.
template <class... Steps>
int InOrder(Steps&&... steps)
{
    int result = USBG_SUCCESS;
    ((result == USBG_SUCCESS ? (result = steps()) : result), ...);
    return result;
}

int MakeHid(const std::string& dir, const usbg_f_hid_attrs& attrs)
{
    const std::string descriptor(attrs.report_desc.desc != nullptr ? attrs.report_desc.desc : "",
                                 attrs.report_desc.desc != nullptr ? attrs.report_desc.len : 0);
    return InOrder([&] { return WriteText(dir + "/protocol", Decimal(attrs.protocol)); },
                   [&] { return WriteText(dir + "/report_desc", descriptor); },
                   [&] { return WriteText(dir + "/report_length", Decimal(attrs.report_length)); },
                   [&] { return WriteText(dir + "/subclass", Decimal(attrs.subclass)); });
}

int MakeUac1(const std::string& dir, const Uac1Attrs_t& attrs)
{
    return InOrder([&] { return WriteText(dir + "/c_chmask", Decimal(attrs.c_chmask)); },
                   [&] { return WriteText(dir + "/c_srate", Decimal(attrs.c_srate)); },
                   [&] { return WriteText(dir + "/c_ssize", Decimal(attrs.c_ssize)); },
                   [&] { return WriteText(dir + "/p_chmask", Decimal(attrs.p_chmask)); },
                   [&] { return WriteText(dir + "/p_srate", Decimal(attrs.p_srate)); },
                   [&] { return WriteText(dir + "/p_ssize", Decimal(attrs.p_ssize)); });
}

int Link(const std::string& target, const std::string& link)
{
    return ::symlink(target.c_str(), link.c_str()) == 0 ? USBG_SUCCESS : ErrorOf(errno);
}

int MakeUvcFrame(const std::string& dir, const UvcFrameAttrs_t& frame, bool onConfigfs)
{
    std::string intervals;
    for (const uint32_t interval : frame.dwFrameInterval)
        intervals += Decimal(interval);
    return InOrder(
        [&] { return MakeFolder(dir); },
        [&] { return onConfigfs ? USBG_SUCCESS : WriteText(dir + "/bFrameIndex", Decimal(frame.bFrameIndex)); },
        [&] { return WriteText(dir + "/bmCapabilities", Decimal(frame.bmCapabilities)); },
        [&] { return WriteText(dir + "/dwMinBitRate", Decimal(frame.dwMinBitRate)); },
        [&] { return WriteText(dir + "/dwMaxBitRate", Decimal(frame.dwMaxBitRate)); },
        [&] { return WriteText(dir + "/dwMaxVideoFrameBufferSize", Decimal(frame.dwMaxVideoFrameBufferSize)); },
        [&] { return WriteText(dir + "/dwDefaultFrameInterval", Decimal(frame.dwDefaultFrameInterval)); },
        [&] { return WriteText(dir + "/dwFrameInterval", intervals); },
        [&] { return WriteText(dir + "/wWidth", Decimal(frame.wWidth)); },
        [&] { return WriteText(dir + "/wHeight", Decimal(frame.wHeight)); });
}

int MakeUvcFormat(const std::string& dir, const UvcFormatAttrs_t& format, bool onConfigfs)
{
    int result = InOrder(
        [&] { return MakeFolder(dir); },
        [&] { return onConfigfs ? USBG_SUCCESS : WriteText(dir + "/bFormatIndex", Decimal(format.bFormatIndex)); },
        [&] { return WriteKernelKept(dir + "/bmaControls", Decimal(format.bmaControls), onConfigfs); },
        [&] { return WriteText(dir + "/bDefaultFrameIndex", Decimal(format.bDefaultFrameIndex)); },
        [&] { return WriteKernelKept(dir + "/bAspectRatioX", Decimal(format.bAspectRatioX), onConfigfs); },
        [&] { return WriteKernelKept(dir + "/bAspectRatioY", Decimal(format.bAspectRatioY), onConfigfs); },
        [&] { return WriteKernelKept(dir + "/bmInterlaceFlags", Decimal(format.bmInterlaceFlags), onConfigfs); });
    for (size_t i = 0; i < format.frames.size() && result == USBG_SUCCESS; ++i)
        result = MakeUvcFrame(dir + "/f" + std::to_string(i + 1), format.frames[i], onConfigfs);
    return result;
}

// The kernel's UVC function: the control header linked into its speed classes, one folder per
// format under "streaming/<kind>/<name>" with its frames, the streaming header linking every format
// in order and linked into the streaming speed classes.
int MakeUvc(const std::string& dir, const UvcAttrs_t& attrs, bool onConfigfs)
{
    const std::string control = dir + "/control";
    const std::string streaming = dir + "/streaming";
    int result = InOrder(
        [&] { return WriteText(dir + "/streaming_maxburst", Decimal(attrs.streaming.maxburst)); },
        [&] { return WriteText(dir + "/streaming_maxpacket", Decimal(attrs.streaming.maxpacket)); },
        [&] { return WriteText(dir + "/streaming_interval", Decimal(attrs.streaming.interval)); },
        [&] { return EnsureFolder(control); }, [&] { return EnsureFolder(control + "/header"); },
        [&] { return MakeFolder(control + "/header/h"); }, [&] { return EnsureFolder(control + "/class"); },
        [&] { return EnsureFolder(control + "/class/fs"); }, [&] { return EnsureFolder(control + "/class/ss"); },
        [&] { return Link(control + "/header/h", control + "/class/fs/h"); },
        [&] { return Link(control + "/header/h", control + "/class/ss/h"); },
        [&] { return EnsureFolder(streaming); }, [&] { return EnsureFolder(streaming + "/header"); },
        [&] { return MakeFolder(streaming + "/header/h"); });
    std::set<std::string> linkNames;
    for (size_t i = 0; i < attrs.formats.size() && result == USBG_SUCCESS; ++i)
    {
        const UvcFormatAttrs_t& format = attrs.formats[i];
        const size_t slash = format.format.find('/');
        if (slash == 0 || slash == std::string::npos || slash + 1 == format.format.size() ||
            format.format.find('/', slash + 1) != std::string::npos || format.format.find("..") != std::string::npos)
            return USBG_ERROR_INVALID_PARAM;
        const std::string kind = format.format.substr(0, slash);
        // Two formats of one kind and name (a frame-based format declared as MJPEG beside a real
        // one) would meet in one folder: the later one takes its position into its name.
        std::string name = format.format.substr(slash + 1);
        if (!linkNames.insert(name).second)
        {
            name += std::to_string(i + 1);
            linkNames.insert(name);
        }
        const std::string formatDir = streaming + "/" + kind + "/" + name;
        result = InOrder([&] { return EnsureFolder(streaming + "/" + kind); },
                         [&] { return MakeUvcFormat(formatDir, format, onConfigfs); },
                         [&] { return Link(formatDir, streaming + "/header/h/" + name); });
    }
    return InOrder([&] { return result; }, [&] { return EnsureFolder(streaming + "/class"); },
                   [&] { return EnsureFolder(streaming + "/class/fs"); },
                   [&] { return EnsureFolder(streaming + "/class/hs"); },
                   [&] { return EnsureFolder(streaming + "/class/ss"); },
                   [&] { return Link(streaming + "/header/h", streaming + "/class/fs/h"); },
                   [&] { return Link(streaming + "/header/h", streaming + "/class/hs/h"); },
                   [&] { return Link(streaming + "/header/h", streaming + "/class/ss/h"); });
}

bool IsOwnFunction(const std::string& name)
{
    return name.rfind(std::string(FunctionTypeName(FUNCTION_UVC)) + ".", 0) == 0 ||
           name.rfind(std::string(FunctionTypeName(FUNCTION_UAC1)) + ".", 0) == 0;
}

std::vector<std::filesystem::path> Entries(const std::filesystem::path& dir)
{
    std::vector<std::filesystem::path> entries;
    std::error_code error;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool IsLink(const std::filesystem::path& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

bool IsFolder(const std::filesystem::path& path)
{
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void UnlinkAll(const std::filesystem::path& dir)
{
    for (const std::filesystem::path& entry : Entries(dir))
    {
        if (IsLink(entry))
            ::unlink(entry.c_str());
        else if (IsFolder(entry))
            UnlinkAll(entry);
    }
}

// Removes the folders made inside a configfs function, deepest first; the ones configfs made
// itself refuse and go with their parent.
void RemoveMadeFolders(const std::filesystem::path& dir)
{
    for (const std::filesystem::path& entry : Entries(dir))
    {
        if (IsFolder(entry))
        {
            RemoveMadeFolders(entry);
            ::rmdir(entry.c_str());
        }
    }
}
}  // namespace

bool IsConfigfs(const std::string& folder)
{
    struct statfs info{};
    return ::statfs(folder.c_str(), &info) == 0 && static_cast<long>(info.f_type) == CONFIGFS_MAGIC;
}

int ErrorOf(int errorNumber)
{
    switch (errorNumber)
    {
        case ENOMEM:
            return USBG_ERROR_NO_MEM;
        case EACCES:
        case EPERM:
        case EROFS:
            return USBG_ERROR_NO_ACCESS;
        case ENOENT:
        case ENOTDIR:
            return USBG_ERROR_NOT_FOUND;
        case EINVAL:
            return USBG_ERROR_INVALID_PARAM;
        case EIO:
            return USBG_ERROR_IO;
        case EEXIST:
            return USBG_ERROR_EXIST;
        case ENODEV:
            return USBG_ERROR_NO_DEV;
        case EBUSY:
            return USBG_ERROR_BUSY;
        case ENAMETOOLONG:
            return USBG_ERROR_PATH_TOO_LONG;
        case ENOTEMPTY:
            return USBG_ERROR_NOT_EMPTY;
        default:
            return USBG_ERROR_OTHER_ERROR;
    }
}

int MakeGadget(const std::string& gadgetDir, const usbg_gadget_attrs& attrs, const usbg_gadget_strs& strs, int lang)
{
    const std::string strings = LangDir(gadgetDir, lang);
    auto text = [](const char* value) { return std::string(value != nullptr ? value : "") + "\n"; };
    return InOrder([&] { return MakeFolder(gadgetDir); },
                   [&] { return EnsureFolder(gadgetDir + "/configs"); },
                   [&] { return EnsureFolder(gadgetDir + "/functions"); },
                   [&] { return EnsureFolder(gadgetDir + "/strings"); },
                   [&] { return WriteText(gadgetDir + "/UDC", "\n"); },
                   [&] { return WriteText(gadgetDir + "/bcdUSB", Hex(attrs.bcdUSB, 4)); },
                   [&] { return WriteText(gadgetDir + "/bDeviceClass", Hex(attrs.bDeviceClass, 2)); },
                   [&] { return WriteText(gadgetDir + "/bDeviceSubClass", Hex(attrs.bDeviceSubClass, 2)); },
                   [&] { return WriteText(gadgetDir + "/bDeviceProtocol", Hex(attrs.bDeviceProtocol, 2)); },
                   [&] { return WriteText(gadgetDir + "/bMaxPacketSize0", Hex(attrs.bMaxPacketSize0, 2)); },
                   [&] { return WriteText(gadgetDir + "/idVendor", Hex(attrs.idVendor, 4)); },
                   [&] { return WriteText(gadgetDir + "/idProduct", Hex(attrs.idProduct, 4)); },
                   [&] { return WriteText(gadgetDir + "/bcdDevice", Hex(attrs.bcdDevice, 4)); },
                   [&] { return MakeFolder(strings); },
                   [&] { return WriteText(strings + "/manufacturer", text(strs.manufacturer)); },
                   [&] { return WriteText(strings + "/product", text(strs.product)); },
                   [&] { return WriteText(strings + "/serialnumber", text(strs.serial)); });
}

int MakeConfig(const std::string& gadgetDir, int id, const std::string& label, const usbg_config_attrs& attrs,
               const usbg_config_strs& strs, int lang)
{
    const std::string dir = gadgetDir + "/configs/" + label + "." + std::to_string(id);
    const std::string strings = LangDir(dir, lang);
    return InOrder(
        [&] { return MakeFolder(dir); }, [&] { return WriteText(dir + "/MaxPower", Decimal(attrs.bMaxPower)); },
        [&] { return WriteText(dir + "/bmAttributes", Hex(attrs.bmAttributes, 2)); },
        [&] { return EnsureFolder(dir + "/strings"); }, [&] { return MakeFolder(strings); },
        [&]
        {
            return WriteText(strings + "/configuration",
                             std::string(strs.configuration != nullptr ? strs.configuration : "") + "\n");
        });
}

int MakeFunction(const std::string& gadgetDir, FunctionType_e type, const std::string& instance, const void* attrs,
                 bool onConfigfs)
{
    if (attrs == nullptr || instance.empty() || instance.find('/') != std::string::npos || instance == "." ||
        instance == "..")
        return USBG_ERROR_INVALID_PARAM;
    const std::string dir = gadgetDir + "/functions/" + FunctionTypeName(type) + "." + instance;
    const int made = MakeFolder(dir);
    if (made != USBG_SUCCESS)
        return made;
    switch (type)
    {
        case FUNCTION_HID:
            return MakeHid(dir, *static_cast<const usbg_f_hid_attrs*>(attrs));
        case FUNCTION_UVC:
            return MakeUvc(dir, *static_cast<const UvcAttrs_t*>(attrs), onConfigfs);
        case FUNCTION_UAC1:
            return MakeUac1(dir, *static_cast<const Uac1Attrs_t*>(attrs));
    }
    return USBG_ERROR_INVALID_TYPE;
}

int LinkFunction(const std::string& gadgetDir, const std::string& configName, const std::string& bindingName,
                 const std::string& functionName)
{
    if (bindingName.empty() || bindingName.find('/') != std::string::npos)
        return USBG_ERROR_INVALID_PARAM;
    return Link(gadgetDir + "/functions/" + functionName, gadgetDir + "/configs/" + configName + "/" + bindingName);
}

int SetId(const std::string& gadgetDir, const char* attribute, uint16_t value)
{
    return WriteText(gadgetDir + "/" + attribute, Hex(value, 4));
}

int FirstUdc(std::string& name)
{
    const std::string dir = QW::Path::Resolve(UDC_CLASS_DIR);
    if (dir.empty())
        return USBG_ERROR_NOT_FOUND;
    const std::vector<std::filesystem::path> entries = Entries(dir);
    if (entries.empty())
        return USBG_ERROR_NOT_FOUND;
    name = entries.front().filename().string();
    return USBG_SUCCESS;
}

int Bind(const std::string& gadgetDir, const std::string& udc)
{
    return WriteText(gadgetDir + "/UDC", udc + "\n");
}

int Unbind(const std::string& gadgetDir)
{
    return WriteText(gadgetDir + "/UDC", "\n");
}

bool IsBound(const std::string& gadgetDir)
{
    std::string text;
    return ReadText(gadgetDir + "/UDC", text, MAX_UDC_TEXT) && !Trimmed(text).empty();
}

std::vector<std::string> Gadgets(const std::string& usbGadgetDir)
{
    std::vector<std::string> gadgets;
    for (const std::filesystem::path& entry : Entries(usbGadgetDir))
        if (IsFolder(entry))
            gadgets.push_back(entry.string());
    return gadgets;
}

int RemoveOwnFunctions(const std::string& gadgetDir, bool onConfigfs)
{
    std::vector<std::filesystem::path> own;
    for (const std::filesystem::path& function : Entries(gadgetDir + "/functions"))
        if (IsOwnFunction(function.filename().string()))
            own.push_back(function);
    if (own.empty())
        return USBG_SUCCESS;
    if (IsBound(gadgetDir))
    {
        const int unbound = Unbind(gadgetDir);
        if (unbound != USBG_SUCCESS)
            return unbound;
    }
    for (const std::filesystem::path& config : Entries(gadgetDir + "/configs"))
    {
        for (const std::filesystem::path& binding : Entries(config))
        {
            std::error_code error;
            const std::filesystem::path target = IsLink(binding) ? std::filesystem::read_symlink(binding, error) : "";
            if (!error && IsOwnFunction(target.filename().string()) && ::unlink(binding.c_str()) != 0)
                return ErrorOf(errno);
        }
    }
    for (const std::filesystem::path& function : own)
    {
        if (!onConfigfs)
        {
            std::error_code error;
            std::filesystem::remove_all(function, error);
            if (error)
                return ErrorOf(error.value());
            continue;
        }
        UnlinkAll(function);
        RemoveMadeFolders(function);
        if (::rmdir(function.c_str()) != 0)
            return ErrorOf(errno);
    }
    return USBG_SUCCESS;
}

int RemoveTree(const std::string& gadgetDir)
{
    std::error_code error;
    std::filesystem::remove_all(gadgetDir, error);
    return error ? ErrorOf(error.value()) : USBG_SUCCESS;
}
}  // namespace UsbGadget::ConfigfsWriter
