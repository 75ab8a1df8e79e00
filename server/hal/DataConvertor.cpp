#include "DataConvertor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "LtCommon.h"
#include "Path.h"
#include "Str.h"

namespace
{
struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File_t = std::unique_ptr<std::FILE, FileCloser>;

// A regular file at a board path opened for reading, with its size; null for anything else (a
// folder, a FIFO that would block, a device).
File_t OpenInput(const std::string& boardPath, long& size)
{
    File_t file(std::fopen(QW::Path::Resolve(boardPath).c_str(), "rb"));
    struct stat st{};
    if (file == nullptr || ::fstat(::fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    size = static_cast<long>(st.st_size);
    return file;
}

// The value of a hex digit read with fgetc; -1 for anything else, the end of the file included.
int HexDigit(int c) { return c == EOF ? -1 : QW::Str::HexDigit(static_cast<char>(c)); }

bool IsSeparator(int c) { return c == ',' || (c != EOF && std::isspace(static_cast<unsigned char>(c))); }

bool WriteAll(std::FILE* file, const std::vector<uint8_t>& bytes)
{
    return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// One Intel HEX record of the text, parsed and checked.
struct Record_t
{
    size_t count = 0;
    size_t address = 0;
    size_t dataAt = 0;  // offset of the first data character in the text
};

// The byte of two hex characters at `at`; -1 when either is not a hex digit.
int ByteAt(std::string_view text, size_t at)
{
    const int high = HexDigit(static_cast<unsigned char>(text[at]));
    const int low = HexDigit(static_cast<unsigned char>(text[at + 1]));
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Parses the record whose ':' stands at `at`; false with `why` set when it is not a sound data
// record.
bool ParseRecord(std::string_view text, size_t at, Record_t& record, std::string& why)
{
    constexpr size_t kFrame = 11;  // ':' count(2) address(4) type(2) checksum(2)
    if (text.size() - at < kFrame)
    {
        why = "runs past the end of the records";
        return false;
    }
    const int count = ByteAt(text, at + 1);
    if (count < 0)
    {
        why = "holds a character that is not a hex digit";
        return false;
    }
    const size_t length = kFrame + 2 * static_cast<size_t>(count);
    if (text.size() - at < length)
    {
        why = "runs past the end of the records";
        return false;
    }
    unsigned sum = 0;
    for (size_t i = at + 1; i < at + length; i += 2)
    {
        const int byte = ByteAt(text, i);
        if (byte < 0)
        {
            why = "holds a character that is not a hex digit";
            return false;
        }
        sum += static_cast<unsigned>(byte);
    }
    if ((sum & 0xFF) != 0)
    {
        why = "has a wrong checksum";
        return false;
    }
    const int type = ByteAt(text, at + 7);
    if (type != 0)
    {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "is of type %02X, not a data record", unsigned(type));
        why = buffer;
        return false;
    }
    record.count = static_cast<size_t>(count);
    record.address = static_cast<size_t>(ByteAt(text, at + 3)) * 256 + static_cast<size_t>(ByteAt(text, at + 5));
    record.dataAt = at + 9;
    return true;
}
}  // namespace

int DataConvertor::TxtToBin(std::string textPath, std::string binPath, bool dropLast) const
{
    long size = 0;
    File_t text = OpenInput(textPath, size);
    if (text == nullptr)
    {
        std::printf("Error: Open txtfile fail!\n");
        return -1;
    }
    File_t bin(LtCommon::CreateNewFile(binPath));
    if (bin == nullptr)
    {
        std::printf("Error: Open binfile fail!\n");
        return -1;
    }
    if (size > MAX_INPUT_SIZE)
    {
        std::printf("Error: txtfile is larger than %ld bytes!\n", MAX_INPUT_SIZE);
        return -1;
    }

    // The vendor's files hold up to 5120 bytes; a larger one grows the buffer.
    std::vector<uint8_t> bytes;
    bytes.reserve(5120);
    std::FILE* in = text.get();
    while (!std::feof(in))
    {
        const int first = std::fgetc(in);
        if (IsSeparator(first))
            continue;
        const int second = std::fgetc(in);
        if (IsSeparator(second))
            continue;
        if (first == '0' && (second == 'x' || second == 'X'))
            continue;
        // A pair with a character that is not a hex digit, the pair read at the end included,
        // gives 0x00.
        const int high = HexDigit(first);
        const int low = HexDigit(second);
        bytes.push_back(high < 0 || low < 0 ? 0 : static_cast<uint8_t>(high * 16 + low));
        if (std::feof(in))
            break;
    }
    if (dropLast && !bytes.empty())
        bytes.pop_back();

    // A short write is a failure: the caller must not program a cut image.
    if (!WriteAll(bin.get(), bytes) || std::fflush(bin.get()) != 0)
    {
        std::printf("Error: Write file fail!\n");
        return -1;
    }
    return static_cast<int>(bytes.size());
}

int DataConvertor::HexToBin(std::string hexPath, std::string binPath) const
{
    long size = 0;
    File_t hex = OpenInput(hexPath, size);
    if (hex == nullptr)
    {
        std::printf("Error: Open hexfile fail!\n");
        return -1;
    }
    std::printf("hex file size=%d\n", static_cast<int>(size));
    File_t bin(LtCommon::CreateNewFile(binPath));
    if (bin == nullptr)
    {
        std::printf("Error: Open binfile fail!\n");
        return -1;
    }
    if (size > MAX_INPUT_SIZE)
    {
        std::printf("Error: hexfile is larger than %ld bytes!\n", MAX_INPUT_SIZE);
        return -1;
    }
    std::string whole(static_cast<size_t>(size), '\0');
    if (size > 0 && std::fread(whole.data(), 1, whole.size(), hex.get()) != whole.size())
    {
        std::printf("Error: Read file fail!\n");
        return -1;
    }

    const size_t end = whole.find(":00000001");
    if (end == std::string::npos)
    {
        std::printf("Error: unable to find \":00000001\" fail!\n");
        return -2;
    }
    const std::string_view records(whole.data(), end);

    // First pass: every record checked, and the image's extent. Records may overlap; their counts
    // added up then exceed the extent, and the image takes the larger.
    std::vector<Record_t> parsed;
    size_t extent = 0;
    size_t total = 0;
    for (size_t at = records.find(':'); at != std::string_view::npos; at = records.find(':', at))
    {
        Record_t record;
        std::string why;
        if (!ParseRecord(records, at, record, why))
        {
            std::printf("Error: the record at character %zu %s!\n", at, why.c_str());
            return -1;
        }
        extent = std::max(extent, record.address + record.count);
        total += record.count;
        if (total > MAX_HEX_IMAGE)
        {
            std::printf("Error: the records hold more than %zu bytes!\n", MAX_HEX_IMAGE);
            return -1;
        }
        parsed.push_back(record);
        at = record.dataAt + 2 * record.count + 2;
    }

    // Second pass: the data into an image of 0xFF.
    std::vector<uint8_t> image(std::max(extent, total), 0xFF);
    for (const Record_t& record : parsed)
    {
        for (size_t i = 0; i < record.count; ++i)
            image[record.address + i] = static_cast<uint8_t>(ByteAt(records, record.dataAt + 2 * i));
    }
    if (!WriteAll(bin.get(), image) || std::fflush(bin.get()) != 0)
    {
        std::printf("Error: Write file fail!\n");
        return -1;
    }
    return static_cast<int>(image.size());
}

bool DataConvertor::CharToByte(const char* twoChars, uint8_t* out) const
{
    if (twoChars == nullptr || out == nullptr)
        return false;
    const int high = HexDigit(static_cast<unsigned char>(twoChars[0]));
    if (high < 0)
        return false;
    const int low = HexDigit(static_cast<unsigned char>(twoChars[1]));
    if (low < 0)
        return false;
    *out = static_cast<uint8_t>(high * 16 + low);
    return true;
}
