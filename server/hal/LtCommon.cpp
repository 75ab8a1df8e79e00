#include "LtCommon.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CDirectory.h"
#include "Path.h"
#include "Str.h"

namespace LtCommon
{
namespace
{
uint8_t CheckSum(const uint8_t* bytes, size_t count)
{
    unsigned sum = 0;
    for (size_t i = 0; i < count; ++i)
    {
        if (i != INFOFRAME_CHECKSUM_BYTE)
            sum += bytes[i];
    }
    return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}
}  // namespace

bool HdrMetaData_t::operator==(const HdrMetaData_t& other) const
{
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

bool AudioInfoFrame_u::operator==(const AudioInfoFrame_u& other) const
{
    return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
}

uint8_t CalculateHdrDataCheckSum(const HdrMetaData_t& frame) { return CheckSum(frame.bytes, HDR_INFOFRAME_SIZE); }

uint8_t CalculateAudioInfoFrameCheckSum(const AudioInfoFrame_u& frame)
{
    return CheckSum(frame.bytes, AUDIO_INFOFRAME_SIZE);
}

std::string FormatArrayToString(uint8_t* data, size_t count)
{
    std::string text;
    if (data == nullptr)
        return text;
    for (size_t i = 0; i < count; ++i)
    {
        if (i != 0)
            text += ' ';
        text += QW::Str::Format("%02X", unsigned(data[i]));
    }
    return text;
}

std::FILE* CreateNewFile(const std::string& boardPath)
{
    const std::string path = QW::Path::Resolve(boardPath);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return nullptr;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    std::FILE* file = ::fdopen(fd, "w+b");
    if (file == nullptr)
        ::close(fd);
    return file;
}

std::string FirstEntryNamed(const std::string& folder, const std::string& prefix)
{
    QW::CDirectory directory;
    if (!directory.Open(folder))
        return "";
    for (std::string name = directory.GetNextFile(); !name.empty(); name = directory.GetNextFile())
    {
        if (name.rfind(prefix, 0) == 0)
            return name;
    }
    return "";
}
}  // namespace LtCommon
