// The 802.1X configuration writer: whatever a client puts into the user name, the passwords or
// the uploaded file names, the block keeps its shape and every value reads back as given.
//
// Input: the EAP type octet, then identity, password, CA path, client certificate path, private
// key path and private key password as parts.

#include "Dot1xConfigGenerator.h"
#include "FuzzSupport.h"

#include <sstream>
#include <vector>

namespace
{
// The value of a line `    key="..."`, unescaped; false when the line is not of that form.
bool ValueOf(const std::string& line, const std::string& key, std::string& value)
{
    const std::string head = "    " + key + "=\"";
    if (line.compare(0, head.size(), head) != 0 || line.size() < head.size() + 1 || line.back() != '"')
        return false;
    value.clear();
    for (size_t i = head.size(); i + 1 < line.size(); ++i)
    {
        char c = line[i];
        if (c == '"')
            return false;  // an unescaped quote would end the value early
        if (c == '\\')
        {
            if (i + 2 >= line.size())
                return false;
            c = line[++i];
        }
        value += c;
    }
    return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto parts = FuzzSupport::Parts(data, size, 7);
    std::vector<std::string> v(7);
    for (size_t i = 0; i < parts.size() && i < v.size(); ++i)
        v[i] = parts[i];
    const int type = v[0].empty() ? 1 : static_cast<int8_t>(v[0][0]) % 5;
    const std::string text = Dot1xConfigGenerator::ConfigText(
        v[1], v[2], v[3], v[4], v[5], v[6], Dot1xConfigGenerator::EapType(type));

    bool lineBreak = false;
    for (size_t i = 1; i < v.size(); ++i)
        lineBreak = lineBreak || v[i].find_first_of("\r\n") != std::string::npos;
    FUZZ_CHECK(text.empty() == lineBreak);
    if (text.empty())
        return 0;

    // Every value line carries exactly one of the given values, unchanged once unescaped.
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    FUZZ_CHECK(line == "network={");
    std::getline(lines, line);
    FUZZ_CHECK(line == "    key_mgmt=IEEE8021X");
    const std::pair<const char*, size_t> keys[] = {{"ca_cert", 3},     {"identity", 1},    {"password", 2},
                                                   {"client_cert", 4}, {"private_key", 5}, {"private_key_passwd", 6}};
    size_t count = 2;
    while (std::getline(lines, line))
    {
        ++count;
        if (line == "}")
            break;
        if (line.rfind("    eap=", 0) == 0 || line.rfind("    # ERROR", 0) == 0 || line.rfind("    phase2=", 0) == 0)
            continue;
        bool known = false;
        for (const auto& [key, index] : keys)
        {
            std::string value;
            if (ValueOf(line, key, value))
            {
                FUZZ_CHECK(value == v[index]);
                known = true;
                break;
            }
        }
        FUZZ_CHECK(known);
    }
    FUZZ_CHECK(line == "}");
    FUZZ_CHECK(!std::getline(lines, line));
    FUZZ_CHECK(count <= 10);
    return 0;
}
