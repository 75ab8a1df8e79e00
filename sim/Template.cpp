#include "Template.h"

std::string FillTemplate(std::string text, const std::map<std::string, std::string>& values)
{
    for (const auto& [name, value] : values)
    {
        const std::string key = "@" + name + "@";
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}
